// Writes the benchmark contents as files, for whole-process timing.
//
//   firmname_make_fixture FOLDER [NAME...]   -> FOLDER/NAME.bin (all by default)
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "fixture_contents.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " FOLDER [NAME...]\n";
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::filesystem::create_directories(folder);
  int written = 0;
  for (const auto& fixture : firmname::bench::kFixtures) {
    // Without names every fixture is wanted; with names, one exact match is enough, and repeating
    // a name still writes its file once.
    bool wanted = argc == 2;
    for (int a = 2; a < argc; ++a) wanted = wanted || fixture.name == argv[a];
    if (!wanted) continue;
    // Made only after the name check, so skipped fixtures cost nothing and one content is in
    // memory at a time.
    const std::string content = fixture.make();
    std::ofstream out(folder / (std::string(fixture.name) + ".bin"), std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
      std::cerr << "cannot write " << fixture.name << "\n";
      return 1;
    }
    ++written;
  }
  // Reached with 0 only when names were given and none matched; one match among them is enough for
  // success.
  if (written == 0) {
    std::cerr << "no such fixture\n";
    return 2;
  }
  return 0;
}
