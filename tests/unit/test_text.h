// Small helpers for tests that build contents and native texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/content.h"
#include "base/name_buffer.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace firmname::test {

// ASCII (or, on POSIX, UTF-8) text as native text.
inline platform::NativeString native(std::string_view text) { return platform::NativeString(text.begin(), text.end()); }

// UTF-8 text as native text: unchanged where native text is UTF-8,
// converted to UTF-16 where it is wide.
inline platform::NativeString native_from_utf8(std::u8string_view text) { return std::filesystem::path(text).native(); }
inline platform::NativeString native_from_utf8(std::string_view text) {
  return native_from_utf8(std::u8string(text.begin(), text.end()));
}

// A path as the place of a file, as a command-line argument is one.
inline platform::Place at(const std::filesystem::path& path) { return {nullptr, path.native()}; }

// A folder as a walk that starts at it holds it.
inline platform::FolderRef walked_folder(const std::filesystem::path& path) {
  const auto status = platform::status_of(path.c_str());
  return std::make_shared<const platform::FolderTrail>(platform::FolderTrail{
      nullptr, path.native(), path.native(), status ? status->identity : platform::FileIdentity{}});
}

inline std::vector<std::uint8_t> bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline Content content_of(const std::vector<std::uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

inline platform::NativeString text(const NameBuffer& name) { return platform::NativeString(text_of(name)); }

}  // namespace firmname::test
