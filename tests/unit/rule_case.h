// One row of a package rule table: a content, whether the rule accepts it,
// and the name it writes. Shared by the tables of every package rule.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "fixtures/package_builder.h"
#include "test_text.h"

namespace firmname::test {

using Rule = bool (*)(Content, NativeView, NameBuffer&, Finding&);

struct RuleCase {
  const char* what;
  Rule rule;
  std::string content;
  bool accepted;
  std::string name;  // UTF-8; "" = the empty name (recognised, left alone)
  std::string source_path = "dir/pkg";
};

inline void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.what; }

// A rejecting rule leaves `out` alone; an accepting one replaces it.
inline void expect_rule_case(const RuleCase& c) {
  const auto data = bytes(c.content);
  NameBuffer out;
  append_ascii(out, "stale");
  Finding finding;
  const bool accepted = c.rule(content_of(data), native(c.source_path), out, finding);
  ASSERT_EQ(accepted, c.accepted) << c.what;
  EXPECT_EQ(text(out), native_from_utf8(accepted ? c.name : "stale")) << c.what;
}

// Package contents changed in one place, for building rows.
inline std::string with_u8(std::string package, std::size_t offset, std::uint8_t value) {
  fixtures::put_u8(package, offset, value);
  return package;
}
inline std::string with_u16(std::string package, std::size_t offset, std::uint16_t value) {
  fixtures::put_u16(package, offset, value);
  return package;
}
inline std::string with_u32(std::string package, std::size_t offset, std::uint32_t value) {
  fixtures::put_u32(package, offset, value);
  return package;
}
inline std::string with_text(std::string package, std::size_t offset, std::string_view text) {
  fixtures::put_bytes(package, offset, text);
  return package;
}
inline std::string cut(std::string package, std::size_t size) {
  package.resize(size);
  return package;
}

}  // namespace firmname::test
