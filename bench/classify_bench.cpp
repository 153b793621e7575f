// Throughput of the recognition chain on 64 MiB contents, typical and
// hostile (bench/fixture_contents.h). Reports bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "fixture_contents.h"
#include "recognition/chain.h"

namespace {

using namespace firmname;

const platform::NativeChar kSourcePath[] = {'d', 'i', 'r', '/', 'p', 'k', 'g', 0};

// Google Benchmark may call this several times per fixture while it settles the iteration count,
// so the content is kept in statics and made again only when the fixture pointer changes. One
// fixture is held at a time.
void classify(benchmark::State& state, const bench::Fixture* fixture) {
  static std::string content;
  static const bench::Fixture* made = nullptr;
  if (made != fixture) {
    content = fixture->make();
    made = fixture;
  }
  // Points into the static string, so it must be taken after any refill above.
  const Content bytes{reinterpret_cast<const std::uint8_t*>(content.data()), content.size()};
  for (auto _ : state) {
    NameBuffer out;
    Finding finding;
    benchmark::DoNotOptimize(classify_content(bytes, NativeView{kSourcePath}, out, finding));
    benchmark::DoNotOptimize(out);
  }
  // Widened before multiplying: 100 iterations of 64 MiB are 6,710,886,400 bytes, past 32 bits.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(content.size()));
}

}  // namespace

int main(int argc, char** argv) {
  for (const bench::Fixture& fixture : bench::kFixtures) {
    // The loop variable must stay a reference: its address is used later, when the benchmarks run.
    benchmark::RegisterBenchmark(("classify/" + std::string(fixture.name)).c_str(), classify, &fixture)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
