#include "sources/descriptor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "base/block_mask.h"

namespace firmname {

namespace {

using block_mask::kBlockSize;
using block_mask::Mask;

// One descriptor element's tags.
struct FieldTags {
  std::string_view opening;
  std::string_view closing;
};

enum Field : std::size_t { kRevision, kPhone, kLanguage, kNumber, kFieldCount };
static_assert(kFieldCount == kDescriptorFields);

constexpr std::array<FieldTags, kFieldCount> kFieldTags = {{
    {"<content-revision>", "</content-revision>"},
    {"<phone-name>", "</phone-name>"},
    {"<language-variant-name>", "</language-variant-name>"},
    {"<content-number>", "</content-number>"},
}};

// One pass over the "<" bytes decides every element, at a bounded cost per
// "<". An element's text starts right after its opening tag; it counts
// when the field's first closing tag after that starts within 31 bytes,
// more than 0 bytes on, with no 0 byte before it. (No closing tag can start
// inside an opening tag: none of them holds a "<" after its first byte.) An
// opening tag leaves its text start pending, and the field's next closing
// tag settles every pending start at once, since it is the first closing
// tag after each. A start stays pending only while a closing tag could
// still reach it, and a field's starts lie at least its opening tag's
// length apart, so a field has at most a few at a time.
constexpr std::size_t kShortestOpening = std::min({kFieldTags[0].opening.size(), kFieldTags[1].opening.size(),
                                                   kFieldTags[2].opening.size(), kFieldTags[3].opening.size()});
static_assert(kDescriptorTextMax / kShortestOpening + 2 <= DescriptorField{}.pending.size());

// Forgets the pending starts that no closing tag at `at` or later can reach.
void drop_unreachable(DescriptorField& field, std::size_t at) {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < field.pending_count; ++k) {
    if (at - field.pending[k] <= kDescriptorTextMax) field.pending[kept++] = field.pending[k];
  }
  field.pending_count = kept;
}

// The field's closing tag at `at` settles its pending starts: the first that
// gives a text of 1 to 31 bytes without a 0 is the element. True when found.
bool settle(Content content, DescriptorField& field, std::size_t at) {
  drop_unreachable(field, at);
  for (std::size_t k = 0; k < field.pending_count; ++k) {
    const std::size_t start = field.pending[k];
    const std::size_t length = at - start;
    if (length == 0 || std::memchr(content.data() + start, 0, length) != nullptr) continue;
    std::memcpy(field.text.data(), content.data() + start, length);
    field.length = length;
    break;
  }
  field.pending_count = 0;
  return field.length != 0;
}

// Every tag fits kTagRoom bytes, and a tag is compared as one block of that
// size against the tag padded with bytes that are not compared: the same
// steps for every tag, without a branch per byte.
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

static_assert(std::all_of(kFieldTags.begin(), kFieldTags.end(),
                          [](const FieldTags& tags) { return tags.closing.size() <= kTagRoom; }));

// Indexed by field (one more row, for no field, matches nothing: its first
// byte is compared and is not "<"), then by closing.
constexpr std::array<std::array<PaddedTag, 2>, kFieldCount + 1> kPaddedTags = [] {
  std::array<std::array<PaddedTag, 2>, kFieldCount + 1> tags{};
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    tags[f] = {padded(kFieldTags[f].opening), padded(kFieldTags[f].closing)};
  }
  tags[kFieldCount][0].compared[0] = 0xFF;
  tags[kFieldCount][1].compared[0] = 0xFF;
  return tags;
}();

bool tag_at(const std::uint8_t* bytes, const PaddedTag& tag) {
  std::uint8_t differ = 0;
  for (std::size_t k = 0; k < kTagRoom; ++k) differ |= (bytes[k] ^ tag.bytes[k]) & tag.compared[k];
  return differ == 0;
}

// The fields' names (the tags' bytes after "<" or "</") differ in their
// byte 8, so that byte tells which tag a "<" could start through a table,
// and only that tag is compared whole.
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

// A "<" can start a tag only if no other "<" follows within the shortest
// tag's length, so a block of 64 positions has at most a few to compare,
// however many "<" it holds.
constexpr std::size_t kShortestTag = kShortestOpening;

// Bytes read from a block's start: its 64 positions, a tag after the last,
// and the "<" bytes of the next block.
constexpr std::size_t kReach = 2 * kBlockSize;
static_assert(kReach >= kBlockSize - 1 + kTagRoom);

// The block of positions from `at`, whose bytes (kReach of them, padded past
// the content's end) start at `bytes`.
void search_block(DescriptorSearch& search, const std::uint8_t* bytes, std::size_t at) {
  const Mask opens = block_mask::equal(block_mask::load(bytes), '<') &
                     block_mask::lanes_below(search.content.size() - at);
  // Most blocks of most contents hold none.
  if (opens == 0) return;
  const Mask next_opens = block_mask::equal(block_mask::load(bytes + kBlockSize), '<');
  Mask candidates = opens & ~block_mask::any_ahead<1, kShortestTag - 1>(opens, next_opens);

  // Each field's tags while it is not found; the row matching nothing after.
  std::array<std::size_t, kFieldCount + 1> searched;
  for (std::size_t f = 0; f < kFieldCount; ++f) searched[f] = search.fields[f].length == 0 ? f : kFieldCount;
  searched[kFieldCount] = kFieldCount;

  for (; candidates != 0; candidates = block_mask::without_lowest(candidates)) {
    const std::size_t lane = block_mask::lowest_lane(candidates);
    const std::uint8_t* const tag = bytes + lane;
    const std::size_t closing = tag[1] == '/' ? 1 : 0;
    const std::size_t f = searched[kFieldByTellApartByte[tag[1 + closing + kTellApartAt]]];
    if (!tag_at(tag, kPaddedTags[f][closing])) continue;
    DescriptorField& field = search.fields[f];
    const std::size_t i = at + lane;
    if (closing == 0) {
      drop_unreachable(field, i);
      field.pending[field.pending_count++] = i + kFieldTags[f].opening.size();
    } else if (field.pending_count != 0 && settle(search.content, field, i)) {
      searched[f] = kFieldCount;
      if (++search.found == kFieldCount) return;
    }
  }
}

}  // namespace

DescriptorSearch start_descriptor_search(Content content) {
  DescriptorSearch search;
  search.content = content;
  return search;
}

bool continue_descriptor_search(DescriptorSearch& search, std::size_t end) {
  const Content content = search.content;
  const std::size_t stop = std::min(end, content.size());
  std::array<std::uint8_t, kReach> scratch;
  for (; search.found < kFieldCount && search.next < stop; search.next += kBlockSize) {
    search_block(search, block_mask::padded_copy(content, search.next, scratch, 0), search.next);
  }
  return search.found == kFieldCount;
}

void write_descriptor_name(const DescriptorSearch& search, NameBuffer& out) {
  clear(out);
  if (search.found < kFieldCount) return;
  // phone_revision_number_language: at most 4 * 31 + 3 bytes.
  std::array<std::uint8_t, kFieldCount * kDescriptorTextMax + kFieldCount - 1> name{};
  std::size_t length = 0;
  for (const Field f : {kPhone, kRevision, kNumber, kLanguage}) {
    if (length != 0) name[length++] = '_';
    const DescriptorField& field = search.fields[f];
    std::memcpy(name.data() + length, field.text.data(), field.length);
    length += field.length;
  }
  if (!append_ansi(out, {name.data(), length})) clear(out);
}

void read_descriptor_name(Content content, NameBuffer& out) {
  DescriptorSearch search = start_descriptor_search(content);
  continue_descriptor_search(search, content.size());
  write_descriptor_name(search, out);
}

}  // namespace firmname
