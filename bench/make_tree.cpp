// Writes the folders bench/folders.sh times whole runs on.
//
//   firmname_make_tree FOLDER many [FILES [KIB]]
//                                     FILES files (1,000 by default) of KIB
//                                     KiB (64), every kind, 10 to a
//                                     subfolder, 10 subfolders to a folder
//   firmname_make_tree FOLDER large [FILES]
//                                     FILES files (64) of 32 MiB, every kind
//                                     of package, in FOLDER itself
//   firmname_make_tree FOLDER models [MIB]
//                                     16 images named by their revision
//                                     strings (sparse, past the scan start),
//                                     each of a region code of its own, and
//                                     models.ini of MIB MiB (64 by default):
//                                     a [models] section of long keys, with
//                                     the images' region codes at its end
//
// Every file that is named from its content gets a name of its own, so that
// no move is refused because another file took the name first.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "fixture_contents.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using firmname::bench::fill_random;
namespace fixtures = firmname::fixtures;

std::string numbered(const char* format, int number) {
  char text[64];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

// `package` (a header and maybe a body) grown to `size` bytes with bytes
// that look like compiled code, and `tail` near its end (4 KiB before it, or
// halfway between the header and the end of a smaller file).
std::string sized(std::string package, std::size_t size, std::string_view tail = {}) {
  const std::size_t header = package.size();
  package.resize(size);
  fill_random(package, header);
  if (!tail.empty()) fixtures::put_bytes(package, size - std::min<std::size_t>(4096, (size - header) / 2), tail);
  return package;
}

// Content `number` of `size` bytes; the kind goes round with the number.
std::string content_for(int number, std::size_t size) {
  switch (number % 8) {
    case 0:
      return sized(fixtures::timestamped_b(numbered("230102 0304 Update %d", number) + "\0"s), size);
    case 1:
      return sized(fixtures::archive_b(), size, fixtures::descriptor_with_phone(numbered("K%d", number)));
    case 2:
      return sized(fixtures::image_b(), size, fixtures::descriptor_with_phone(numbered("W%d", number)));
    case 3:  // nothing in it to name it by: its path
      return sized(fixtures::image_b(), size);
    case 4:
      return sized("CWS", size);
    case 5:
      return sized("PK\x03\x04", size);
    case 6: {
      std::string script = ";script\r\nbegin;\r\n";
      while (script.size() < size) script += "set value 1\r\n";
      script.resize(size);
      return script;
    }
    default:  // not recognised
      return sized("x", size);
  }
}

bool write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

// A file of `head`, a hole up to `tail_at`, then `tail`.
bool write_sparse(const fs::path& path, const std::string& head, std::size_t tail_at, const std::string& tail) {
  if (!write_file(path, head)) return false;
  fs::resize_file(path, tail_at);
  std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::ate);
  out << tail;
  return static_cast<bool>(out);
}

int write_model_run(const fs::path& folder, std::size_t table_mib) {
  std::string table = "[models]\r\n";
  for (int number = 0; table.size() < (table_mib << 20); ++number) {
    table += numbered("Region%07d", number) + numbered("=Model %07d\r\n", number);
  }
  for (int number = 0; number < 16; ++number) {
    const std::string region = {'A', static_cast<char>('A' + number)};
    table += region + "=Phone " + region + "\r\n";
    const fs::path image = folder / numbered("image%02d", number);
    if (!write_sparse(image, fixtures::image_b(), firmname::kRevisionScanStart, fixtures::revision_pair(region))) {
      std::cerr << "cannot write " << image << "\n";
      return 1;
    }
  }
  const fs::path models = folder / "models.ini";
  if (!write_file(models, table)) {
    std::cerr << "cannot write " << models << "\n";
    return 1;
  }
  return 0;
}

// A count from the command line, or `otherwise` when it is not given.
bool count_argument(int argc, char** argv, int at, unsigned long otherwise, unsigned long& count) {
  if (at >= argc) {
    count = otherwise;
    return true;
  }
  char* end = nullptr;
  count = std::strtoul(argv[at], &end, 10);
  return *argv[at] != '\0' && *end == '\0' && count > 0 && count <= 10'000'000;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc >= 3 ? argv[2] : "";
  if (what == "models" && argc <= 4) {
    return write_model_run(argv[1], argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 64);
  }
  const bool many = what == "many";
  unsigned long files = 0;
  unsigned long kib = 0;
  if ((!many && what != "large") || argc > (many ? 5 : 4) || !count_argument(argc, argv, 3, many ? 1000 : 64, files) ||
      !count_argument(argc, argv, 4, 64, kib) || (many && kib < 4)) {
    std::cerr << "usage: " << argv[0] << " FOLDER many [FILES [KIB]] | large [FILES] | models [MIB]\n";
    return 2;
  }
  const fs::path folder(argv[1]);
  const std::size_t size = many ? std::size_t{kib} << 10 : std::size_t{32} << 20;
  // Names of one width, so that byte order is number order.
  const int width = static_cast<int>(std::max<std::size_t>(many ? 3 : 2, std::to_string(files - 1).size()));
  for (int number = 0; number < static_cast<int>(files); ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "file%0*d", width, number);
    const fs::path path = many ? folder / numbered("d%d", number / 100) / numbered("s%d", number / 10 % 10) / name
                               : folder / name;
    if (!write_file(path, content_for(number, size))) {
      std::cerr << "cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
