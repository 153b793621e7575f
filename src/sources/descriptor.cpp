#include "sources/descriptor.h"

#include <array>
#include <cstring>
#include <string_view>

namespace firmname {

namespace {

// One descriptor element: its tags, and the text read for it. A field holds
// at most 31 bytes; a longer text does not count.
struct FieldTags {
  std::string_view opening;
  std::string_view closing;
};

constexpr std::size_t kFieldSize = 32;

enum Field : std::size_t { kRevision, kPhone, kLanguage, kNumber, kFieldCount };

// In the order they are tested at each position.
constexpr std::array<FieldTags, kFieldCount> kFieldTags = {{
    {"<content-revision>", "</content-revision>"},
    {"<phone-name>", "</phone-name>"},
    {"<language-variant-name>", "</language-variant-name>"},
    {"<content-number>", "</content-number>"},
}};

// The text length of an element whose opening tag ends at `text_start`: the
// closing tag must start within kFieldSize - 1 bytes with no 0 byte before
// it. A closing tag further away cannot count, so the search stops there:
// the cost per opening tag is bounded whatever follows. (No closing tag can
// start inside the opening tag: none of the opening tags holds a "<" after
// its first byte, so the first closing tag after the opening one is the
// first at or after `text_start`.)
std::optional<std::size_t> text_length(Content content, std::size_t text_start,
                                       std::string_view closing) {
  for (std::size_t n = 0; n < kFieldSize; ++n) {
    const auto byte = byte_at(content, text_start + n);
    if (!byte || *byte == 0) return std::nullopt;
    if (bytes_at(content, text_start + n, closing)) return n;
  }
  return std::nullopt;
}

struct FieldText {
  std::array<std::uint8_t, kFieldSize - 1> bytes{};
  std::size_t length = 0;
};

}  // namespace

void read_descriptor_name(Content content, NameBuffer& out) {
  clear(out);
  std::array<FieldText, kFieldCount> fields{};
  std::size_t found = 0;
  std::size_t i = 0;
  while (found < kFieldCount && i < content.size()) {
    // Every opening tag starts with "<": jump from one to the next.
    const void* next = std::memchr(content.data() + i, '<', content.size() - i);
    if (next == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - content.data());
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      if (fields[f].length != 0 || !bytes_at(content, i, kFieldTags[f].opening)) continue;
      const std::size_t text_start = i + kFieldTags[f].opening.size();
      const auto length = text_length(content, text_start, kFieldTags[f].closing);
      if (length && *length > 0) {
        std::memcpy(fields[f].bytes.data(), content.data() + text_start, *length);
        fields[f].length = *length;
        ++found;
      }
    }
    ++i;
  }
  if (found < kFieldCount) return;

  // phone_revision_number_language: at most 4 * 31 + 3 bytes.
  std::array<std::uint8_t, 4 * (kFieldSize - 1) + 3> name{};
  std::size_t length = 0;
  for (const Field f : {kPhone, kRevision, kNumber, kLanguage}) {
    if (length != 0) name[length++] = '_';
    std::memcpy(name.data() + length, fields[f].bytes.data(), fields[f].length);
    length += fields[f].length;
  }
  if (!append_ansi(out, {name.data(), length})) clear(out);
}

}  // namespace firmname
