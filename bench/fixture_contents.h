// The contents the benchmarks and bench/compare.sh run on: 64 MiB each,
// typical packages and inputs built to be as slow as they can for one
// recogniser. Generated, never stored.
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
    "<phone-name>K750</phone-name><content-revision>R1A</content-revision>"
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
inline std::string fixture_sized(std::string package) {
  package.resize(kFixtureSize, '\0');
  return package;
}

inline std::string image_b_header() { return fixture_sized(fixtures::image_b()); }

struct Fixture {
  std::string_view name;
  std::string (*make)();
};

inline const std::array<Fixture, 9> kFixtures = {{
    // A family B image whose descriptor lies near its end: read all through.
    {"image_descriptor",
     [] {
       std::string content = image_b_header();
       fill_random(content, fixtures::kFamilyBHeaderSize);
       fixtures::put_bytes(content, kFixtureSize - 4096, kDescriptor);
       return content;
     }},
    // A family B image named by revision strings near its end.
    {"image_revision",
     [] {
       std::string content = image_b_header();
       fill_random(content, fixtures::kFamilyBHeaderSize);
       fixtures::put_bytes(content, kFixtureSize - 4096, "\0R9Z00010000 prg CXC_YY\0R9Z00010000\0"s);
       return content;
     }},
    // A family B archive with its descriptor near the end.
    {"archive",
     [] {
       std::string content = fixture_sized(fixtures::archive_b());
       fill_random(content, fixtures::kFamilyBHeaderSize);
       fixtures::put_bytes(content, kFixtureSize - 4096, kDescriptor);
       return content;
     }},
    // Opening tags, densely, and never a closing tag.
    {"hostile_open_tags",
     [] {
       std::string content = image_b_header();
       fill_repeated(content, fixtures::kFamilyBHeaderSize,
                     "<content-revision><phone-name><language-variant-name><content-number>");
       return content;
     }},
    // Past the scan start, "R" and a digit everywhere; each string long,
    // with the mark, and a second string that almost repeats the first.
    {"hostile_revision_candidates",
     [] {
       std::string content = image_b_header();
       std::string unit = "R1234567890 prg ";
       for (int k = 0; k < 110; ++k) unit += "R1";
       unit += "_YY\0R1234567890 prg R1R1R1R1R1R2\0"s;
       fill_repeated(content, fixtures::kFamilyBHeaderSize, unit);
       return content;
     }},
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
       std::string content = fixture_sized(
           fixtures::timestamped_a({}, {fixtures::platform_code::kDB3150, 52, 0, fixtures::kTimestampAttributeA}));
       fixtures::put_u32(content, fixtures::field::kBodyOffsetA, 84);
       fill_repeated(content, 88, "2024-06-11 15-302024-06-1115:30 2024-06-11 15:3x0123456789");
       return content;
     }},
}};

}  // namespace firmname::bench
