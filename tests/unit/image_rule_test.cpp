/*
 * Runs rule_image on generated packages and checks whether it accepts each one and which name it
 * gives. The name comes from the descriptor elements, else from the revision strings, else from
 * the source path, and its ending tells which: .fbn, .mbn or .ssw, after the variant label. Once a
 * descriptor or revision strings are found, a name that cannot be used leaves the result empty
 * while the image is still accepted; the rule does not move on to the next source.
 */
#include "package/image_rule.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/packages.h"
#include "rule_case.h"
#include "sources/revision.h"

namespace firmname {
namespace {

using namespace std::string_literals;
using namespace fixtures;
using namespace fixtures::platform_code;
using test::cut;
using test::RuleCase;
using test::with_text;
using test::with_u16;
using test::with_u32;

// A family B image just over the revision scan start, with a pair of
// revision strings right after it (no models.ini stands beside the tests).
std::string large_image_b(std::string_view first = "R9Z00010000 prg ABC_YY") {
  // The s suffix keeps both 0 bytes; as a plain C string the literal would be empty.
  return with_text(image_b(), kRevisionScanStart, std::string(first) + "\0R9Z00010000\0"s);
}

// Revision strings of 200 and 54 bytes (256 collected with their
// terminators) and a region code of 27 characters: UNK_ and the code fill
// the model's 31, and the name model_second_tail takes 31 + 1 + 54 + 1 + 188
// = 275 bytes, more than any name holds.
std::string too_long_revision_image() {
  // 16 + 156 + 1 + 27 = 200 bytes. The second string is the first 54 of them, so both start with
  // R9Z00010000.
  const std::string first = "R9Z00010000 prg " + std::string(156, 'x') + "_" + std::string(27, 'R');
  return with_text(image_b(), kRevisionScanStart, first + '\0' + first.substr(0, 54) + '\0');
}

class ImageRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ImageRule, AcceptAndName) { test::expect_rule_case(GetParam()); }

// At 753 bytes only one of the kind's two bytes is left, and the image is refused. Kind 17 is
// accepted, so 16 alone is an archive, not everything from 16 up. The flags 0xFFFFFDFF have every
// bit but 0x200 set, so no other bit can replace it. The accepted images here hold no descriptor
// and end before the revision scan start, so they are named from dir/pkg.
INSTANTIATE_TEST_SUITE_P(
    Header, ImageRule,
    ::testing::Values(
        RuleCase{"family B image", rule_image, image_b(), true, "dir/pkg.DB2010_CID29_RED.ssw"},
        RuleCase{"family B, 754 bytes: the kind is whole", rule_image, cut(image_b(), 754), true,
                 "dir/pkg.DB2010_CID29_RED.ssw"},
        RuleCase{"family B, 753 bytes: the kind is cut", rule_image, cut(image_b(), 753), false, ""},
        RuleCase{"family B kind 16 is an archive", rule_image, with_u16(image_b(), field::kKindB, 16), false, ""},
        RuleCase{"family B kind 17", rule_image, with_u16(image_b(), field::kKindB, 17), true,
                 "dir/pkg.DB2010_CID29_RED.ssw"},
        RuleCase{"family B flags bit 0x200 clear", rule_image, with_u32(image_b(), field::kFlagsB, 0xFFFFFDFF), false,
                 ""},
        RuleCase{"family A image", rule_image, image_a(), true, "dir/pkg.DB3200_CID53.ssw"},
        RuleCase{"family A, 72 bytes", rule_image, cut(image_a(), 72), true, "dir/pkg.DB3200_CID53.ssw"},
        RuleCase{"family A, 71 bytes", rule_image, cut(image_a(), 71), false, ""},
        RuleCase{"family A content kind 1", rule_image, with_u32(image_a(), field::kContentKindA, 1), false, ""},
        RuleCase{"family A content kind 3", rule_image, with_u32(image_a(), field::kContentKindA, 3), false, ""},
        RuleCase{"magic", rule_image, with_u16(image_a(), field::kMagic, 0xBEBB), false, ""},
        RuleCase{"platform of neither family", rule_image, with_u32(image_a(), field::kPlatformCode, 0x00000201), false,
                 ""},
        RuleCase{"platform code cut by the end", rule_image, cut(image_a(), 10), false, ""}));

// K/1 would turn the name into a path, so the result is empty. The slash in dir/pkg is kept
// because it comes from the source path, not from the content.
INSTANTIATE_TEST_SUITE_P(NameSources, ImageRule,
                         ::testing::Values(RuleCase{"descriptor", rule_image, with_text(image_a(), 100, kDescriptor),
                                                    true, "K1_R1A_42_EN.DB3200_CID53.fbn"},
                                           RuleCase{"descriptor with a slash", rule_image,
                                                    with_text(image_a(), 100, descriptor_with_phone("K/1")), true,
                                                    ""}));

// Contents past the revision scan start are built only when this runs, not
// whenever the test program starts.
TEST(ImageRuleLarge, RevisionStringsComeAfterTheDescriptor) {
  // With 200 x the revision name takes 14 + 1 + 11 + 1 + 215 = 242 units, which fits the 259 a
  // NameBuffer holds, but ".DB2010_CID29_RED.mbn" adds 21 and makes 263. In the last case the
  // content ends exactly at the scan start, so no byte is left to scan.
  const RuleCase cases[] = {
      {"revision strings", rule_image, large_image_b(), true, "UNK_YY_R9Z00010000_prg ABC_YY.DB2010_CID29_RED.mbn"},
      {"descriptor wins over revision strings", rule_image, with_text(large_image_b(), 1000, kDescriptor), true,
       "K1_R1A_42_EN.DB2010_CID29_RED.fbn"},
      {"revision name with a slash", rule_image, large_image_b("R9Z00010000 prg A_Y/"), true, ""},
      {"name with its label too long: not cut, not named otherwise", rule_image,
       large_image_b("R9Z00010000 prg " + std::string(200, 'x') + "_LONGREGION"), true, ""},
      {"revision name alone too long: not cut, not named otherwise", rule_image, too_long_revision_image(), true, ""},
      {"cut to the scan start: source path", rule_image, cut(large_image_b(), kRevisionScanStart), true,
       "dir/pkg.DB2010_CID29_RED.ssw"},
  };
  for (const RuleCase& c : cases) test::expect_rule_case(c);
}

}  // namespace
}  // namespace firmname
