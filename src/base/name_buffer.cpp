/*
 * Builds names by writing new units straight after the current text and then keeping or dropping
 * them. Each append first holds the text to the space left in the array, then `commit` applies the
 * UTF-16 limit and moves both lengths together. Two tests on the characters of a text stand beside
 * them.
 */
#include "base/name_buffer.h"

#include <algorithm>
#include <type_traits>

namespace firmname {

namespace {

// Commits `added` native units just written after the current text, if the
// whole still fits; otherwise the buffer keeps its old text.
bool commit(NameBuffer& name, std::size_t added) {
  const NativeView text(name.units.data() + name.length, added);
  const std::size_t wide = platform::wide_length(text);
  // Only the new part is measured and added to the running total: 250 units plus 10 makes 260,
  // over 259, so the terminator goes back over the first new unit and the lengths stay.
  if (name.wide_length + wide > NameBuffer::kMaxWideLength) {
    name.units[name.length] = 0;
    return false;
  }
  name.length += added;
  name.wide_length += wide;
  name.units[name.length] = 0;
  return true;
}

// One unit stays reserved, so `commit` can always write the terminator.
std::size_t room(const NameBuffer& name) { return name.units.size() - 1 - name.length; }

}  // namespace

void clear(NameBuffer& name) {
  name.length = 0;
  name.wide_length = 0;
  name.units[0] = 0;
}

bool append(NameBuffer& name, NativeView text) {
  if (text.size() > room(name)) return false;
  std::copy(text.begin(), text.end(), name.units.begin() + static_cast<std::ptrdiff_t>(name.length));
  return commit(name, text.size());
}

bool append(NameBuffer& name, const NameBuffer& text) { return append(name, text_of(text)); }

bool append_ascii(NameBuffer& name, std::string_view text) {
  if (text.size() > room(name)) return false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // Through unsigned char, so that a byte from 0x80 up isn't sign-extended into a wider unit.
    name.units[name.length + k] = static_cast<NativeChar>(static_cast<unsigned char>(text[k]));
  }
  return commit(name, text.size());
}

bool append_ansi(NameBuffer& name, std::span<const std::uint8_t> text) {
  const auto written =
      platform::convert_ansi_text(text, std::span<NativeChar>(name.units.data() + name.length, room(name)));
  if (!written) {
    // A failed conversion may already have written over the terminator.
    name.units[name.length] = 0;
    return false;
  }
  return commit(name, *written);
}

bool is_bare_file_name(NativeView text) {
  static constexpr std::string_view kRefused = "\\/:<>\"|?*";
  return std::none_of(text.begin(), text.end(), [](NativeChar unit) {
    const auto code = static_cast<std::make_unsigned_t<NativeChar>>(unit);
    // The range test comes before the narrowing cast: 0x13A would otherwise be cut to 0x3A, a
    // colon, and be refused.
    return (code >= 0x01 && code <= 0x1F) ||
           (code < 0x80 && kRefused.find(static_cast<char>(code)) != std::string_view::npos);
  });
}

bool ends_with_ascii_folded(NativeView text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const auto fold = [](std::uint32_t code) { return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code; };
  const NativeView tail = text.substr(text.size() - suffix.size());
  for (std::size_t k = 0; k < suffix.size(); ++k) {
    const auto unit = static_cast<std::make_unsigned_t<NativeChar>>(tail[k]);
    if (fold(unit) != fold(static_cast<unsigned char>(suffix[k]))) return false;
  }
  return true;
}

}  // namespace firmname
