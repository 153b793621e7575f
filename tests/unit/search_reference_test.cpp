// The fast searches against plain step-by-step references, on generated
// inputs dense in near-misses: the descriptor tags, the timestamp patterns
// and the comment lines before a script's keyword; in every instruction set
// the processor has.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "descriptor_reference.h"
#include "package/timestamp_rules.h"
#include "recognition/script.h"
#include "simd_sets.h"
#include "sources/descriptor.h"
#include "test_text.h"

namespace firmname {
namespace {

using test::native;

std::size_t pick(std::mt19937& random, std::size_t n) { return static_cast<std::size_t>(random() % n); }

// A text of `pieces` picks from `parts`.
std::string random_text(std::mt19937& random, const std::vector<std::string>& parts, std::size_t pieces) {
  std::string text;
  for (std::size_t k = 0; k < pieces; ++k) text += parts[pick(random, parts.size())];
  return text;
}

// --- Descriptor ---

TEST(SearchReference, DescriptorMatchesTheStepByStepReading) {
  std::vector<std::string> parts = {"x", "ab", std::string(1, '\0'), "<", "</", std::string(12, 'y'), "K7"};
  for (const auto& tag : test::kDescriptorTags) {
    parts.emplace_back(tag[0]);
    parts.emplace_back(tag[0]);
    parts.emplace_back(tag[1]);
    parts.emplace_back(tag[0].substr(0, 6));
    // Tags that miss only in their last byte.
    for (const std::string_view t : tag) parts.push_back(std::string(t.substr(0, t.size() - 1)) + "]");
    parts.push_back(std::string(tag[0]) + "K7" + std::string(tag[1]));
    parts.push_back(std::string(tag[0]) + std::string(31, 'z') + std::string(tag[1]));
    // An empty element, a text with a 0 byte, a near-miss opening tag
    // before a closing one: each must not count, and keeps the next
    // closing tag from ending the opening tag before it.
    parts.push_back(std::string(tag[0]) + std::string(tag[1]));
    parts.push_back(std::string(tag[0]) + std::string(1, '\0') + std::string(tag[1]));
    parts.push_back(std::string(tag[0].substr(0, tag[0].size() - 1)) + "]K7" + std::string(tag[1]));
    // Four opening tags in a row before a closing one: the first lies out
    // of its reach. A 0 byte late in a text, past the bytes that follow the
    // opening tag in a compare of 32.
    parts.push_back(std::string(tag[0]) + std::string(tag[0]) + std::string(tag[0]) + std::string(tag[0]) + "K7" +
                    std::string(tag[1]));
    parts.push_back(std::string(tag[0]) + std::string(22, 'z') + std::string(1, '\0') + "z" + std::string(tag[1]));
    // Closing tags that miss in their last byte after an opening tag, one
    // of them where its text starts, before the one that ends it.
    const std::string closing_miss = std::string(tag[1].substr(0, tag[1].size() - 1)) + "]";
    parts.push_back(std::string(tag[0]) + closing_miss + "K" + closing_miss + std::string(tag[1]));
  }
  parts.emplace_back("</</</</");
  parts.emplace_back(13, '<');
  test::for_each_simd_set([&] {
    std::mt19937 random(7);
    int named = 0;
    for (int trial = 0; trial < 20000; ++trial) {
      // Some long enough to cross many blocks of 64 positions.
      const std::string content =
          random_text(random, parts, pick(random, 10) == 0 ? 200 + pick(random, 300) : 5 + pick(random, 60));
      const std::vector<std::uint8_t> bytes = test::bytes(content);
      NameBuffer out;
      read_descriptor_name(test::content_of(bytes), out);
      const std::string expected = test::reference_descriptor(content);
      ASSERT_EQ(test::text(out), native(expected)) << "trial " << trial;
      named += expected.empty() ? 0 : 1;
      // The same in steps, as the image rule reads it.
      DescriptorSearch search = start_descriptor_search(test::content_of(bytes));
      const std::size_t step = 1 + pick(random, 200);
      for (std::size_t end = step; !continue_descriptor_search(search, end) && end < bytes.size();) end += step;
      write_descriptor_name(search, out);
      ASSERT_EQ(test::text(out), native(expected)) << "trial " << trial << " in steps of " << step;
    }
    EXPECT_GT(named, 1000);  // the generator reaches names often enough
  });
}

// --- Timestamps ---

std::optional<std::size_t> reference_timestamp(std::string_view content, std::uint32_t start,
                                               std::string_view pattern) {
  for (std::uint64_t p = start; p + 12 < content.size(); ++p) {
    if (content.size() - p < pattern.size()) return std::nullopt;
    bool match = true;
    for (std::size_t k = 0; match && k < pattern.size(); ++k) {
      const char byte = content[p + k];
      match = pattern[k] == '#' ? byte >= '0' && byte <= '9' : byte == pattern[k];
    }
    if (match) return static_cast<std::size_t>(p);
  }
  return std::nullopt;
}

TEST(SearchReference, TimestampSearchesMatchTheStepByStepSearch) {
  std::vector<std::string> parts = {"0", "12", "123456", "1234", " ", "-", ":", "x", "240611 1530 ", "2024-06-11 15:30",
                                    "2024-06-11 15", "240611 153", "99",
                                    // Near misses, as dense as they come.
                                    "240611 1530x", "2024-06-11 15-30", "2024-06-1115:30", "0123456789",
                                    std::string(70, '7'), "--  ::"};
  // Each timestamp with one byte wrong, a digit for a literal byte and a
  // literal byte for a digit, at each of its positions.
  for (const std::string_view timestamp : {"240611 1530 ", "2024-06-11 15:30"}) {
    for (std::size_t k = 0; k < timestamp.size(); ++k) {
      std::string wrong(timestamp);
      wrong[k] = wrong[k] >= '0' && wrong[k] <= '9' ? "- :"[k % 3] : '5';
      parts.push_back(wrong);
    }
  }
  test::for_each_simd_set([&] {
    std::mt19937 random(11);
    int found[2] = {0, 0};
    for (int trial = 0; trial < 20000; ++trial) {
      // Long enough for whole blocks of positions, short enough for edges.
      const std::string content =
          random_text(random, parts, pick(random, 3) == 0 ? pick(random, 8) : 20 + pick(random, 120));
      const auto start =
          static_cast<std::uint32_t>(pick(random, 4) == 0 ? 0xFFFFFFF0u + pick(random, 16) : pick(random, 40));
      // A buffer of the content's size: a read past its end is one past the allocation.
      const std::vector<std::uint8_t> buffer = test::bytes(content);
      const Content bytes = test::content_of(buffer);
      const auto b = reference_timestamp(content, start, "###### #### ");
      const auto a = reference_timestamp(content, start, "####-##-## ##:##");
      ASSERT_EQ(find_timestamp_b(bytes, start), b) << "trial " << trial << ": " << content;
      ASSERT_EQ(find_timestamp_a(bytes, start), a) << "trial " << trial << ": " << content;
      found[0] += b ? 1 : 0;
      found[1] += a ? 1 : 0;
    }
    EXPECT_GT(found[0], 1000);
    EXPECT_GT(found[1], 1000);
  });
}

// --- Comment lines before a script's keyword ---

bool reference_script(std::string_view content) {
  std::size_t i = 0;
  while (i < content.size() && content[i] == ';') {
    while (i < content.size() && content[i] != '\r' && content[i] != '\n') ++i;
    while (i < content.size() && (content[i] == '\r' || content[i] == '\n')) ++i;
  }
  return content.substr(i).starts_with("begin;") && content.size() - i > 6;
}

TEST(SearchReference, CommentLinesMatchTheStepByStepSkip) {
  const std::vector<std::string> parts = {";", ";c", "\r", "\n", "\r\n", "x", "begin;", "begin;x", " ", ";;"};
  test::for_each_simd_set([&] {
    std::mt19937 random(13);
    int scripts = 0;
    for (int trial = 0; trial < 20000; ++trial) {
      const std::string content =
          random_text(random, parts, pick(random, 4) == 0 ? pick(random, 4) : 5 + pick(random, 100));
      NameBuffer out;
      Finding finding;
      const bool expected = reference_script(content);
      ASSERT_EQ(detect_script(test::content_of(test::bytes(content)), native("dir/f"), out, finding), expected)
          << "trial " << trial;
      scripts += expected ? 1 : 0;
    }
    EXPECT_GT(scripts, 1000);
  });
}

}  // namespace
}  // namespace firmname
