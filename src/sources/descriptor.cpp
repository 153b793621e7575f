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

// Each element is found from its field's closing tags alone, so only the
// blocks of 64 positions that hold a "</" are looked at closely. An
// element's text starts right after its opening tag and counts when the
// field's first closing tag after that opening tag starts 1 to 31 bytes on,
// with no 0 byte before it. So the opening tags a closing tag can end start
// after the field's previous closing tag, and 0 to 31 bytes plus the opening
// tag's length before this one; the earliest of those with a text of 1 to
// 31 bytes and no 0 is the element. Opening tags with no closing tag within
// reach are never compared, and a closing tag with no "<" within reach
// before it is not compared either: no other closing tag can lie between it
// and an opening tag within its reach, or that closing tag would have
// reached the opening tag first and been compared (and tags never overlap:
// none holds a "<" after its first byte).
constexpr std::size_t kLongestOpening = std::max({kFieldTags[0].opening.size(), kFieldTags[1].opening.size(),
                                                  kFieldTags[2].opening.size(), kFieldTags[3].opening.size()});
constexpr std::size_t kShortestOpening = std::min({kFieldTags[0].opening.size(), kFieldTags[1].opening.size(),
                                                   kFieldTags[2].opening.size(), kFieldTags[3].opening.size()});
// The opening tags a closing tag can end lie within one block before it.
static_assert(kLongestOpening + kDescriptorTextMax < kBlockSize);

// A tag is compared as one piece against the tag padded with bytes that
// are not compared: the same steps for every tag, without a branch per
// byte.
constexpr std::size_t kTagRoom = 32;

struct PaddedTag {
  std::array<std::uint8_t, kTagRoom> bytes{};
  std::uint32_t compared = 0;  // the tag's bytes
};

constexpr PaddedTag padded(std::string_view tag) {
  PaddedTag padded_tag;
  std::copy(tag.begin(), tag.end(), padded_tag.bytes.begin());
  padded_tag.compared = static_cast<std::uint32_t>(block_mask::lanes_below(tag.size()));
  return padded_tag;
}

static_assert(std::all_of(kFieldTags.begin(), kFieldTags.end(),
                          [](const FieldTags& tags) { return tags.closing.size() <= kTagRoom; }));

// Indexed by field, then by closing.
constexpr std::array<std::array<PaddedTag, 2>, kFieldCount> kPaddedTags = [] {
  std::array<std::array<PaddedTag, 2>, kFieldCount> tags{};
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    tags[f] = {padded(kFieldTags[f].opening), padded(kFieldTags[f].closing)};
  }
  return tags;
}();

// `bytes` holds at least kTagRoom bytes.
bool padded_tag_at(const std::uint8_t* bytes, const PaddedTag& tag) {
  return (block_mask::equal_32(bytes, tag.bytes.data()) & tag.compared) == tag.compared;
}

bool opening_tag_at(Content content, std::size_t at, std::size_t f) {
  if (content.size() - at < kTagRoom) return bytes_at(content, at, kFieldTags[f].opening);
  return padded_tag_at(content.data() + at, kPaddedTags[f][0]);
}

// The fields' names (the tags' bytes after "<" or "</") differ in their
// byte 8, so that byte tells which field a closing tag could be of through
// a table, and only that tag is compared whole.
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

// Bytes read from a block's start: its 64 positions, a tag after the last,
// and the "<" bytes of the next block.
constexpr std::size_t kReach = 2 * kBlockSize;
static_assert(kReach >= kBlockSize - 1 + kTagRoom);

// The closing tag of field `f` at `at`, whose opening tags may start at the
// lanes `openings_before` and `openings` hold of the block before
// `block_at` and of the block from there. True when it ends the element.
bool close_field(Content content, DescriptorField& field, std::size_t f, std::size_t at, Mask openings_before,
                 Mask openings, std::size_t block_at) {
  const std::size_t opening = kFieldTags[f].opening.size();
  for (std::size_t k = 0; k < 2; ++k) {
    Mask rest = k == 0 ? openings_before : openings;
    for (; rest != 0; rest = block_mask::without_lowest(rest)) {
      const std::size_t start = block_at + k * kBlockSize - kBlockSize + block_mask::lowest_lane(rest);
      if (!opening_tag_at(content, start, f)) continue;
      const std::size_t text = start + opening;
      const std::size_t length = at - text;
      if (length == 0 || std::memchr(content.data() + text, 0, length) != nullptr) continue;
      std::memcpy(field.text.data(), content.data() + text, length);
      field.length = length;
      return true;
    }
  }
  return false;
}

// Where tags can start among the "<" bytes `opens`: only where no other
// "<" follows within the shortest opening tag's length (`next_opens` are those of
// the block after), so a block holds at most a few, however many "<".
Mask tag_starts(Mask opens, Mask next_opens) {
  return opens & ~block_mask::any_ahead<1, kShortestOpening - 1>(opens, next_opens);
}

// The block of positions from `at`, which holds a "</", and whose bytes
// (kReach of them, padded past the content's end) start at `bytes`.
void examine_closings(DescriptorSearch& search, const std::uint8_t* bytes, std::size_t at) {
  const Content content = search.content;
  const Mask opens = block_mask::mask_of(block_mask::equal(block_mask::load(bytes), '<')) &
                     block_mask::lanes_below(content.size() - at);
  const Mask slashes = block_mask::mask_of(block_mask::equal(block_mask::load(bytes + 1), '/'));
  // The opening tags a closing tag ends may lie in the block before, which
  // lies whole in the content. With no "<" that is not a closing tag's in
  // either, nothing can end here.
  const std::uint8_t* const before = at >= kBlockSize ? content.data() + at - kBlockSize : nullptr;
  const Mask opens_before = before ? block_mask::mask_of(block_mask::equal(block_mask::load(before), '<')) : 0;
  const Mask slashes_before = before ? block_mask::mask_of(block_mask::equal(block_mask::load(before + 1), '/')) : 0;
  if ((opens & ~slashes) == 0 && (opens_before & ~slashes_before) == 0) return;
  const Mask starts =
      tag_starts(opens, block_mask::mask_of(block_mask::equal(block_mask::load(bytes + kBlockSize), '<')));
  const Mask openings = starts & ~slashes;
  const Mask openings_before = tag_starts(opens_before, opens) & ~slashes_before;

  for (Mask closings = starts & slashes; closings != 0; closings = block_mask::without_lowest(closings)) {
    const std::size_t lane = block_mask::lowest_lane(closings);
    const std::size_t f = kFieldByTellApartByte[bytes[lane + 2 + kTellApartAt]];
    if (f == kFieldCount || search.fields[f].length != 0) continue;
    DescriptorField& field = search.fields[f];
    const std::size_t closing_at = at + lane;
    // The opening tags within reach, from `first` to `last`: their texts 0
    // to 31 bytes long, after the field's last closing tag. They lie in
    // this block or the one before.
    const std::size_t opening = kFieldTags[f].opening.size();
    if (closing_at < opening) continue;
    const std::size_t last = closing_at - opening;
    const std::size_t first = std::max(last - std::min(last, kDescriptorTextMax), field.after_closing);
    if (first > last) continue;
    const Mask reach_before = first < at ? block_mask::lanes_from_to(first + kBlockSize - at,
                                                                     std::min(last + kBlockSize - at, kBlockSize - 1))
                                         : 0;
    const Mask reach = last >= at ? block_mask::lanes_from_to(std::max(first, at) - at, last - at) : 0;
    if ((openings_before & reach_before) == 0 && (openings & reach) == 0) continue;
    if (!padded_tag_at(bytes + lane, kPaddedTags[f][1])) continue;
    field.after_closing = closing_at + 1;
    if (close_field(content, field, f, closing_at, openings_before & reach_before, openings & reach, at) &&
        ++search.found == kFieldCount) {
      return;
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
  // Every element needs a closing tag; most blocks hold no "</".
  const auto may_close = [](const std::uint8_t* bytes) {
    return block_mask::any(block_mask::equal(block_mask::load(bytes), '<') &
                           block_mask::equal(block_mask::load(bytes + 1), '/'));
  };
  std::size_t at = search.next;
  // Blocks whose bytes lie in the content, then the rest, padded with 0,
  // which starts no tag.
  const std::size_t in_content = content.size() >= kReach ? std::min(stop, content.size() - kReach + 1) : 0;
  for (; at < in_content; at += kBlockSize) {
    if (!may_close(content.data() + at)) continue;
    examine_closings(search, content.data() + at, at);
    if (search.found == kFieldCount) break;
  }
  std::array<std::uint8_t, kReach> scratch;
  for (; at < stop && search.found < kFieldCount; at += kBlockSize) {
    const std::uint8_t* const bytes = block_mask::padded_copy(content, at, scratch, 0);
    if (may_close(bytes)) examine_closings(search, bytes, at);
  }
  search.next = at;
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
