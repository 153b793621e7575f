// The contents the benchmarks and bench/compare.sh run on: 64 MiB each but
// one typical image of 256 MiB; typical packages, and hostile inputs built to
// be as slow as they can for one scan: the byte it filters on at every
// position, candidates that pass every cheap test and fail the last, pairs
// that keep many starts pending. Generated, never stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fixtures/packages.h"

namespace firmname::bench {

using namespace std::string_literals;

inline constexpr std::size_t kFixtureSize = std::size_t{64} << 20;

inline const std::string kDescriptor =
    "<phone-name>K1</phone-name><content-revision>R1A</content-revision>"
    "<content-number>CXC1251234</content-number><language-variant-name>EU</language-variant-name>";

// Bytes that look like compiled code: random, the same on every run.
inline void fill_random(std::string& content, std::size_t from) {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (std::size_t i = from; i < content.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    content[i] = static_cast<char>(state >> 56);
  }
}

// `unit` repeated from `from` to the end (the last copy cut).
inline void fill_repeated(std::string& content, std::size_t from, std::string_view unit) {
  for (std::size_t i = from; i < content.size(); i += unit.size()) {
    const std::size_t n = std::min(unit.size(), content.size() - i);
    content.replace(i, n, unit.substr(0, n));
  }
}

// A package header followed by zeros, to the fixture size.
inline std::string fixture_sized(std::string package, std::size_t size = kFixtureSize) {
  package.resize(size, '\0');
  return package;
}

inline std::string image_b_header() { return fixture_sized(fixtures::image_b()); }

// A family B image of `size` bytes named by revision strings near its end.
inline std::string image_named_by_revision(std::size_t size) {
  std::string content = fixture_sized(fixtures::image_b(), size);
  fill_random(content, fixtures::kFamilyBHeaderSize);
  fixtures::put_bytes(content, size - 4096, "\0R9Z00010000 prg CXC_YY\0R9Z00010000\0"s);
  return content;
}

// An image whose body is `unit` repeated.
inline std::string image_of(std::string_view unit) {
  std::string content = image_b_header();
  fill_repeated(content, fixtures::kFamilyBHeaderSize, unit);
  return content;
}

// A family A timestamped package, zeros from its header on, whose
// timestamp search starts at kTimestampAFrom.
inline constexpr std::size_t kTimestampAFrom = 88;
inline std::string timestamped_a_fixture() {
  std::string content = fixture_sized(
      fixtures::timestamped_a({}, {fixtures::platform_code::kDB3150, 52, 0, fixtures::kTimestampAttributeA}));
  fixtures::put_u32(content, fixtures::field::kBodyOffsetA, kTimestampAFrom - 4);  // rounded up to 8
  return content;
}

// `timestamp` once for each of its bytes, that byte wrong: '0' for a
// literal byte, `literal` for a digit.
inline std::string each_byte_wrong(std::string_view timestamp, char literal) {
  std::string unit;
  for (std::size_t k = 0; k < timestamp.size(); ++k) {
    std::string wrong(timestamp);
    wrong[k] = wrong[k] >= '0' && wrong[k] <= '9' ? literal : '0';
    unit += wrong;
  }
  return unit;
}

struct Fixture {
  std::string_view name;
  std::string (*make)();
};

inline const std::array<Fixture, 32> kFixtures = {{
    // A family B image whose descriptor lies near its end: read all through.
    {"image_descriptor",
     [] {
       std::string content = image_b_header();
       fill_random(content, fixtures::kFamilyBHeaderSize);
       fixtures::put_bytes(content, kFixtureSize - 4096, kDescriptor);
       return content;
     }},
    // A family B image named by revision strings near its end.
    {"image_revision", [] { return image_named_by_revision(kFixtureSize); }},
    // The same at 256 MiB, where the revision strings are most of the file.
    {"image_revision_256m", [] { return image_named_by_revision(std::size_t{256} << 20); }},
    // A family B archive with its descriptor near the end.
    {"archive",
     [] {
       std::string content = fixture_sized(fixtures::archive_b());
       fill_random(content, fixtures::kFamilyBHeaderSize);
       fixtures::put_bytes(content, kFixtureSize - 4096, kDescriptor);
       return content;
     }},
    // A family B archive with its descriptor right after the header: the
    // rest of the file is never read.
    {"archive_early",
     [] {
       std::string content = fixture_sized(fixtures::archive_b());
       fill_random(content, fixtures::kFamilyBHeaderSize);
       fixtures::put_bytes(content, fixtures::kFamilyBHeaderSize, kDescriptor);
       return content;
     }},
    // Opening tags, densely, and never a closing tag.
    {"hostile_open_tags",
     [] { return image_of("<content-revision><phone-name><language-variant-name><content-number>"); }},
    // "<", the byte the descriptor reading filters on, at every byte.
    {"hostile_tag_start_everywhere", [] { return image_of("<"); }},
    // Tags that pass every test before the compare, which fails at the last
    // byte: a "<" with no other close after it, the byte that tells the
    // fields apart, and "<phone-name" closed by something else.
    {"hostile_tag_near_misses", [] { return image_of("<phone-nameX"); }},
    // A closing tag with an opening tag within reach, which misses in its
    // last byte: both compared at every pair.
    {"hostile_tag_pairs", [] { return image_of("<phone-namX>K</phone-name>"); }},
    // Pairs whose text holds a 0 byte: both tags match, the text does not.
    {"hostile_tag_pairs_zero", [] { return image_of("<phone-name>\0</phone-name>"s); }},
    // Closing tags, densely, with nothing to close.
    {"hostile_closing_tags", [] { return image_of("</phone-name>"); }},
    // Pairs whose opening tag matches and whose closing tag misses in its
    // last byte: both compared at every pair.
    {"hostile_tag_pairs_closing_miss", [] { return image_of("<phone-name>K</phone-namX>"); }},
    // Empty elements: both tags match, and the closing tag ends the text.
    {"hostile_empty_elements", [] { return image_of("<phone-name></phone-name>"); }},
    // Opening tags that match, densely, and a "</" in every block.
    {"hostile_open_tags_closed",
     [] { return image_of("<phone-name><phone-name><phone-name><phone-name></abcdefghijklmn"); }},
    // Pairs whose text holds a 0 after its first byte.
    {"hostile_tag_pairs_zero_later", [] { return image_of("<phone-name>K\0</phone-name>"s); }},
    // Pairs of two fields whose closing tags miss, interleaved.
    {"hostile_tag_pairs_fields",
     [] { return image_of("<phone-name>K</phone-namX><content-number>K</content-numbeX>"); }},
    // Runs of "<" before pairs whose opening tag misses.
    {"hostile_tag_pairs_open_runs", [] { return image_of("<<<<<<phone-namX>K</phone-name>"); }},
    // Past the scan start, "R" and a digit everywhere; each string long,
    // with the mark, and a second string that almost repeats the first.
    {"hostile_revision_candidates",
     [] {
       std::string unit = "R1234567890 prg ";
       for (int k = 0; k < 110; ++k) unit += "R1";
       unit += "_YY\0R1234567890 prg R1R1R1R1R1R2\0"s;
       return image_of(unit);
     }},
    // Candidates that each pass the mark and share their strings' ends with
    // the others before the same 0 bytes: a long second string that repeats
    // theirs and misses in its last byte, compared for each.
    {"hostile_revision_groups",
     [] {
       std::string unit;
       for (int k = 0; k < 25; ++k) unit += "R1a prgb";
       unit += '\0';
       for (int k = 0; k < 8; ++k) unit += "R1a prgb";
       unit += "X\0"s;
       return image_of(unit);
     }},
    // "R", a digit and FF, the byte spare blocks start with, everywhere:
    // none starts a spare block.
    {"hostile_revision_ff", [] { return image_of("R1\xFF"); }},
    // Candidates with a spare block among their first bytes, whose jumps
    // land on more candidates and spare blocks: no byte of the mark within
    // reach.
    {"hostile_revision_spare_chains", [] { return image_of("R1R1R1R1R1R1\xFF\xFF\0\xFF\xFF\xFF"s); }},
    // A row of candidates each followed by a spare block, then a row that
    // holds the mark where their jumps land and a 0 byte they reach: every
    // candidate walks both its strings.
    {"hostile_revision_spare_rows",
     [] {
       std::string unit;
       for (int k = 0; k < 8; ++k) unit += "R1\xFF\xFF\0\xFF\xFF\xFF"s;
       for (int k = 0; k < 7; ++k) unit += "XXX prgX";
       unit += "XXX\0R1XX"s;
       return image_of(unit);
     }},
    // Candidates before the same 0 bytes, as for groups, but the second
    // string differs from theirs early, where neither its last byte nor its
    // middle one tells: each candidate within reach is compared.
    {"hostile_revision_groups_early_miss",
     [] {
       std::string unit;
       for (int k = 0; k < 25; ++k) unit += "R1a prgb";
       unit += '\0';
       unit += "R1a prgbR1a prgbR1a Xrgb";
       for (int k = 0; k < 5; ++k) unit += "R1a prgb";
       unit += '\0';
       return image_of(unit);
     }},
    // As spare rows, with a short pair after them: every candidate's
    // lengths pass, and the mark where its jump lands misses by one byte.
    {"hostile_revision_spare_rows_short",
     [] {
       std::string unit;
       for (int k = 0; k < 8; ++k) unit += "R1\xFF\xFF\0\xFF\xFF\xFF"s;
       unit += "XXX Xrg" + std::string(49, 'X') + "\0R1XX\0XX"s;
       return image_of(unit);
     }},
    // Short pairs, one candidate each: every pair passes the mark and its
    // lengths, and the second string misses in its last byte.
    {"hostile_revision_short_pairs", [] { return image_of("R1xxxxxxxxx prgA\0R1xxxxxxxxx prgB\0"s); }},
    // ";" comment lines to the end, and no keyword.
    {"hostile_comment_lines",
     [] {
       std::string content(kFixtureSize, '\0');
       fill_repeated(content, 0, ";c\n");
       return content;
     }},
    // Same, with CR LF line ends.
    {"hostile_comment_lines_crlf",
     [] {
       std::string content(kFixtureSize, '\0');
       fill_repeated(content, 0, ";comment\r\n");
       return content;
     }},
    // A family B timestamped package: digits everywhere, and timestamps
    // "DDDDDD DDDD " that each miss by one byte.
    {"hostile_timestamp_b",
     [] {
       std::string content = fixture_sized(fixtures::timestamped_b());
       fill_repeated(content, fixtures::kFamilyBHeaderSize, "240611 1530x240611 153 0123456789012345 ");
       return content;
     }},
    // A family A timestamped package with "DDDD-DD-DD DD:DD" near-misses.
    {"hostile_timestamp_a",
     [] {
       std::string content = timestamped_a_fixture();
       fill_repeated(content, kTimestampAFrom, "2024-06-11 15-302024-06-1115:30 2024-06-11 15:3x0123456789");
       return content;
     }},
    // A family A timestamped package whose body is all digits.
    {"hostile_timestamp_a_digits",
     [] {
       std::string content = timestamped_a_fixture();
       fill_repeated(content, kTimestampAFrom, "0123456789");
       return content;
     }},
    // Family A: "DDDD-DD-DD DD:DD" with each of its 16 bytes wrong in turn,
    // a digit for a literal byte and a literal byte for a digit.
    {"hostile_timestamp_a_each_byte",
     [] {
       std::string content = timestamped_a_fixture();
       fill_repeated(content, kTimestampAFrom, each_byte_wrong("2024-06-11 15:30", '-'));
       return content;
     }},
    // Family B: "DDDDDD DDDD " with each of its 12 bytes wrong in turn.
    {"hostile_timestamp_b_each_byte",
     [] {
       std::string content = fixture_sized(fixtures::timestamped_b());
       fill_repeated(content, fixtures::kFamilyBHeaderSize, each_byte_wrong("240611 1530 ", ' '));
       return content;
     }},
}};

}  // namespace firmname::bench
