/*
 * Builds small package images in memory and runs two naming rules on them, one per family,
 * checking whether the rule accepts the content and which output name it gives. The helpers make a
 * well-formed image, and a case then damages one header field, moves the body offset or plants a
 * date text. Each family has three tables: header checks, the search for a timestamp, and the
 * stems made from what was found. A case passes through one shared test body, so a new case needs
 * only a table row. Acceptance and naming are separate results: true with an empty name means the
 * content was recognised but no name could be formed.
 */
#include "package/timestamp_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/packages.h"
#include "rule_case.h"

namespace firmname {
namespace {

using namespace std::string_literals;
using namespace fixtures;
using namespace fixtures::platform_code;
using test::cut;
using test::RuleCase;
using test::with_text;
using test::with_u32;
using test::with_u8;

// Family B, timestamped: DB2010_CID29_RED, body right after the header.
constexpr std::size_t kBodyB = kFamilyBHeaderSize;
// With the default empty body there is no date to find, so the rule falls back to the stem of the
// source path. Bodies that hold a 0 byte must be passed as "..."s literals: a plain literal would
// become a view that ends before its first 0.
std::string package_b(std::string_view body = {}) { return timestamped_b(body); }
// Sets the offset field and the text's position independently, so a case can put a date before, at
// or after the point where the search starts. The position counts from the start of the content,
// while the offset field counts from the end of the header: offset 8 means a start of 896 + 8 =
// 904.
std::string package_b_at(std::uint32_t body_offset, std::size_t at, std::string_view text) {
  return with_text(with_u32(package_b(), field::kBodyOffsetB, body_offset), at, text);
}

// Family A, timestamped: DB3150_CID52, body offset 84, so the search starts
// at 88.
constexpr std::size_t kBodyA = 88;
std::string package_a(std::string_view body = {}) {
  // The layers go on from the inside out: an image with no body, then the body offset, then the
  // text at 88. The 52 here is the CID that the expected label spells out, so the two must change
  // together.
  return with_text(with_u32(timestamped_a({}, {kDB3150, 52, 0, kTimestampAttributeA}), field::kBodyOffsetA, 84), kBodyA,
                   body);
}
// Unlike in family B, the offset counts from the start of the content and is rounded up to a
// multiple of 8. It replaces the 84 that package_a() has set.
std::string package_a_at(std::uint32_t body_offset, std::size_t at, std::string_view text) {
  return with_text(with_u32(package_a(), field::kBodyOffsetA, body_offset), at, text);
}

// 17 characters long. The length cases in FamilyBStems subtract that number literally, so a label
// of another length would move their 259 and 260 limits.
const std::string kLabelB = ".DB2010_CID29_RED";
const std::string kLabelA = ".DB3150_CID52";

// The tables below feed this one suite. GoogleTest names their cases by table prefix and index, so
// a row inserted in the middle renumbers those after it.
class TimestampRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(TimestampRules, AcceptAndName) { test::expect_rule_case(GetParam()); }

// Starts from an image that is accepted and changes one thing at a time, so a rejection can be put
// down to that change. The flag cases are a pair: 0x200 alone rejects, while 0xFFFFFDFF, which is
// all bits but 0x200, is still accepted. Rejected cases expect an empty name.
INSTANTIATE_TEST_SUITE_P(
    FamilyBHeader, TimestampRules,
    ::testing::Values(
        RuleCase{"no timestamp: source path stem", rule_timestamp_b, package_b(), true, "dir/pkg" + kLabelB},
        RuleCase{"895 bytes", rule_timestamp_b, cut(package_b(), 895), false, ""},
        RuleCase{"magic byte-swapped", rule_timestamp_b, with_text(package_b(), 0, "\xBE\xBA"), false, ""},
        RuleCase{"family A platform", rule_timestamp_b, with_u32(package_b(), field::kPlatformCode, kDB3150), false,
                 ""},
        RuleCase{"platform of neither family", rule_timestamp_b,
                 with_u32(package_b(), field::kPlatformCode, 0x00110000), false, ""},
        RuleCase{"flags bit 0x200 set", rule_timestamp_b, with_u32(package_b(), field::kFlagsB, 0x200), false, ""},
        RuleCase{"every other flag bit set", rule_timestamp_b, with_u32(package_b(), field::kFlagsB, 0xFFFFFDFF), true,
                 "dir/pkg" + kLabelB},
        RuleCase{"archive kind is not looked at", rule_timestamp_b, with_u32(package_b(), field::kKindB, 16), true,
                 "dir/pkg" + kLabelB}));

// The start is computed in 32 bits: 0xFFFFFFF0 + 896 wraps to 880 and the search runs from there,
// but 0xFFFFFC7F + 896 is 0xFFFFFFFF, which doesn't wrap and finds nothing. A date at 903 is
// missed when the start is 904, since its first digit is cut off. "/" and ":" are the neighbours
// of "0" and "9" in ASCII, so they pin both ends of the digit check. The twelve pattern characters
// alone, with nothing after them, don't count as a timestamp.
INSTANTIATE_TEST_SUITE_P(
    FamilyBSearch, TimestampRules,
    ::testing::Values(
        RuleCase{"timestamp at the start, text to the 0 byte", rule_timestamp_b, package_b("230102 0304 Update\0junk"s),
                 true, "230102 0304 Update" + kLabelB},
        RuleCase{"text runs to the end of the content", rule_timestamp_b, package_b("230102 0304 x"), true,
                 "230102 0304 x" + kLabelB},
        RuleCase{"closing space is the last byte", rule_timestamp_b, package_b("230102 0304 "), true,
                 "dir/pkg" + kLabelB},
        RuleCase{"start counted from the header's end", rule_timestamp_b, package_b_at(8, 904, "230102 0304 a\0"s),
                 true, "230102 0304 a" + kLabelB},
        RuleCase{"before the start: skipped for a later one", rule_timestamp_b,
                 with_text(package_b_at(8, 900, "111111 1111 early\0"s), 940, "230102 0304 late\0"s), true,
                 "230102 0304 late" + kLabelB},
        RuleCase{"one byte before the start", rule_timestamp_b, package_b_at(8, 903, "230102 0304 a\0"s), true,
                 "dir/pkg" + kLabelB},
        RuleCase{"the first of two", rule_timestamp_b,
                 with_text(package_b("991231 2359 first\0"s), 940, "230102 0304 second\0"s), true,
                 "991231 2359 first" + kLabelB},
        RuleCase{"search further into the body", rule_timestamp_b, package_b("release notes: 230102 0304 R2\0"s), true,
                 "230102 0304 R2" + kLabelB},
        RuleCase{"dash for the space", rule_timestamp_b, package_b("230102-0304 x\0"s), true, "dir/pkg" + kLabelB},
        RuleCase{"byte below the digits", rule_timestamp_b, package_b("23010/ 0304 x\0"s), true, "dir/pkg" + kLabelB},
        RuleCase{"byte above the digits", rule_timestamp_b, package_b("23010: 0304 x\0"s), true, "dir/pkg" + kLabelB},
        RuleCase{"offset 0xFFFFFFF0 wraps to 880, inside the header", rule_timestamp_b,
                 package_b_at(0xFFFFFFF0, 880, "230102 0304 w\0"s), true, "230102 0304 w" + kLabelB},
        RuleCase{"offset 0xFFFFFC7F: start 2^32 - 1, past the end", rule_timestamp_b,
                 package_b_at(0xFFFFFC7F, kBodyB, "230102 0304 x\0"s), true, "dir/pkg" + kLabelB},
        RuleCase{"offset 0x7FFFFFFF, past the end", rule_timestamp_b,
                 package_b_at(0x7FFFFFFF, kBodyB, "230102 0304 x\0"s), true, "dir/pkg" + kLabelB}));

// A found text that can't be a file name gives an empty name, not the source path's stem. The text
// isn't cut at a line break, so "\r\n" spoils it too. The limit is on stem plus label: 12
// characters of date, 230 of "x" and 17 of label make 259, which passes, and one more fails.
// Source path stems skip the character check, as "pkg*" shows, but not the length limit. Bytes
// 0x80 and 0x9F tell Windows-1252 from Latin-1, where they are control codes.
INSTANTIATE_TEST_SUITE_P(
    FamilyBStems, TimestampRules,
    ::testing::Values(RuleCase{"backslash", rule_timestamp_b, package_b("230102 0304 a\\b"), true, ""},
                      RuleCase{"slash", rule_timestamp_b, package_b("230102 0304 a/b"), true, ""},
                      RuleCase{"colon", rule_timestamp_b, package_b("230102 0304 a:b"), true, ""},
                      RuleCase{"asterisk", rule_timestamp_b, package_b("230102 0304 a*b"), true, ""},
                      RuleCase{"line break", rule_timestamp_b, package_b("230102 0304 a\r\nb"), true, ""},
                      RuleCase{"Windows-1252 bytes", rule_timestamp_b, package_b("230102 0304 caf\xE9 \x80\x9F\xFF"),
                               true, "230102 0304 caf\xC3\xA9 \xE2\x82\xAC\xC5\xB8\xC3\xBF" + kLabelB},
                      RuleCase{"text too long for a stem", rule_timestamp_b,
                               package_b("230102 0304 " + std::string(300, 'x')), true, ""},
                      RuleCase{"name of 259 characters", rule_timestamp_b,
                               package_b("230102 0304 " + std::string(259 - 12 - 17, 'x')), true,
                               "230102 0304 " + std::string(259 - 12 - 17, 'x') + kLabelB},
                      RuleCase{"name of 260 characters", rule_timestamp_b,
                               package_b("230102 0304 " + std::string(260 - 12 - 17, 'x')), true, ""},
                      RuleCase{"source path name of 259 characters", rule_timestamp_b, package_b(), true,
                               std::string(259 - 17, 'p') + kLabelB, std::string(259 - 17, 'p')},
                      RuleCase{"source path name of 260 characters", rule_timestamp_b, package_b(), true, "",
                               std::string(260 - 17, 'p')},
                      RuleCase{"source path stems are not checked", rule_timestamp_b, package_b(), true,
                               "C:\\in\\pkg*" + kLabelB, "C:\\in\\pkg*"}));

// 0xFB is every bit but 0x04, so that bit is needed whatever the others are, and it must be in the
// first byte of the attribute word. Content kind 0x101 has 1 in its low byte, which shows that the
// field is compared as a whole and not by that byte.
INSTANTIATE_TEST_SUITE_P(
    FamilyAHeader, TimestampRules,
    ::testing::Values(
        RuleCase{"no timestamp: source path stem", rule_timestamp_a, package_a(), true, "dir/pkg" + kLabelA},
        RuleCase{"83 bytes", rule_timestamp_a, cut(package_a(), 83), false, ""},
        RuleCase{"magic byte-swapped", rule_timestamp_a, with_text(package_a(), 0, "\xBE\xBA"), false, ""},
        RuleCase{"family B platform", rule_timestamp_a, with_u32(package_a(), field::kPlatformCode, kDB2010), false,
                 ""},
        RuleCase{"attribute bit 0x04 clear", rule_timestamp_a, with_u8(package_a(), field::kAttributeBitsA, 0xFB),
                 false, ""},
        RuleCase{"0x04 in the attribute word's second byte", rule_timestamp_a,
                 with_u8(with_u8(package_a(), field::kAttributeBitsA, 0), field::kAttributeBitsA + 1, 0x04), false, ""},
        RuleCase{"content kind 0", rule_timestamp_a, with_u32(package_a(), field::kContentKindA, 0), false, ""},
        RuleCase{"content kind 3", rule_timestamp_a, with_u32(package_a(), field::kContentKindA, 3), false, ""},
        RuleCase{"content kind 0x101", rule_timestamp_a, with_u32(package_a(), field::kContentKindA, 0x101), false,
                 ""}));

// The name is rebuilt from the date: characters 2 to 15 lose their dashes and colon, a space is
// added, and the text from character 17 on follows. Character 16 is dropped unread, so "03:04:05
// R1A" gives "0304 05 R1A". Sixteen characters are therefore enough, where family B needs
// something after its closing space. Rounding can wrap as well: 0xFFFFFFF9 + 7 overflows to 0, so
// the search covers the whole content, while 0xFFFFFFF0 is already a multiple of 8 and stays out
// of reach.
INSTANTIATE_TEST_SUITE_P(
    FamilyASearch, TimestampRules,
    ::testing::Values(
        RuleCase{"seconds and text", rule_timestamp_a, package_a("2023-01-02 03:04:05 R1A\0"s), true,
                 "230102 0304 05 R1A" + kLabelA},
        RuleCase{"text without seconds", rule_timestamp_a, package_a("2023-01-02 03:04 R1A\0"s), true,
                 "230102 0304 R1A" + kLabelA},
        RuleCase{"century dropped", rule_timestamp_a, package_a("1999-12-31 23:59 x\0"s), true,
                 "991231 2359 x" + kLabelA},
        RuleCase{"16 characters: the space stays", rule_timestamp_a, package_a("2023-01-02 03:04"), true,
                 "230102 0304 " + kLabelA},
        RuleCase{"17 characters", rule_timestamp_a, package_a("2023-01-02 03:04:\0"s), true, "230102 0304 " + kLabelA},
        RuleCase{"18 characters", rule_timestamp_a, package_a("2023-01-02 03:04:5\0"s), true,
                 "230102 0304 5" + kLabelA},
        RuleCase{"character 16 is dropped, even a slash", rule_timestamp_a, package_a("2023-01-02 03:04/x\0"s), true,
                 "230102 0304 x" + kLabelA},
        RuleCase{"character 16 is dropped, even a non-ASCII one", rule_timestamp_a,
                 package_a("2023-01-02 03:04\xE9x\0"s), true, "230102 0304 x" + kLabelA},
        RuleCase{"pattern cut by the end", rule_timestamp_a, package_a("2023-01-02 03:0"), true, "dir/pkg" + kLabelA},
        RuleCase{"search further into the body", rule_timestamp_a, package_a("built 2023-01-02 03:04 R1\0"s), true,
                 "230102 0304 R1" + kLabelA},
        RuleCase{"offset 81 rounds up to 88", rule_timestamp_a, package_a_at(81, 88, "2023-01-02 03:04 a\0"s), true,
                 "230102 0304 a" + kLabelA},
        RuleCase{"offset 89 rounds up to 96: text at 90 skipped", rule_timestamp_a,
                 package_a_at(89, 90, "2023-01-02 03:04 a\0"s), true, "dir/pkg" + kLabelA},
        RuleCase{"offset 89 rounds up to 96: text at 96 found", rule_timestamp_a,
                 package_a_at(89, 96, "2023-01-02 03:04 a\0"s), true, "230102 0304 a" + kLabelA},
        RuleCase{"offset 0xFFFFFFF9 wraps to 0", rule_timestamp_a,
                 package_a_at(0xFFFFFFF9, kBodyA, "2023-01-02 03:04 a\0"s), true, "230102 0304 a" + kLabelA},
        RuleCase{"offset 0xFFFFFFF0 stays past the end", rule_timestamp_a,
                 package_a_at(0xFFFFFFF0, kBodyA, "2023-01-02 03:04 a\0"s), true, "dir/pkg" + kLabelA},
        RuleCase{"slash for a dash", rule_timestamp_a, package_a("2023/01-02 03:04 a\0"s), true, "dir/pkg" + kLabelA}));

// Only the text from character 17 on can spoil the stem. In "03:04:05:06" the colon before "05" is
// character 16 and vanishes, but the one before "06" stays and leaves the name empty. Conversion
// to UTF-8 makes the stem longer in bytes: 0xE9 becomes two and 0x80 three.
INSTANTIATE_TEST_SUITE_P(
    FamilyAStems, TimestampRules,
    ::testing::Values(RuleCase{"backslash after the digits", rule_timestamp_a, package_a("2023-01-02 03:04 a\\b"), true,
                               ""},
                      RuleCase{"colon in the text", rule_timestamp_a, package_a("2023-01-02 03:04:05:06"), true, ""},
                      RuleCase{"question mark", rule_timestamp_a, package_a("2023-01-02 03:04 a?"), true, ""},
                      RuleCase{"Windows-1252 bytes", rule_timestamp_a, package_a("2023-01-02 03:04 \xE9t\xE9 \x80"),
                               true, "230102 0304 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC" + kLabelA},
                      RuleCase{"text too long for a stem", rule_timestamp_a,
                               package_a("2023-01-02 03:04 " + std::string(300, 'x')), true, ""}));

}  // namespace
}  // namespace firmname
