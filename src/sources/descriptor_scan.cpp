// The descriptor search, compiled once per instruction set
// (base/simd/instance.h).
#include "sources/descriptor_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/block_scan.h"
#include "base/check.h"

#include "base/simd/instance.h"

#include "base/block_lanes.h"

namespace firmname {

namespace {

using simd::kBlockSize;
using simd::Mask;

// One descriptor element's tags.
struct FieldTags {
  std::string_view opening;
  std::string_view closing;
};

using namespace descriptor;

constexpr std::array<FieldTags, kFieldCount> kFieldTags = {{
    {"<content-revision>", "</content-revision>"},
    {"<phone-name>", "</phone-name>"},
    {"<language-variant-name>", "</language-variant-name>"},
    {"<content-number>", "</content-number>"},
}};

// An element's text starts right after its opening tag and ends at the
// field's first closing tag from there; it counts when that lies 1 to 31
// bytes on with no 0 byte before it. So an opening tag is decided by the
// "</" bytes of the 32 positions from its text's start, which lie in its
// block or the next: an opening tag of a field not found yet is compared
// whole, then the first of those "</" that starts the field's closing tag
// decides it, together with the 0 bytes before it. The blocks of 64
// positions are taken in order, and in each the "<" bytes in order; a block
// is looked at only when it or the next holds a "</". Tags never overlap:
// none holds a "<" after its first byte.
constexpr std::size_t kLongestTag = std::max({kFieldTags[0].closing.size(), kFieldTags[1].closing.size(),
                                              kFieldTags[2].closing.size(), kFieldTags[3].closing.size()});
constexpr std::size_t kLongestOpening = std::max({kFieldTags[0].opening.size(), kFieldTags[1].opening.size(),
                                                  kFieldTags[2].opening.size(), kFieldTags[3].opening.size()});
constexpr std::size_t kShortestOpening = std::min({kFieldTags[0].opening.size(), kFieldTags[1].opening.size(),
                                                   kFieldTags[2].opening.size(), kFieldTags[3].opening.size()});
static_assert(std::all_of(kFieldTags.begin(), kFieldTags.end(), [](const FieldTags& tags) {
  return tags.closing.substr(0, 2) == "</" && tags.closing.substr(2) == tags.opening.substr(1);
}));

// A tag is compared as its first 16 bytes, those past a shorter tag
// ignored, and a longer one as its last 16 too: at most two compares
// whatever the tag, without a branch per byte.
constexpr std::size_t kCompared = 16;
static_assert(kLongestTag <= 2 * kCompared && kShortestOpening <= kCompared);

struct alignas(64) TagBytes {
  std::array<std::uint8_t, 2 * kCompared> bytes{};  // the tag, then 0 bytes
  std::uint32_t ignored = 0;                        // bit j for byte j past a tag shorter than 16
  std::uint32_t tail = 0;                           // where the last 16 compared start
  std::uint32_t length = 0;
};

constexpr TagBytes tag_bytes(std::string_view tag) {
  TagBytes bytes;
  std::copy(tag.begin(), tag.end(), bytes.bytes.begin());
  bytes.ignored = static_cast<std::uint32_t>(simd::lanes_below(kCompared) & ~simd::lanes_below(tag.size()));
  bytes.tail = static_cast<std::uint32_t>(std::max(tag.size(), kCompared) - kCompared);
  bytes.length = static_cast<std::uint32_t>(tag.size());
  return bytes;
}

struct FieldTagBytes {
  TagBytes closing;
  TagBytes opening;
};

constexpr std::array<FieldTagBytes, kFieldCount> kFieldTagBytes = [] {
  std::array<FieldTagBytes, kFieldCount> tags{};
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    tags[f] = {tag_bytes(kFieldTags[f].closing), tag_bytes(kFieldTags[f].opening)};
  }
  return tags;
}();

// Whether `tag` starts at `bytes`, of which at least 32 can be read (the
// block's reach sees to that). A tag longer than 16 bytes has no bytes to
// ignore; most bytes that are no tag miss in the first 16.
template <typename V>
inline bool tag_at(const std::uint8_t* bytes, const TagBytes& tag) {
  constexpr std::uint32_t kAll = simd::lanes_below(kCompared);
  if ((V::equal_16(bytes, tag.bytes.data()) | tag.ignored) != kAll) return false;
  return tag.tail == 0 || V::equal_16(bytes + tag.tail, tag.bytes.data() + tag.tail) == kAll;
}

// Whether the `length` bytes at `bytes`, of at least 32, hold a 0.
template <typename V>
bool holds_zero(const std::uint8_t* bytes, std::size_t length) {
  FIRMNAME_CHECK(length <= 2 * kCompared);
  static constexpr std::array<std::uint8_t, 2 * kCompared> kZeros{};
  return (V::equal_32(bytes, kZeros.data()) & simd::lanes_below(length)) != 0;
}

// The fields' names differ in their byte 8, so that byte tells which field
// a tag could be of, and only that field's tag is compared.
constexpr std::size_t kTellApartAt = 8;
constexpr std::array<std::uint8_t, kFieldCount> kTellApartBytes = [] {
  std::array<std::uint8_t, kFieldCount> bytes{};
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    bytes[f] = static_cast<std::uint8_t>(kFieldTags[f].opening[1 + kTellApartAt]);
  }
  return bytes;
}();
static_assert(
    [] {
      for (std::size_t f = 0; f < kFieldCount; ++f) {
        for (std::size_t g = f + 1; g < kFieldCount; ++g) {
          if (kTellApartBytes[f] == kTellApartBytes[g]) return false;
        }
      }
      return true;
    }(),
    "every field has its own byte 8");

// The bytes read from a block's start: its 64 positions, the next block
// (whose "</" bytes the texts of the block's opening tags can end at, and
// the "/" after its last "<"), and a closing tag starting up to 31 bytes
// after the text of an opening tag that starts in the block's last
// position.
constexpr std::size_t kReach = 3 * kBlockSize;
static_assert(kReach >= 2 * kBlockSize + 1 &&
              kReach >= kBlockSize - 1 + kLongestOpening + kDescriptorTextMax + 2 * kCompared);

// Where tags can start among the "<" lanes `opens` of a block: only where
// no other "<" follows within the shortest opening tag's length (the "<"
// of the next block are not looked at: that keeps at most one more near
// its end), so a block holds few however many "<" it holds.
constexpr std::size_t kMostTagStarts = (kBlockSize + kShortestOpening - 1) / kShortestOpening;

constexpr Mask tag_starts(Mask opens) {
  // As few "<" as that are all taken: those that start no tag fail their
  // compare.
  Mask beyond_most = opens;
  for (std::size_t k = 0; k < kMostTagStarts; ++k) beyond_most = simd::without_lowest(beyond_most);
  if (beyond_most == 0) return opens;
  return opens & ~simd::any_ahead<1, kShortestOpening - 1>(opens, 0);
}

// A block's opening tag starts (its tag starts but "</") and its "</".
struct BlockTags {
  Mask openings = 0;
  Mask closes = 0;
};

template <typename V>
inline BlockTags tags_of(const std::uint8_t* bytes) {
  const block_scan::PairLanes lanes = block_scan::pair_lanes<V>(bytes, '<', '/');
  return {tag_starts(lanes.firsts) & ~lanes.pairs, lanes.pairs};
}

// The lowest lane, as an unsigned 32-bit value (so no widening with sign);
// `mask` has one.
inline unsigned lowest(Mask mask) { return static_cast<unsigned>(simd::lowest_lane(mask)); }

// The 64 lanes from `lane` of the 128 lanes `here` then `next`, with the
// next block's given as `next` << 1 so that no shift is by 64.
inline Mask lanes_at(Mask here, Mask next_after_one, unsigned lane) {
  return here >> lane | next_after_one << (kBlockSize - 1 - lane);
}

// Writes the text of `length` bytes at `text` as field f's, found.
[[gnu::noinline]] void keep_text(DescriptorSearch& search, std::size_t f, const std::uint8_t* text,
                                 std::size_t length) {
  DescriptorField& field = search.fields[f];
  std::memcpy(field.text.data(), text, length);
  field.length = length;
  search.missing &= ~(1u << f);
}

// Decides an opening tag of field f at `lane` of the block at `bytes`
// (kReach of them, padded with 0 past the content's end), whose "</" are
// `here` and the next block's `next_after_one` (see lanes_at): it is
// compared, and then the field's first closing tag among the "</" of the 32
// positions from its text's start decides it. True when its element is
// found, and written into `search`. The field is known at compile time, so
// are its tags' lengths and compares.
template <typename V, std::size_t f>
inline bool examine_opening(DescriptorSearch& search, const std::uint8_t* bytes, unsigned lane, Mask here,
                            Mask next_after_one) {
  constexpr FieldTagBytes tags = kFieldTagBytes[f];
  const std::uint8_t* const text = bytes + lane + tags.opening.length;
  // A text that starts with a 0 never counts.
  if (text[0] == 0 || !tag_at<V>(bytes + lane, tags.opening)) return false;
  static_assert(kLongestOpening + kDescriptorTextMax < kBlockSize);
  for (auto ends = static_cast<std::uint32_t>(lanes_at(here, next_after_one, lane) >> tags.opening.length); ends != 0;
       ends &= ends - 1) {
    const unsigned length = lowest(ends);
    const std::uint8_t* const closing = text + length;
    if (closing[2 + kTellApartAt] != kTellApartBytes[f] || !tag_at<V>(closing, tags.closing)) continue;
    if (length == 0 || holds_zero<V>(text, length)) return false;
    keep_text(search, f, text, length);
    return true;
  }
  return false;
}

// Whether the opening tag at `lane` is one of field f's by its byte 8
// `tell_apart`; if so and the field is still missing, it is decided, and
// the field's bit taken from `missing` when its element is found.
template <typename V, std::size_t f>
inline bool examine_opening_if_of(std::uint8_t tell_apart, unsigned& missing, DescriptorSearch& search,
                                  const std::uint8_t* bytes, unsigned lane, Mask here, Mask next_after_one) {
  if (tell_apart != kTellApartBytes[f]) return false;
  if ((missing >> f & 1) != 0 && examine_opening<V, f>(search, bytes, lane, here, next_after_one))
    missing &= ~(1u << f);
  return true;
}

// The same for whichever field's byte 8 `tell_apart` is, if any.
template <typename V, std::size_t... each>
inline void examine_opening_of_any(std::index_sequence<each...>, std::uint8_t tell_apart, unsigned& missing,
                                   DescriptorSearch& search, const std::uint8_t* bytes, unsigned lane, Mask here,
                                   Mask next_after_one) {
  (examine_opening_if_of<V, each>(tell_apart, missing, search, bytes, lane, here, next_after_one) || ...);
}

// Decides the opening tags of the block at `bytes`, whose tags are `here`
// and the next block's `next`, in order; the elements found are written
// into `search`.
template <typename V>
inline void examine_block(DescriptorSearch& search, const std::uint8_t* bytes, BlockTags here, BlockTags next) {
  unsigned missing = search.missing;
  const Mask next_after_one = next.closes << 1;
  for (Mask openings = here.openings; openings != 0; openings = simd::without_lowest(openings)) {
    const unsigned lane = lowest(openings);
    examine_opening_of_any<V>(std::make_index_sequence<kFieldCount>(), bytes[lane + 1 + kTellApartAt], missing, search,
                              bytes, lane, here.closes, next_after_one);
  }
}

// Examines the block before `at` (a multiple of 64, whose block holds a
// "</"), then the blocks from `at` on while they hold a "</", up to `end`,
// and returns where it stopped. `bytes_of(block)` gives kReach bytes from
// `block`.
template <typename V, typename BytesOf>
inline std::size_t examine_run(DescriptorSearch& search, std::size_t at, std::size_t end, BytesOf bytes_of) {
  BlockTags here = tags_of<V>(bytes_of(at));
  // Its opening tags may end at this block's closing tags; examining it
  // again, where an earlier run ended at it, decides nothing new.
  if (at >= kBlockSize) {
    const std::uint8_t* const before = bytes_of(at - kBlockSize);
    examine_block<V>(search, before, tags_of<V>(before), here);
  }
  // The first block is examined even when its "</" start no tag.
  do {
    const BlockTags next = tags_of<V>(bytes_of(at + kBlockSize));
    if (here.openings != 0) examine_block<V>(search, bytes_of(at), here, next);
    here = next;
    at += kBlockSize;
  } while (at < end && search.missing != 0 && here.closes != 0);
  return at;
}

// Blocks whose kReach bytes lie in the content.
struct InPlace {
  Content content;
  const std::uint8_t* operator()(std::size_t block) const {
    FIRMNAME_CHECK(block <= content.size() && content.size() - block >= kReach);
    return content.data() + block;
  }
};

// For blocks in the content, with every step inlined: most of the search's
// time is spent here. Out of line, as inlined into the loop around it the
// run takes more instructions per block.
template <typename V>
[[gnu::flatten, gnu::noinline]] std::size_t examine_run_in_place(DescriptorSearch& search, std::size_t at,
                                                                 std::size_t end) {
  return examine_run<V>(search, at, end, InPlace{search.content});
}

}  // namespace

template <typename V>
bool scan_descriptor_blocks(DescriptorSearch& search, std::size_t end) {
  const Content content = search.content;
  const std::size_t stop = std::min(end, content.size());
  std::size_t at = search.next;
  // Blocks whose bytes lie in the content, then the rest, padded with 0,
  // which starts no tag.
  const std::size_t in_content =
      content.size() >= kReach + kBlockSize ? std::min(stop, content.size() - kReach - kBlockSize + 1) : 0;
  while (at < in_content && search.missing != 0) {
    at = block_scan::next_block_with_pair<V>(content.data(), at, in_content, '<', '/');
    if (at < in_content) at = examine_run_in_place<V>(search, at, in_content);
  }
  // A run holds the bytes of three blocks at once: the one before, its own
  // and the next.
  std::array<std::array<std::uint8_t, kReach>, 3> scratch;
  const auto padded = [&](std::size_t block) {
    return simd::padded_copy(content, block, scratch[block / kBlockSize % scratch.size()], 0);
  };
  for (; at < stop && search.missing != 0; at += kBlockSize) examine_run<V>(search, at, at + kBlockSize, padded);
  search.next = at;
  return search.missing == 0;
}

template bool scan_descriptor_blocks<simd::Instance>(DescriptorSearch&, std::size_t);

}  // namespace firmname

#include "base/simd/instance_end.h"
