// The variant label every package name carries: the platform, CID and
// colour or variant marks, such as DB2010_CID29_RED.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace firmname {

// ASCII, at most 255 characters (the longest real label has well under 64).
struct VariantLabel {
  static constexpr std::size_t kMaxLength = 255;
  std::array<char, kMaxLength + 1> text{};
  std::size_t length = 0;

  std::string_view view() const { return {text.data(), length}; }
};

}  // namespace firmname
