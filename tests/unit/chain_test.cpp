#include "recognition/chain.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/package_builder.h"
#include "test_text.h"

namespace firmname {
namespace {

using namespace std::string_literals;
using testing::bytes;
using testing::content_of;
using testing::native;

struct ChainCase {
  const char* what;
  std::string content;
  bool recognised;
  std::string name;  // expected new name when recognised; "" = empty name
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.what; }

class ClassifyContent : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ClassifyContent, RecognisesAndNames) {
  const ChainCase& c = GetParam();
  const auto data = bytes(c.content);
  NameBuffer out;
  append_ascii(out, "stale");  // an accepting recogniser must overwrite it
  const bool recognised = classify_content(content_of(data), native("dir/f"), out);
  ASSERT_EQ(recognised, c.recognised) << c.what;
  if (recognised) {
    EXPECT_EQ(testing::text(out), native(c.name)) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    PlainKinds, ClassifyContent,
    ::testing::Values(
        ChainCase{"empty content", "", false, ""},
        ChainCase{"three bytes CWS", "CWS", true, "dir/f.swf"},
        ChainCase{"compressed SWF with body", "CWS\x09\x00\x00"s, true, "dir/f.swf"},
        ChainCase{"uncompressed SWF is unknown", "FWS\x09", false, ""},
        ChainCase{"CWS cut short", "CW", false, ""},
        ChainCase{"UTF-8 text: recognised, no name", "\xEF\xBB\xBFhello", true, ""},
        ChainCase{"bare byte-order mark", "\xEF\xBB\xBF", true, ""},
        ChainCase{"ZIP local header", "PK\x03\x04rest"s, true, "dir/f.zip"},
        ChainCase{"three bytes of a ZIP header", "PK\x03", false, ""},
        ChainCase{"ZIP central directory is unknown", "PK\x01\x02", false, ""},
        ChainCase{"CWS wins over a script", "CWS;\nbegin;x", true, "dir/f.swf"},
        ChainCase{"unknown bytes", "\x00\x01\x02\x03\x04"s, false, ""}));

INSTANTIATE_TEST_SUITE_P(
    ScriptTexts, ClassifyContent,
    ::testing::Values(
        ChainCase{"keyword alone", "begin;", false, ""},
        ChainCase{"keyword and line end", "begin;\r\n", true, "dir/f.txt"},
        ChainCase{"comment runs of CR and LF", ";x\r\n\r\n;y\n\r\nbegin;z", true, "dir/f.txt"},
        ChainCase{"comment ends at a lone CR", ";x\rbegin;z", true, "dir/f.txt"},
        ChainCase{"leading space", " begin;z", false, ""},
        ChainCase{"leading line end", "\r\nbegin;z", false, ""},
        ChainCase{"comment without line end", ";comment", false, ""},
        ChainCase{"comment then keyword alone", ";c\nbegin;", false, ""},
        ChainCase{"keyword is case-sensitive", "Begin;x", false, ""},
        ChainCase{"space before keyword after comment", ";c\n begin;x", false, ""},
        ChainCase{"keyword inside a comment line", ";begin;x", false, ""},
        ChainCase{"empty comment lines", ";\n;\nbegin;\n", true, "dir/f.txt"},
        ChainCase{"0 byte after keyword counts", "begin;\x00"s, true, "dir/f.txt"},
        ChainCase{"script before byte-order mark row", "begin;\xEF\xBB\xBF", true, "dir/f.txt"},
        ChainCase{"a megabyte of comment lines ending in LF alone", [] {
                    std::string text;
                    for (int line = 0; line < 500'000; ++line) text += ";\n";
                    return text + "begin;x";
                  }(),
                  true, "dir/f.txt"}));

std::string timestamped_b() {
  std::string package = fixtures::family_b_package(fixtures::platform_code::kDB2010, 29, 0);
  fixtures::put_bytes(package, fixtures::kFamilyBHeaderSize, "230102 0304 Update\0"s);
  return package;
}

std::string timestamped_a(std::uint8_t attributes) {
  std::string package = fixtures::family_a_package(fixtures::platform_code::kDB3150, 52, 0x09, attributes, 1);
  fixtures::put_bytes(package, fixtures::kFamilyAHeaderSize, "2023-01-02 03:04:05 R1A\0"s);
  return package;
}

// A family B package whose flags and kind choose between the rules.
std::string family_b(std::uint32_t flags, std::uint16_t kind, std::size_t size = fixtures::kFamilyBHeaderSize) {
  std::string package = fixtures::family_b_package(fixtures::platform_code::kDB2012, 3, 0x60, size);
  fixtures::put_u32(package, fixtures::field::kFlagsB, flags);
  fixtures::put_u16(package, fixtures::field::kKindB, kind);
  return package;
}

std::string family_a(std::uint32_t content_kind, std::uint8_t attributes) {
  return fixtures::family_a_package(fixtures::platform_code::kDB3200, 53, 0, attributes, content_kind);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, ClassifyContent,
    ::testing::Values(
        ChainCase{"timestamped family B package", timestamped_b(), true, "230102 0304 Update.DB2010_CID29_RED"},
        ChainCase{"timestamped family A package", timestamped_a(0x04), true,
                  "230102 0304 05 R1A.DB3150_CID52_BLUE_SERVICE"},
        ChainCase{"family A kind 1 without the timestamp attribute", timestamped_a(0x00), false, ""},
        ChainCase{"family B, flag clear, kind 16: timestamped", family_b(0, 16), true, "dir/f.DB2012_CID3_BROWN"},
        ChainCase{"family B, flag set, kind 16: archive", family_b(0x200, 16), true, "dir/f.DB2012_CID3_BROWN.sfa"},
        ChainCase{"family B, flag set, kind 0: image", family_b(0x200, 0), true, "dir/f.DB2012_CID3_BROWN.ssw"},
        ChainCase{"family B archive of 895 bytes: nothing takes it", family_b(0x200, 16, 895), false, ""},
        ChainCase{"family B image of 895 bytes: image", family_b(0x200, 0, 895), true, "dir/f.DB2012_CID3_BROWN.ssw"},
        ChainCase{"family B, flag clear, 895 bytes: nothing takes it", family_b(0, 0, 895), false, ""},
        ChainCase{"family A kind 3 with the timestamp attribute: archive", family_a(3, 0x04), true,
                  "dir/f.DB3200_CID53.sfa"},
        ChainCase{"family A kind 0 with the timestamp attribute: image", family_a(0, 0x04), true,
                  "dir/f.DB3200_CID53.ssw"},
        ChainCase{"family A kind 2: nothing takes it", family_a(2, 0x04), false, ""}));

TEST(ClassifyContentNames, SourcePathTooLongForSuffixGivesEmptyName) {
  // The name does not fit 259 units: recognised, but never cut.
  const auto data = bytes("CWS");
  const auto fits = native(std::string(255, 'a'));
  const auto too_long = native(std::string(256, 'a'));
  NameBuffer out;
  ASSERT_TRUE(classify_content(content_of(data), fits, out));
  EXPECT_EQ(testing::text(out), fits + native(".swf"));
  ASSERT_TRUE(classify_content(content_of(data), too_long, out));
  EXPECT_TRUE(is_empty(out));
}

}  // namespace
}  // namespace firmname
