// Writes the seed corpus of the fuzz targets: one small valid input of
// every kind the chain knows, and the name sources' texts, so that fuzzing
// starts from contents that reach every rule.
//
//   firmname_make_fuzz_corpus FOLDER   -> FOLDER/classify, FOLDER/name_sources
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "fixtures/packages.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace firmname::fixtures;
using namespace firmname::fixtures::platform_code;

namespace {

const std::string kRevisionPair = revision_pair();

std::string spare_block() { return "\xFF\xFF\0\xFF\xFF\xFF"s + std::string(58, 'x'); }

// A family A timestamped package whose body offset field is set: the search
// starts after it.
std::string timestamped_a_at_offset(std::string_view body) {
  std::string package = timestamped_a({}, {kDB3150, 52, 0, kTimestampAttributeA});
  put_u32(package, field::kBodyOffsetA, 84);
  put_bytes(package, 88, body);
  return package;
}

bool write(const fs::path& folder, std::string_view name, std::string_view content) {
  std::ofstream out(folder / name, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " FOLDER\n";
    return 2;
  }
  const fs::path root(argv[1]);
  const fs::path classify = root / "classify";
  const fs::path sources = root / "name_sources";
  fs::remove_all(classify);
  fs::remove_all(sources);
  fs::create_directories(classify);
  fs::create_directories(sources);

  bool ok = true;
  const auto seed = [&](const fs::path& folder, std::string_view name, std::string_view content) {
    ok = write(folder, name, content) && ok;
  };

  // Plain signatures and script texts.
  seed(classify, "swf", "CWS\x0A\x10\x00\x00\x00xxxxxxxx"s);
  seed(classify, "zip", "PK\x03\x04\x14\x00\x00\x00\x08\x00"s);
  seed(classify, "utf8_text", "\xEF\xBB\xBFsome text\n");
  seed(classify, "script", "begin;\nset 1\nend;\n");
  seed(classify, "script_after_comments", ";comment\r\n;another\n\r;third\rbegin;x");
  seed(classify, "comment_lines_only", ";a\n;b\n;c\n");

  // Timestamped packages of both families.
  seed(classify, "timestamp_b", timestamped_b("xx 240611 1530 build 7\0tail"s));
  seed(classify, "timestamp_b_none", timestamped_b("24061 1530 no timestamp"));
  seed(classify, "timestamp_a", timestamped_a_at_offset("..2024-06-11 15:30 R1A release\0"s));
  seed(classify, "timestamp_a_short", timestamped_a_at_offset("2024-06-11 15:30"));

  // Archives with and without a descriptor.
  seed(classify, "archive_b_descriptor", archive_b(kDescriptor));
  seed(classify, "archive_b", archive_b("body"));
  seed(classify, "archive_a_descriptor", archive_a(kDescriptor));
  seed(classify, "archive_a", archive_a("body"));

  // Images: descriptor, revision strings (far past what a seed can reach,
  // so the source path names them), none.
  seed(classify, "image_b_descriptor", image_b(kDescriptor, {kDB2010, 29, 0}));
  seed(classify, "image_b_pnx", image_b(kRevisionPair, {kPNX5230, 29, 0x20}));
  seed(classify, "image_b_db2020", image_b("", {kDB2020, 29, 0x03}));
  seed(classify, "image_a_descriptor", image_a(kDescriptor, {kDB3200, 53, 0}));
  seed(classify, "image_a_db3350", image_a("x", {kDB3350, 53, 0x05}));
  seed(classify, "image_a_db3210", image_a("", {kDB3210, 53, 0x02}));

  // The name sources' texts: descriptors in other orders and at the field
  // size, and revision pairs as tails past the scan start.
  seed(sources, "descriptor", kDescriptor);
  seed(sources, "descriptor_reordered",
       "<language-variant-name>EN</language-variant-name><content-number>42</content-number>"
       "<phone-name>K1</phone-name><content-revision>R1A</content-revision>");
  seed(sources, "descriptor_longest",
       "<phone-name>" + std::string(31, 'P') +
           "</phone-name><content-revision>R1A</content-revision>"
           "<content-number>42</content-number><language-variant-name>EN</language-variant-name>");
  seed(sources, "descriptor_repeated", "<phone-name></phone-name><phone-name>K2</phone-name>" + kDescriptor);
  seed(sources, "revision_pair", kRevisionPair);
  seed(sources, "revision_after_noise", "R1xR2\0R3 prg\0"s + kRevisionPair);
  seed(sources, "revision_spare_block", "R9Z00010000 prg ABC_LL\0"s + spare_block() + "R9Z00010000\0"s);
  seed(sources, "revision_long", "R9Z00010000 prg " + std::string(200, 'a') + "_YY\0R9Z00010000 prg aaaa\0"s);
  seed(sources, "revision_no_region", "R1Q00010000 PRG nothing\0R1q\0"s);

  if (!ok) {
    std::cerr << "cannot write the corpus in " << root << "\n";
    return 1;
  }
  return 0;
}
