/*
 * Runs packages through the family A and family B archive rules and checks whether each is
 * accepted and what new name it gets. Most rows start from a package the rule accepts and change
 * one thing, such as a field, the length or the descriptor, so a failing row points at a single
 * check. Both tables feed one parameterised test, which leaves the comparison to expect_rule_case.
 * Acceptance and naming are separate results: a package can be accepted and still get an empty
 * name.
 */
#include "package/archive_rules.h"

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
using test::with_u16;
using test::with_u32;
using test::with_u8;

class ArchiveRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ArchiveRules, AcceptAndName) { test::expect_rule_case(GetParam()); }

// A descriptor that lacks an element is not used in part: the stem falls back to the source path.
// One with a forbidden character does not fall back; the package is accepted with an empty name.
// The mask 0xFFFFFDFF sets every flag except 0x200, so that bit alone causes the refusal. Writing
// 0x10010 leaves 0x0010, which is 16, in the kind's 16 bits and a 1 in the bits beyond, which must
// not matter.
INSTANTIATE_TEST_SUITE_P(
    FamilyB, ArchiveRules,
    ::testing::Values(
        RuleCase{"descriptor stem", rule_archive_b, archive_b(kDescriptor), true, "K1_R1A_42_EN.DB2012_CID3_BROWN.sfa"},
        RuleCase{"no descriptor: source path stem", rule_archive_b, archive_b(), true, "dir/pkg.DB2012_CID3_BROWN.sfa"},
        RuleCase{"descriptor short of one element", rule_archive_b,
                 archive_b("<phone-name>K1</phone-name><content-revision>R1A</content-revision>"
                           "<content-number>42</content-number>"),
                 true, "dir/pkg.DB2012_CID3_BROWN.sfa"},
        RuleCase{"descriptor in the header counts", rule_archive_b, with_text(archive_b(), 100, kDescriptor), true,
                 "K1_R1A_42_EN.DB2012_CID3_BROWN.sfa"},
        RuleCase{"895 bytes", rule_archive_b, cut(archive_b(), 895), false, ""},
        RuleCase{"magic", rule_archive_b, with_u16(archive_b(), field::kMagic, 0xBABE), false, ""},
        RuleCase{"family A platform", rule_archive_b, with_u32(archive_b(), field::kPlatformCode, kDB3200), false, ""},
        RuleCase{"flags bit 0x200 clear", rule_archive_b, with_u32(archive_b(), field::kFlagsB, 0xFFFFFDFF), false, ""},
        RuleCase{"kind 17", rule_archive_b, with_u16(archive_b(), field::kKindB, 17), false, ""},
        RuleCase{"kind 0x10010: only 16 bits are the kind", rule_archive_b,
                 with_u32(archive_b(), field::kKindB, 0x10010), true, "dir/pkg.DB2012_CID3_BROWN.sfa"},
        RuleCase{"descriptor with a backslash", rule_archive_b, archive_b(descriptor_with_phone("K\\1")), true, ""},
        RuleCase{"descriptor with an asterisk", rule_archive_b, archive_b(descriptor_with_phone("K*")), true, ""},
        RuleCase{"source path stems are not checked", rule_archive_b, archive_b(), true,
                 "C:\\in\\p*.DB2012_CID3_BROWN.sfa", "C:\\in\\p*"}));

// Unlike family B's kind, the content kind here counts in full: 0x103 ends in the byte 3 of an
// archive, yet is refused.
INSTANTIATE_TEST_SUITE_P(
    FamilyA, ArchiveRules,
    ::testing::Values(
        RuleCase{"descriptor stem", rule_archive_a, archive_a(kDescriptor), true, "K1_R1A_42_EN.DB3200_CID53_RED.sfa"},
        RuleCase{"no descriptor", rule_archive_a, archive_a(), true, "dir/pkg.DB3200_CID53_RED.sfa"},
        RuleCase{"any attribute byte", rule_archive_a, archive_a(kDescriptor, {kDB3200, 53, 0x04, 0xFF}), true,
                 "K1_R1A_42_EN.DB3200_CID53_RED.sfa"},
        RuleCase{"83 bytes", rule_archive_a, cut(archive_a(), 83), false, ""},
        RuleCase{"magic", rule_archive_a, with_u16(archive_a(), field::kMagic, 0), false, ""},
        RuleCase{"family B platform", rule_archive_a, with_u32(archive_a(), field::kPlatformCode, kDB2012), false, ""},
        RuleCase{"content kind 1", rule_archive_a, with_u32(archive_a(), field::kContentKindA, 1), false, ""},
        RuleCase{"content kind 0x103", rule_archive_a, with_u32(archive_a(), field::kContentKindA, 0x103), false, ""},
        RuleCase{"descriptor with a colon", rule_archive_a, archive_a(descriptor_with_phone("K:1")), true, ""}));

}  // namespace
}  // namespace firmname
