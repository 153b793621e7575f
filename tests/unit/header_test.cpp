/*
 * Checks the label make_variant_label derives from a package header: platform, CID, then a colour
 * or marks, or an empty text when the header gives none. Family B turns one 32-bit code into a
 * single colour, while family A turns the bits of one byte into a row of marks. Each case is a
 * header from the builders, changed by with_u8, with_u32 or cut, and a single parameterised test
 * body serves the three tables.
 */
#include "package/header.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "rule_case.h"

namespace firmname {
namespace {

using namespace fixtures;
using namespace fixtures::platform_code;
using test::bytes;
using test::content_of;
using test::cut;
using test::with_u32;
using test::with_u8;

// One header as raw bytes with the label expected for it; what names the case in failure messages.
struct LabelCase {
  const char* what;
  std::string header;
  std::string label;  // "" = no label
};

std::string family_b(std::uint32_t platform, std::int32_t cid, std::uint32_t colour) {
  return family_b_package(platform, cid, colour);
}
// Only the platform, CID and variant bits differ between these cases; the fixture's last two
// arguments stay 0.
std::string family_a(std::uint32_t platform, std::int32_t cid, std::uint8_t variant_bits) {
  return family_a_package(platform, cid, variant_bits, 0, 0);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LabelCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.what; }

// Holds no state; it only gives the three tables a common test to be instantiated for.
class VariantLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(VariantLabels, NamePlatformCidAndMarks) {
  const LabelCase& c = GetParam();
  const auto data = bytes(c.header);
  EXPECT_EQ(make_variant_label(content_of(data)).view(), c.label) << c.what;
}

// The colour code is compared as a whole 32-bit value: 0 is RED, 0x60 BROWN and 0xFFFFFFEF BLUE.
// Any other value is written as color and upper-case hex without leading zeros, so 0x1F gives
// color1F and 0x6000 gives color6000, though it has 0x60 in a higher byte. The CID is signed, down
// to -2147483648. In the last case a label read from the family A fields would show CID77.
INSTANTIATE_TEST_SUITE_P(
    FamilyB, VariantLabels,
    ::testing::Values(
        LabelCase{"colour 0 is RED", family_b(kDB2010, 29, 0), "DB2010_CID29_RED"},
        LabelCase{"colour 0x60 is BROWN", family_b(kDB2000, 3, 0x60), "DB2000_CID3_BROWN"},
        LabelCase{"colour 0xFFFFFFEF is BLUE; 0x00030000 is DB2001 as a whole", family_b(kDB2001, 5, 0xFFFFFFEF),
                  "DB2001_CID5_BLUE"},
        LabelCase{"DB2012", family_b(kDB2012, 3, 0x60), "DB2012_CID3_BROWN"},
        LabelCase{"eight hex digits leave the platform whole", family_b(kPNX5230, 1, 0x8ABCDEF1),
                  "PNX5230_CID1_color8ABCDEF1"},
        LabelCase{"all bits of the colour", family_b(kPNX5230, 1, 0xFFFFFFFF), "PNX5230_CID1_colorFFFFFFFF"},
        LabelCase{"other colour in upper-case hex", family_b(kDB2020, 7, 0x1F), "DB2020_CID7_color1F"},
        LabelCase{"colour compared whole: low byte of BLUE", family_b(kDB2020, 7, 0xEF), "DB2020_CID7_colorEF"},
        LabelCase{"colour compared whole: BROWN in a higher byte", family_b(kDB2020, 7, 0x6000),
                  "DB2020_CID7_color6000"},
        LabelCase{"colour one off BLUE", family_b(kDB2020, 7, 0xFFFFFFEE), "DB2020_CID7_colorFFFFFFEE"},
        LabelCase{"colour 1", family_b(kDB2020, 7, 1), "DB2020_CID7_color1"},
        LabelCase{"negative CID", family_b(kDB2020, -1, 0x60), "DB2020_CID-1_BROWN"},
        LabelCase{"most negative CID", family_b(kDB2010, INT32_MIN, 0), "DB2010_CID-2147483648_RED"},
        LabelCase{"family A fields are not read",
                  with_u8(with_u32(family_b(kDB2010, 29, 0), field::kCidA, 77), field::kVariantBitsA, 0xFF),
                  "DB2010_CID29_RED"}));

// Marks are added from the lowest bit up: 0x01 BLUE, 0x02 BROWN, 0x04 RED, 0x08 SERVICE, 0x10 TA.
// So 0x0C, which is 0x04 + 0x08, gives _RED_SERVICE. The top three bits add nothing, so 0xFF reads
// the same as 0x1F. In the last case a label read from the family B fields would show CID99 and
// BROWN.
INSTANTIATE_TEST_SUITE_P(FamilyA, VariantLabels,
                         ::testing::Values(LabelCase{"no variant bits", family_a(kDB3200, 53, 0x00), "DB3200_CID53"},
                                           LabelCase{"0x01", family_a(kDB3210, 1, 0x01), "DB3210_CID1_BLUE"},
                                           LabelCase{"0x02", family_a(kDB3200, 2, 0x02), "DB3200_CID2_BROWN"},
                                           LabelCase{"0x04", family_a(kDB3350, 3, 0x04), "DB3350_CID3_RED"},
                                           LabelCase{"0x08", family_a(kDB3150, 4, 0x08), "DB3150_CID4_SERVICE"},
                                           LabelCase{"0x10", family_a(kDB3150, 5, 0x10), "DB3150_CID5_TA"},
                                           LabelCase{"0x20 adds nothing", family_a(kDB3150, 6, 0x20), "DB3150_CID6"},
                                           LabelCase{"0x40 adds nothing", family_a(kDB3150, 6, 0x40), "DB3150_CID6"},
                                           LabelCase{"0x80 adds nothing", family_a(kDB3150, 6, 0x80), "DB3150_CID6"},
                                           LabelCase{"0x09", family_a(kDB3150, 52, 0x09), "DB3150_CID52_BLUE_SERVICE"},
                                           LabelCase{"0x0C", family_a(kDB3200, 53, 0x0C), "DB3200_CID53_RED_SERVICE"},
                                           LabelCase{"0x1F in a fixed order", family_a(kDB3150, 52, 0x1F),
                                                     "DB3150_CID52_BLUE_BROWN_RED_SERVICE_TA"},
                                           LabelCase{"0xFF", family_a(kDB3150, 52, 0xFF),
                                                     "DB3150_CID52_BLUE_BROWN_RED_SERVICE_TA"},
                                           LabelCase{"negative CID", family_a(kDB3350, -7, 0x10), "DB3350_CID-7_TA"},
                                           LabelCase{"family B fields are not read",
                                                     with_u32(with_u32(family_a(kDB3150, 52, 0), field::kCidB, 99),
                                                              field::kColourCodeB, 0x60),
                                                     "DB3150_CID52"}));

// A platform code must equal a known one exactly; a known code with an extra bit, or two codes
// joined, belongs to no family. A field cut by the end gives no label at all, not a partial one:
// without its variant bits the last header gives "", whereas bits of 0 would give DB3150_CID1.
INSTANTIATE_TEST_SUITE_P(
    NoFamily, VariantLabels,
    ::testing::Values(LabelCase{"DB3150 plus one bit", family_b(0x00000201, 1, 0), ""},
                      LabelCase{"DB2000 and DB2010 bits together", family_b(0x00110000, 1, 0), ""},
                      LabelCase{"code 0", family_a(0, 1, 0), ""}, LabelCase{"all bits", family_a(0xFFFFFFFF, 1, 0), ""},
                      LabelCase{"platform code cut by the end", cut(family_b(kDB2010, 1, 0), 11), ""},
                      LabelCase{"family B CID cut by the end", cut(family_b(kDB2010, 1, 0), 19), ""},
                      LabelCase{"family A variant bits cut by the end", cut(family_a(kDB3150, 1, 0), 52), ""}));

}  // namespace
}  // namespace firmname
