// The descriptor and the revision strings searched in parts must find what
// one walk from the start finds, whatever order the parts run in and
// wherever the elements and the strings lie against the parts' bounds.
#include "sources/name_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/processor_budget.h"
#include "part_runners.h"
#include "revision_reference.h"
#include "simd_sets.h"
#include "test_text.h"

namespace firmname {
namespace {

using namespace std::string_literals;

constexpr std::size_t kPart = kNameSearchPart;
// Forty whole parts, so the bounds used below are multiples of kPart from 1 to 39.
constexpr std::size_t kContentSize = 40 * kPart;  // parts past the revision scan start too
// Stops the build if the scan start moves so far out that no more than four parts' worth of bytes
// lie past it, as the revision cases place their strings there.
static_assert(kContentSize > kRevisionScanStart + 4 * kPart);

// For "phone-name" and "K1" this gives "<phone-name>K1</phone-name>". The text goes in by its
// length, so a 0 byte inside it is kept.
std::string element(std::string_view tag, std::string_view text) {
  return "<"s.append(tag).append(">").append(text).append("</").append(tag).append(">");
}
const std::string kPhone = element("phone-name", "K1");
const std::string kRevision = element("content-revision", "R1A");
const std::string kNumber = element("content-number", "42");
const std::string kLanguage = element("language-variant-name", "EN");
const std::string kDescriptor = kPhone + kRevision + kNumber + kLanguage;
// One number twice, each time ended by a 0 byte. The s suffix keeps both zeros; a plain literal
// turned into a string would end at the first.
const std::string kPair = "R9Z00010000 prg ABC_YY\0R9Z00010000\0"s;

// The parts on threads, with processors to lend.
void on_threads(std::size_t count, std::size_t most_helpers, PartTask task) {
  // The total is shared by the whole process, so it is raised for this run alone and set back to 0
  // after it, leaving later tests nothing to borrow.
  processor_budget::set_total(most_helpers + 1);
  run_parts(count, most_helpers, task);
  processor_budget::set_total(0);
}

struct Names {
  platform::NativeString descriptor;
  RevisionOutcome revision_outcome;
  platform::NativeString revision;
  // Compares the outcome as well as both names, so an empty name with the wrong outcome still
  // counts as a difference.
  bool operator==(const Names&) const = default;
};

// GoogleTest finds this by its name and argument type, and prints both names readably when a
// comparison fails.
void PrintTo(const Names& names, std::ostream* out) {
  *out << "{" << testing::PrintToString(names.descriptor) << ", " << static_cast<int>(names.revision_outcome) << ", "
       << testing::PrintToString(names.revision) << "}";
}

Names names_of(const NameSearch& search) {
  Names names;
  NameBuffer out;
  write_descriptor_name(search.descriptor, out);
  // Copied out at once, because the revision name is written to the same buffer next.
  names.descriptor = test::text(out);
  names.revision_outcome = write_revision_name(search.revision, out, test::empty_lookup);
  names.revision = test::text(out);
  return names;
}

// What one walk from the start finds.
Names walked_names(Content content) {
  Names names;
  NameBuffer out;
  read_descriptor_name(content, out);
  names.descriptor = test::text(out);
  // Run even when the descriptor is complete, so a walk can report both names; the search in parts
  // need not, which is why the comparison below is conditional.
  names.revision_outcome = scan_revision_name(content, out, test::empty_lookup);
  names.revision = test::text(out);
  return names;
}

// The revision strings count only where the descriptor is missing: once it
// is complete, the rest is not searched.
Names expect_as_walked(Content content, const std::string& what) {
  const Names walked = walked_names(content);
  // Parts run forwards, backwards and at once on threads, so a result that depended on which part
  // ended first would differ from the walk in one of them.
  for (const PartRunner run : {test::in_order, test::last_first, on_threads}) {
    const Names parted = names_of(search_names(content, true, run));
    EXPECT_EQ(parted.descriptor, walked.descriptor) << what;
    if (walked.descriptor.empty()) {
      EXPECT_EQ(parted.revision_outcome, walked.revision_outcome) << what;
      EXPECT_EQ(parted.revision, walked.revision) << what;
    }
    // With the revision search turned off, the descriptor must come out the same and the outcome
    // must stay not_found, even where the content holds a pair.
    const Names descriptor_only = names_of(search_names(content, false, run));
    EXPECT_EQ(descriptor_only.descriptor, walked.descriptor) << what;
    EXPECT_EQ(descriptor_only.revision_outcome, RevisionOutcome::not_found) << what;
  }
  return walked;
}

struct Placed {
  std::size_t at;
  std::string bytes;
};

TEST(NameSearch, PartsFindWhatOneWalkFinds) {
  const std::size_t in_tail = kRevisionScanStart + kPart;  // past the scan start, in a part of its own
  // The first part bound after in_tail: if in_tail lay 5.5 parts in, this would be 6 parts, and
  // from exactly 6 it would be 7.
  const std::size_t tail_bound = (in_tail / kPart + 1) * kPart;
  struct Case {
    const char* what;
    std::vector<Placed> placed;
    Names expected;  // checked besides the walk, so that the cases hold what they say
  };
  const platform::NativeString kK1Name = test::native("K1_R1A_42_EN");
  // What the pair gives by itself: the elements of an incomplete descriptor do not enter it, as
  // the case with three elements shows.
  const platform::NativeString kPairName = test::native("UNK_YY_R9Z00010000_prg ABC_YY");
  // Offsets are chosen against the bounds. The 0 in "K\0" is the last byte before bound 3, since
  // the opening tag takes 12 of the 14 bytes; the pair at tail_bound - 12 is split just after its
  // first number and space; and the descriptor at kPart - 5 starts in the first part, so it comes
  // before K3.
  const std::vector<Case> cases = {
      {"elements in four parts, two across bounds",
       {{100, kPhone}, {5 * kPart - 10, kRevision}, {7 * kPart + 3, kNumber}, {20 * kPart - 30, kLanguage}},
       {kK1Name, RevisionOutcome::not_found, {}}},
      {"an earlier element beats a later complete descriptor",
       {{kPart + 10, element("phone-name", "K2")}, {3 * kPart + 64, kDescriptor}},
       {test::native("K2_R1A_42_EN"), RevisionOutcome::not_found, {}}},
      {"a complete descriptor beats the elements of later parts",
       {{kPart - 5, kDescriptor}, {2 * kPart, element("phone-name", "K3")}},
       {kK1Name, RevisionOutcome::not_found, {}}},
      {"an element too long across a bound, then one that counts",
       {{2 * kPart - 20, element("phone-name", std::string(32, 'x'))},
        {6 * kPart, element("phone-name", "K4")},
        {6 * kPart + 100, kRevision + kNumber + kLanguage}},
       {test::native("K4_R1A_42_EN"), RevisionOutcome::not_found, {}}},
      {"an element whose text holds a 0, then one that counts",
       {{3 * kPart - 14, element("phone-name", "K\0"s)}, {9 * kPart, kDescriptor}},
       {kK1Name, RevisionOutcome::not_found, {}}},
      {"three elements, and revision strings across a bound",
       {{100, kPhone + kRevision + kNumber}, {tail_bound - 12, kPair}},
       {{}, RevisionOutcome::found, kPairName}},
      {"the first of two pairs, in the first row of its part",
       {{tail_bound + kPart + 41, kPair}, {tail_bound + 3 * kPart, "R9Z00010001 prg X_ZZ\0R9Z00010001\0"s}},
       {{}, RevisionOutcome::found, kPairName}},
      {"a pair before the scan start, in a part that reaches past it",
       {{kRevisionScanStart - 64, kPair}},
       {{}, RevisionOutcome::not_found, {}}},
      {"a descriptor beats revision strings before it",
       {{in_tail, kPair}, {in_tail + 3 * kPart, kDescriptor}},
       {kK1Name, RevisionOutcome::found, kPairName}},
  };
  // In every set: the parts, on threads too, run the chosen set's instances.
  test::for_each_simd_set([&] {
    // Zeroed once for each set. Every case wipes just the bytes it placed, so the next starts from
    // zeros without refilling all forty parts; anything left behind would be found by later cases.
    std::vector<std::uint8_t> bytes(kContentSize, 0);
    for (const Case& c : cases) {
      for (const Placed& placed : c.placed) {
        std::copy(placed.bytes.begin(), placed.bytes.end(), bytes.begin() + placed.at);
      }
      const Content content{bytes.data(), bytes.size()};
      EXPECT_EQ(walked_names(content), c.expected) << c.what;
      expect_as_walked(content, c.what);
      for (const Placed& placed : c.placed) std::fill_n(bytes.begin() + placed.at, placed.bytes.size(), 0);
    }
  });
}

// Elements, pairs and pieces of them strewn about the parts' bounds.
TEST(NameSearch, PartsFindWhatOneWalkFindsAboutRandomBounds) {
  // Besides whole elements there are near misses: texts of 31 and 32 characters, tags without
  // their partner, and a pair whose second number differs in one character.
  const std::vector<std::string> pieces = {kPhone,
                                           kRevision,
                                           kNumber,
                                           kLanguage,
                                           element("phone-name", std::string(31, 'p')),
                                           element("content-number", std::string(32, 'n')),
                                           "<phone-name>",
                                           "</content-revision>",
                                           kPair,
                                           "R1234567890 prg Q_YY\0R1234567890\0"s,
                                           "R1234567890 prg Q_YY\0R12345678X0\0"s,
                                           "\xFF\xFF\0\xFF\xFF\xFF"s};
  // A fixed seed, so a failing trial fails again with the same bytes.
  std::mt19937 random(20261220);
  std::vector<std::uint8_t> bytes(kContentSize, 0);
  const std::size_t parts = kContentSize / kPart;
  int descriptors = 0;
  int pairs = 0;
  for (int trial = 0; trial < 16; ++trial) {
    std::fill(bytes.begin(), bytes.end(), 0);
    for (int k = 0; k < 16; ++k) {
      const std::string& piece = pieces[random() % pieces.size()];
      const std::size_t bound = (1 + random() % (parts - 1)) * kPart;
      // From 80 bytes before the bound to 79 after it, so pieces cross it, touch it or just miss
      // it. They may also overwrite each other, which leaves broken ones.
      const std::size_t at = bound - 80 + random() % 160;
      std::copy(piece.begin(), piece.end(), bytes.begin() + at);
    }
    // Cuts off up to kPart - 1 bytes, so the last part is usually short but never empty, and the
    // end may split a piece.
    const Names walked =
        expect_as_walked({bytes.data(), bytes.size() - random() % kPart}, "trial " + std::to_string(trial));
    descriptors += !walked.descriptor.empty();
    // Counted only without a descriptor, as the revision is compared in no other trial.
    pairs += walked.descriptor.empty() && walked.revision_outcome == RevisionOutcome::found;
  }
  // Both kinds of name among the trials.
  EXPECT_GT(descriptors, 0);
  EXPECT_GT(pairs, 0);
}

}  // namespace
}  // namespace firmname
