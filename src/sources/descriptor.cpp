#include "sources/descriptor.h"

#include <algorithm>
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

// An element's text starts right after its opening tag; it counts when the
// field's first closing tag after that starts within kFieldSize - 1 bytes,
// more than 0 bytes on, with no 0 byte before it. (No closing tag can start
// inside an opening tag: none of them holds a "<" after its first byte.)
//
// One pass over the "<" bytes decides every element: an opening tag leaves
// its text start pending, and the field's next closing tag settles every
// pending start at once, since it is the first closing tag after each. A
// start stays pending only while a closing tag could still reach it, and
// a field's starts lie at least its opening tag's length apart, so a field
// has at most a few at a time: the cost per "<" is bounded whatever follows.
constexpr std::size_t kShortestOpening = std::min({kFieldTags[0].opening.size(), kFieldTags[1].opening.size(),
                                                   kFieldTags[2].opening.size(), kFieldTags[3].opening.size()});
// Those still reachable when an opening tag comes, and its own.
constexpr std::size_t kMaxPending = (kFieldSize - 1) / kShortestOpening + 2;

struct FieldText {
  std::array<std::uint8_t, kFieldSize - 1> bytes{};
  std::size_t length = 0;
};

struct FieldState {
  FieldText text;
  std::array<std::size_t, kMaxPending> pending{};  // text starts, ascending
  std::size_t pending_count = 0;
};

// Forgets the pending starts that no closing tag at `at` or later can reach.
void drop_unreachable(FieldState& field, std::size_t at) {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < field.pending_count; ++k) {
    if (at - field.pending[k] < kFieldSize) field.pending[kept++] = field.pending[k];
  }
  field.pending_count = kept;
}

// The field's closing tag at `at` settles its pending starts: the first that
// gives a text of 1 to 31 bytes without a 0 is the element. True when found.
bool settle(Content content, FieldState& field, std::size_t at) {
  drop_unreachable(field, at);
  for (std::size_t k = 0; k < field.pending_count; ++k) {
    const std::size_t start = field.pending[k];
    const std::size_t length = at - start;
    if (length == 0 || std::memchr(content.data() + start, 0, length) != nullptr) continue;
    std::memcpy(field.text.bytes.data(), content.data() + start, length);
    field.text.length = length;
    break;
  }
  field.pending_count = 0;
  return field.text.length != 0;
}

// Every tag fits kTagRoom bytes. Where that many remain, a tag is compared
// as one block of that size against the tag padded with bytes that are not
// compared: the same steps for every tag, without a branch per byte (the
// tags that come are mostly there in full, and of different lengths).
constexpr std::size_t kTagRoom = 32;

struct PaddedTag {
  std::array<std::uint8_t, kTagRoom> bytes{};
  std::array<std::uint8_t, kTagRoom> compared{};  // 0xFF for the tag's bytes
};

constexpr PaddedTag padded(std::string_view tag) {
  PaddedTag padded_tag;
  for (std::size_t k = 0; k < tag.size(); ++k) {
    padded_tag.bytes[k] = static_cast<std::uint8_t>(tag[k]);
    padded_tag.compared[k] = 0xFF;
  }
  return padded_tag;
}

struct FieldPaddedTags {
  PaddedTag opening;
  PaddedTag closing;
};

constexpr std::array<FieldPaddedTags, kFieldCount> kPaddedTags = [] {
  std::array<FieldPaddedTags, kFieldCount> tags{};
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    tags[f] = {padded(kFieldTags[f].opening), padded(kFieldTags[f].closing)};
  }
  return tags;
}();

static_assert(std::all_of(kFieldTags.begin(), kFieldTags.end(),
                          [](const FieldTags& tags) { return tags.closing.size() <= kTagRoom; }));

bool tag_at(Content content, std::size_t at, std::string_view tag, const PaddedTag& padded_tag) {
  if (at > content.size() || content.size() - at < kTagRoom) return bytes_at(content, at, tag);
  const std::uint8_t* const bytes = content.data() + at;
  std::uint8_t differ = 0;
  for (std::size_t k = 0; k < kTagRoom; ++k) differ |= (bytes[k] ^ padded_tag.bytes[k]) & padded_tag.compared[k];
  return differ == 0;
}

// The fields' names (the tags' bytes after "<" or "</") differ in their
// byte 8, so that byte tells which tag a "<" could start through a table,
// without a branch, and only that tag is compared whole.
constexpr std::size_t kTellApartAt = 8;
constexpr std::array<std::uint8_t, 256> kFieldByTellApartByte = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kFieldCount);
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    table[static_cast<std::uint8_t>(kFieldTags[f].opening[1 + kTellApartAt])] = static_cast<std::uint8_t>(f);
  }
  return table;
}();
static_assert(
    [] {
      for (std::size_t f = 0; f < kFieldCount; ++f) {
        if (kFieldByTellApartByte[static_cast<std::uint8_t>(kFieldTags[f].opening[1 + kTellApartAt])] != f) {
          return false;
        }
      }
      return true;
    }(),
    "every field has its own byte 8");

// The only field whose tag could have its name at `name_at`, or kFieldCount.
std::size_t field_named_at(Content content, std::size_t name_at) {
  const auto told_apart = byte_at(content, name_at + kTellApartAt);
  return told_apart ? kFieldByTellApartByte[*told_apart] : std::size_t{kFieldCount};
}

}  // namespace

void read_descriptor_name(Content content, NameBuffer& out) {
  clear(out);
  std::array<FieldState, kFieldCount> states{};
  std::size_t found = 0;
  std::size_t i = 0;
  while (found < kFieldCount && i < content.size()) {
    // Every tag starts with "<": jump from one to the next.
    const void* next = std::memchr(content.data() + i, '<', content.size() - i);
    if (next == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - content.data());
    const bool closing = byte_at(content, i + 1) == '/';
    const std::size_t f = field_named_at(content, i + (closing ? 2 : 1));
    if (f != kFieldCount && states[f].text.length == 0) {
      FieldState& field = states[f];
      if (closing) {
        if (field.pending_count != 0 && tag_at(content, i, kFieldTags[f].closing, kPaddedTags[f].closing) &&
            settle(content, field, i)) {
          ++found;
        }
      } else if (tag_at(content, i, kFieldTags[f].opening, kPaddedTags[f].opening)) {
        drop_unreachable(field, i);
        field.pending[field.pending_count++] = i + kFieldTags[f].opening.size();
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
    const FieldText& text = states[f].text;
    std::memcpy(name.data() + length, text.bytes.data(), text.length);
    length += text.length;
  }
  if (!append_ansi(out, {name.data(), length})) clear(out);
}

}  // namespace firmname
