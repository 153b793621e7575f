#include "sources/model_table.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/folders.h"
#include "platform/places.h"

namespace firmname {

namespace {

constexpr std::string_view kProgramFolder = "firmname";
constexpr std::string_view kModelTableFile = "models.ini";
constexpr std::string_view kModelSection = "models";

// Set once, before any file is classified.
platform::NativeString g_model_table_override;

// The table as the first lookup read it; unchanged from then on, so that
// the lookups of every thread read it without a lock.
std::mutex g_reading;
std::atomic<bool> g_read{false};
platform::ProfileSection g_table;
std::atomic<std::uint64_t> g_table_bytes{0};

platform::NativeString model_table_file() {
  // Returned without a check that it exists, so a wrong path does not fall back to the usual
  // places.
  if (!g_model_table_override.empty()) return g_model_table_override;
  for (platform::NativeString& place : platform::configuration_file_places(kProgramFolder, kModelTableFile)) {
    if (platform::is_regular_file(place)) return std::move(place);
  }
  return {};
}

const platform::ProfileSection& model_table() {
  if (g_read.load(std::memory_order_acquire)) return g_table;
  const std::lock_guard lock(g_reading);
  if (g_read.load(std::memory_order_relaxed)) return g_table;
  const platform::NativeString file = model_table_file();
  if (!file.empty()) {
    // While it is read, the table may take about the file's size.
    const auto status = platform::status_of(file.c_str());
    g_table_bytes.store(status ? status->size : 0);
    try {
      g_table = platform::read_profile_section(file, kModelSection, kLongestRegionCode, kModelFieldSize);
    } catch (...) {
      g_table_bytes.store(0);  // the next lookup tries again
      throw;
    }
    g_table_bytes.store(platform::profile_section_bytes(g_table));
  }
  g_read.store(true, std::memory_order_release);
  return g_table;
}

}  // namespace

// An empty `file` brings the usual places back.
void use_model_table(platform::NativeString file) { g_model_table_override = std::move(file); }

void lookup_model_name(std::string_view region_code, std::span<char, kModelFieldSize> model) {
  model[0] = 0;
  if (region_code.size() > kLongestRegionCode) return;
  platform::find_profile_value(model_table(), region_code, model);
}

std::uint64_t model_table_bytes() { return g_table_bytes.load(); }

}  // namespace firmname
