// Text as the system holds it: paths and names in native units, content
// text in the ANSI code page, and the UTF-8 that output takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace firmname::platform {

// Paths and names in the system's own encoding: UTF-16 on Windows, bytes
// (usually UTF-8) on POSIX.
#ifdef _WIN32
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif
using NativeView = std::basic_string_view<NativeChar>;
using NativeString = std::basic_string<NativeChar>;

// Names are limited in UTF-16 units, as on Windows, so that one file gets
// the same outcome everywhere. This is how many native units one UTF-16
// unit can take at most (UTF-8 needs three for a character of the BMP).
#ifdef _WIN32
inline constexpr std::size_t kMaxNativeUnitsPerWideUnit = 1;
#else
inline constexpr std::size_t kMaxNativeUnitsPerWideUnit = 3;
#endif

// The system's own way to ask a program for help, besides -h and --help:
// "/?" on Windows, none elsewhere (where "/?" is a path).
#ifdef _WIN32
inline constexpr std::string_view kNativeHelpSwitch = "/?";
#else
inline constexpr std::string_view kNativeHelpSwitch = {};
#endif

// The length of native text in UTF-16 units. On POSIX a byte that is not
// part of a valid UTF-8 sequence counts as one unit.
std::size_t wide_length(NativeView text);

// Native text as UTF-8 for output: on POSIX the bytes as they are (UTF-8 by
// convention, not checked); on Windows UTF-16 encoded as UTF-8, where an
// unpaired surrogate is encoded like any other code, so nothing is lost.
std::string native_to_utf8(NativeView text);

// The way back from native_to_utf8, for names read from a file: on POSIX the
// bytes as they are; on Windows UTF-8 (an unpaired surrogate as
// native_to_utf8 encodes it) as UTF-16. Nothing when the text holds a NUL,
// which no name can, or on Windows a byte that starts no such sequence.
std::optional<NativeString> utf8_to_native(std::string_view utf8);

// Converts 8-bit content text in the ANSI code page (Windows-1252 where the
// system has none) into native text, writing at most out.size() units.
// Returns the number of units written, or nothing if the text does not fit.
std::optional<std::size_t> convert_ansi_text(std::span<const std::uint8_t> text, std::span<NativeChar> out);

}  // namespace firmname::platform
