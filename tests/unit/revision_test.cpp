#include "sources/revision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "revision_reference.h"
#include "simd_sets.h"
#include "test_text.h"

namespace firmname {
namespace {

using test::cat;
using test::empty_lookup;
using test::kZero;
using test::native;
using test::random_tail;
using test::reference_scan;
using test::spare_block;
using test::write_model;

void table_lookup(std::string_view region_code, std::span<char, kModelFieldSize> model) {
  if (region_code == "YY") return write_model(model, "Phone7");
  if (region_code == "Y") return write_model(model, "One");
  if (region_code.empty()) return write_model(model, "Blank");
  if (region_code == "LL") return write_model(model, std::string(31, 'M'));
  if (region_code == "XYZ") return write_model(model, "NeverAsked");
  write_model(model, "");
}

// A content just over the scan start whose first bytes hold a qualifying
// pair that must never be looked at.
class RevisionContent {
 public:
  static constexpr std::size_t kTailRoom = 8192;

  RevisionContent() : bytes_(kRevisionScanStart + kTailRoom, 0) {}

  // The content with `tail` after the scan start. It ends where the buffer
  // does, so that a read past its end is one past the allocation, which the
  // sanitizer build reports; what earlier contents left before its scan
  // start is never looked at.
  Content with_tail(std::string_view tail) {
    const std::size_t start = kTailRoom - tail.size();
    const std::string decoy = cat({"R9Z00010000 prg EARLY_YY", kZero, "R9Z00010000", kZero});
    std::copy(decoy.begin(), decoy.end(), bytes_.begin() + start + kRevisionScanStart - 1000);
    std::copy(tail.begin(), tail.end(), bytes_.end() - tail.size());
    return {bytes_.data() + start, kRevisionScanStart + tail.size()};
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

RevisionContent& shared_content() {
  static RevisionContent content;
  return content;
}

const std::string kFirst = "R9Z00010000 prg ABC_YY";
const std::string kSecond = "R9Z00010000";
const std::string kPair = cat({kFirst, kZero, kSecond, kZero});

std::string long_pair(std::size_t first_length, std::size_t second_length, std::string_view region) {
  std::string first = "R9Z00010000 prg ";
  first.append(first_length - first.size() - region.size() - 1, 'a').append("_").append(region);
  return cat({first, kZero, std::string_view(first).substr(0, second_length), kZero});
}

// A first string of `first_length` characters, seven spare blocks and the
// second string R9Z00010000, whose terminator lies at window byte
// first_length + 460.
std::string blocks_between(std::size_t first_length) {
  const std::string pair = long_pair(first_length, 11, "YY");
  std::string blocks;
  for (int k = 0; k < 7; ++k) blocks += spare_block();
  return cat(
      {std::string_view(pair).substr(0, first_length + 1), blocks, std::string_view(pair).substr(first_length + 1)});
}

TEST(RevisionName, QualifyingPairsAndNearMisses) {
  using enum RevisionOutcome;
  struct Case {
    const char* what;
    std::string tail;
    RevisionOutcome outcome;
    std::string name;
    ModelLookup lookup = table_lookup;
  };
  const std::string first_with_block_inside = cat({"R9Z00010000 p", spare_block(), "rg ABC_YY"});
  const Case cases[] = {
      {"model from the table", kPair, found, "Phone7_R9Z00010000_prg ABC_YY"},
      {"no table entry", kPair, found, "UNK_YY_R9Z00010000_prg ABC_YY", empty_lookup},
      {"after other bytes", cat({"\xFF junk R", kZero, kPair}), found, "Phone7_R9Z00010000_prg ABC_YY"},
      {"mark in upper case", cat({"R9Z00010000 PRG ABC_YY", kZero, kSecond, kZero}), found,
       "Phone7_R9Z00010000_PRG ABC_YY"},
      {"second string in other case", cat({kFirst, kZero, "R9z00010000", kZero}), found,
       "Phone7_R9z00010000_prg ABC_YY"},
      {"second string starting r", cat({kFirst, kZero, "r9Z00010000", kZero}), not_found, ""},
      {"second string not a prefix", cat({kFirst, kZero, "R9Z00010001", kZero}), not_found, ""},
      {"second string longer", cat({"R9Z00010000 prg", kZero, "R9Z00010000 prgX", kZero}), not_found, ""},
      {"second string empty", cat({kFirst, kZero, kZero}), not_found, ""},
      {"mark at 7 to 10", cat({"R9Z0001 prg ABC_YY", kZero, "R9Z0001", kZero}), not_found, ""},
      {"first string of 14 characters", cat({"R9Z00010000 pr", kZero, "R9Z", kZero}), not_found, ""},
      {"R and no digit", cat({"RAZ00010000 prg ABC_YY", kZero, "RAZ00010000", kZero}), not_found, ""},
      {"3-character region code, no lookup", cat({"R9Z00010000 prg ABC_XYZ", kZero, kSecond, kZero}), found,
       "UNK_XYZ_R9Z00010000_prg ABC_XYZ"},
      {"1-character region code", cat({"R9Z00010000 prg ABC_Y", kZero, kSecond, kZero}), found,
       "One_R9Z00010000_prg ABC_Y"},
      {"empty region code", cat({"R9Z00010000 prg ABC_", kZero, kSecond, kZero}), found, "Blank_R9Z00010000_prg ABC_"},
      {"no underscore: no lookup", cat({"R9Z00010000 prg ABC", kZero, kSecond, kZero}), found,
       "UNK__R9Z00010000_prg ABC"},
      {"long region code cut in the model", long_pair(60, 11, std::string(30, 'Q')), found,
       cat({"UNK_", std::string(27, 'Q'), "_R9Z00010000_prg ", std::string(13, 'a'), "_", std::string(30, 'Q')})},
      {"spare block between the strings", cat({kFirst, kZero, spare_block(), kSecond, kZero}), found,
       "Phone7_R9Z00010000_prg ABC_YY"},
      {"spare block inside the first string", cat({first_with_block_inside, kZero, kSecond, kZero}), found,
       "Phone7_R9Z00010000_prg ABC_YY"},
      {"spare block inside the second string", cat({kFirst, kZero, "R9Z0", spare_block('\0'), "0010000", kZero}), found,
       "Phone7_R9Z00010000_prg ABC_YY"},
      {"0 after a spare block, inside another pattern",
       cat({kFirst, kZero, "R9Z0", spare_block().substr(0, 62), "\xFF\xFF", kZero, "\xFF\xFF\xFF"}), found,
       "Phone7_R9Z0_prg ABC_YY"},
      {"strings of 256 bytes", long_pair(215, 39, "YY"), found,
       cat({"Phone7_", long_pair(215, 39, "YY").substr(216, 39), "_", long_pair(215, 39, "YY").substr(12, 203)})},
      {"strings of 257 bytes", long_pair(216, 39, "YY"), not_found, ""},
      {"two strings of 127 characters", long_pair(127, 127, "YY"), found,
       cat({"Phone7_", long_pair(127, 127, "YY").substr(128, 127), "_", long_pair(127, 127, "YY").substr(12, 115)})},
      {"two strings of 127 characters and one more", long_pair(128, 127, "YY"), not_found, ""},
      {"second string ends at the window's end", blocks_between(51), found,
       cat({"Phone7_R9Z00010000_prg ", std::string(32, 'a'), "_YY"})},
      {"second string past the window", blocks_between(52), not_found, ""},
      {"first string as the mark's owner, second the rest", cat({"R5 prgXY", kZero, "R5 prg", kZero}), found,
       "UNK__R5 prg_prg"},
      {"first qualifying pair wins", cat({"R1", kZero, kPair, "R9Z00010000 prg ABC_Y", kZero, kSecond, kZero}), found,
       "Phone7_R9Z00010000_prg ABC_YY"},
      // Candidates 8 bytes apart before one second string: the first fails
      // where the second string stops repeating itself, the next one
      // matches from just there on.
      {"a later candidate matches on where an earlier one stopped",
       cat({"R1a prgbR1a prgbR1a prgbZZtail_YY", kZero, "R1a prgbR1a prgbZZ", kZero}), found,
       "Phone7_R1a prgbR1a prgbZZ_prgbZZtail_YY"},
      // Candidates before the same two 0 bytes, whose strings end before
      // the mark that follows them.
      {"a mark past both strings' ends", cat({"R1xxR1", kZero, "R1", kZero, "x prg prg"}), not_found, ""},
      // The first candidate jumps over a spare block to a 0 byte; one inside
      // that block jumps from a block of its own to just past that 0 byte,
      // and so walks on to other strings.
      {"a jump that lands just past another candidate's terminator",
       cat({"R1", spare_block().substr(0, 18), "R1", spare_block().substr(0, 44), std::string(19, 'y'), kZero,
            "234567890 prg ABC_YY", kZero, "R1234567890", kZero}),
       found, "Phone7_R1234567890_prg ABC_YY"},
      // A candidate through a spare block with no " " for 70 rows: the
      // search for one stops a little past the rows it reaches. A later
      // candidate through four blocks, whose mark lies just past where that
      // search stopped, finds it all the same.
      {"a mark just past where the search for one stopped",
       cat({"R1", spare_block('x'), std::string(70 * 64 - 66, 'x'), "R1", spare_block('x'), spare_block('x'),
            spare_block('x'), spare_block('x'), "234567890 prg ABC_YY", kZero, "R1", kZero}),
       found, "Phone7_R1_prg ABC_YY"},
      {"name too long", long_pair(215, 39, "LL"), does_not_fit, ""},
      {"second string cut by the end", cat({kFirst, kZero, "R9Z00010"}), not_found, ""},
      {"ends with the second terminator", kPair, found, "Phone7_R9Z00010000_prg ABC_YY"},
      {"only the scan start's byte", "R", not_found, ""},
  };
  test::for_each_simd_set([&] {
    for (const Case& c : cases) {
      NameBuffer out;
      append_ascii(out, "stale");
      EXPECT_EQ(scan_revision_name(shared_content().with_tail(c.tail), out, c.lookup), c.outcome) << c.what;
      EXPECT_EQ(test::text(out), native(c.name)) << c.what;
    }
  });
}

TEST(RevisionName, NothingAtOrBeforeTheScanStart) {
  auto& bytes = shared_content().bytes();
  std::copy(kPair.begin(), kPair.end(), bytes.begin() + kRevisionScanStart - kPair.size());
  for (const std::size_t size : {std::size_t{0}, kRevisionScanStart - 1, kRevisionScanStart}) {
    NameBuffer out;
    EXPECT_EQ(scan_revision_name({bytes.data(), size}, out, table_lookup), RevisionOutcome::not_found) << size;
    EXPECT_TRUE(is_empty(out));
  }
}

// The model table is read only for a qualifying pair, so at most once.
int lookups = 0;
void counting_lookup(std::string_view region_code, std::span<char, kModelFieldSize> model) {
  ++lookups;
  table_lookup(region_code, model);
}

TEST(RevisionName, ReadsTheModelTableOnlyForTheWinningPair) {
  struct Case {
    const char* what;
    std::string tail;
    int lookups;
  };
  const Case cases[] = {
      {"two qualifying pairs", cat({kPair, kPair}), 1},
      {"near misses only", cat({"R9Z0001 prg ABC_YY", kZero, "R9Z0001", kZero, "RAZ00010000 prg A_YY", kZero}), 0},
      {"a region code too long to look up", cat({"R9Z00010000 prg ABC_XYZ", kZero, kSecond, kZero}), 0},
  };
  for (const Case& c : cases) {
    lookups = 0;
    NameBuffer out;
    scan_revision_name(shared_content().with_tail(c.tail), out, counting_lookup);
    EXPECT_EQ(lookups, c.lookups) << c.what;
  }
}

TEST(RevisionName, MatchesTheStepByStepScanOnGeneratedInput) {
  test::for_each_simd_set([&] {
    std::mt19937 random(20240611);
    std::size_t outcomes[3] = {0, 0, 0};
    for (int trial = 0; trial < 4000; ++trial) {
      const std::string tail = random_tail(random, RevisionContent::kTailRoom);
      const Content content = shared_content().with_tail(tail);
      const test::Reference expected = reference_scan(content, table_lookup);
      NameBuffer expected_name;
      ASSERT_TRUE(append_ansi(expected_name, test::bytes(expected.name)));
      NameBuffer out;
      const RevisionOutcome outcome = scan_revision_name(content, out, table_lookup);
      ASSERT_EQ(outcome, expected.outcome) << "trial " << trial;
      ASSERT_EQ(test::text(out), test::text(expected_name)) << "trial " << trial;
      ++outcomes[static_cast<int>(outcome)];
    }
    // The generator must reach every outcome often enough to mean something.
    EXPECT_GT(outcomes[static_cast<int>(RevisionOutcome::not_found)], 200u);
    EXPECT_GT(outcomes[static_cast<int>(RevisionOutcome::found)], 200u);
    EXPECT_GT(outcomes[static_cast<int>(RevisionOutcome::does_not_fit)], 10u);
  });
}

}  // namespace
}  // namespace firmname
