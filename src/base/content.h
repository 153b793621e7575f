// A loaded file's bytes and the bounds-checked reads every recogniser uses.
// No read ever reaches past the content's end: a field that would lie
// outside it reads as absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace firmname {

// At most 2^31 - 1 bytes: the driver loads nothing larger.
using Content = std::span<const std::uint8_t>;

inline std::optional<std::uint8_t> byte_at(Content content, std::size_t offset) {
  if (offset >= content.size()) return std::nullopt;
  return content[offset];
}

inline std::optional<std::uint16_t> u16le_at(Content content, std::size_t offset) {
  if (offset >= content.size() || content.size() - offset < 2) return std::nullopt;
  return static_cast<std::uint16_t>(content[offset] | content[offset + 1] << 8);
}

inline std::optional<std::uint32_t> u32le_at(Content content, std::size_t offset) {
  if (offset >= content.size() || content.size() - offset < 4) return std::nullopt;
  return static_cast<std::uint32_t>(content[offset]) | static_cast<std::uint32_t>(content[offset + 1]) << 8 |
         static_cast<std::uint32_t>(content[offset + 2]) << 16 | static_cast<std::uint32_t>(content[offset + 3]) << 24;
}

inline std::optional<std::int32_t> s32le_at(Content content, std::size_t offset) {
  const auto value = u32le_at(content, offset);
  if (!value) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

// True when all of `bytes` lie inside the content at `offset` and match.
inline bool bytes_at(Content content, std::size_t offset, std::string_view bytes) {
  if (offset > content.size() || content.size() - offset < bytes.size()) return false;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    if (content[offset + k] != static_cast<std::uint8_t>(bytes[k])) return false;
  }
  return true;
}

inline bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

}  // namespace firmname
