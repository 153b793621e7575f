#include "sources/descriptor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "base/block_mask.h"
#include "base/block_scan.h"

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

// An element's text starts right after its opening tag and ends at the
// field's first closing tag from there; it counts when that lies 1 to 31
// bytes on with no 0 byte before it. Every element needs a closing tag, so
// only the blocks of 64 positions that hold a "</" are looked at closely,
// in runs of such blocks, with the block before a run (the opening tags
// whose texts a closing tag can end start at most 31 bytes plus the longest
// opening tag before it). There the tags are taken in order at the "<" that
// can start one. An opening tag of a field not found yet is compared whole,
// together with the bytes after it, which tell how far on its text holds no
// 0; if it counts, its text is kept. A closing tag of a field with texts
// kept is compared whole only while it could end one; if it is the field's
// tag, it ends all of them, and the earliest one of 1 to 31 bytes with no 0
// is the element. A closing tag with no text to end is not compared: no
// opening tag before it can reach a later one either. Tags never overlap:
// none holds a "<" after its first byte.
constexpr std::size_t kLongestOpening = std::max({kFieldTags[0].opening.size(), kFieldTags[1].opening.size(),
                                                  kFieldTags[2].opening.size(), kFieldTags[3].opening.size()});
constexpr std::size_t kShortestOpening = std::min({kFieldTags[0].opening.size(), kFieldTags[1].opening.size(),
                                                   kFieldTags[2].opening.size(), kFieldTags[3].opening.size()});
static_assert(kLongestOpening + kDescriptorTextMax < kBlockSize);
// Opening tags lie at least the shortest one apart, so of one more texts
// than are kept the first starts too far before any closing tag after the
// last.
static_assert(DescriptorTexts{}.newest_first.size() * kShortestOpening > kDescriptorTextMax);

// A tag is compared as pieces of 16 and 8 or 32 bytes padded with bytes
// that are not compared, so that every compare takes the same steps,
// without a branch per byte. An opening tag is compared together with the
// text after it, which must hold no 0: against the tag padded with 0 bytes.
// A closing tag is known to start with "</" before it is compared, so what
// is compared is the field's name, the bytes after those.
constexpr std::size_t kTagRoom = 32;
constexpr std::size_t kNameHead = 16;
constexpr std::size_t kNameTail = 8;

struct alignas(64) FieldTag {
  std::array<std::uint8_t, kTagRoom> opening{};         // the opening tag, then 0 bytes
  std::array<std::uint8_t, kNameTail> tail_compared{};  // FF for the name's bytes from 16 on
  std::uint32_t opening_compared = 0;                   // bit j for the opening tag's byte j
  std::uint32_t head_compared = 0;                      // bit j for the name's byte j, up to 16
  std::uint32_t opening_length = 0;
};

constexpr std::array<FieldTag, kFieldCount> kFieldTagBytes = [] {
  std::array<FieldTag, kFieldCount> tags{};
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    const std::string_view opening = kFieldTags[f].opening;
    std::copy(opening.begin(), opening.end(), tags[f].opening.begin());
    for (std::size_t k = 1 + kNameHead; k < opening.size(); ++k) tags[f].tail_compared[k - 1 - kNameHead] = 0xFF;
    tags[f].opening_compared = static_cast<std::uint32_t>(block_mask::lanes_below(opening.size()));
    tags[f].head_compared =
        static_cast<std::uint32_t>(block_mask::lanes_below(std::min(opening.size() - 1, kNameHead)));
    tags[f].opening_length = static_cast<std::uint32_t>(opening.size());
  }
  return tags;
}();
// The closing tag is "</" and the opening tag's name.
static_assert(std::all_of(kFieldTags.begin(), kFieldTags.end(), [](const FieldTags& tags) {
  return tags.opening.size() <= 1 + kNameHead + kNameTail && tags.closing.substr(0, 2) == "</" &&
         tags.closing.substr(2) == tags.opening.substr(1);
}));

std::uint64_t eight_bytes(const std::uint8_t* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The name of field `tag` at `name`, which holds at least 24 bytes.
bool name_at(const std::uint8_t* name, const FieldTag& tag) {
  const std::uint32_t head_differs =
      (block_mask::equal_16(name, tag.opening.data() + 1) & tag.head_compared) ^ tag.head_compared;
  const std::uint64_t tail_differs = (eight_bytes(name + kNameHead) ^ eight_bytes(tag.opening.data() + 1 + kNameHead)) &
                                     eight_bytes(tag.tail_compared.data());
  return (head_differs | tail_differs) == 0;
}

// Whether the `length` (<= 32) bytes at `bytes`, of at least 32, hold a 0.
bool holds_zero(const std::uint8_t* bytes, std::size_t length) {
  static constexpr std::array<std::uint8_t, kTagRoom> kZeros{};
  return (block_mask::equal_32(bytes, kZeros.data()) & block_mask::lanes_below(length)) != 0;
}

// The fields' names differ in their byte 8, so that byte tells which field
// a tag could be of through a table, and only that field's tag is
// compared.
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

// Bytes read around a block's start: the block before, its 64 positions, a
// tag or text after the last, and the "<" bytes of the next block.
constexpr std::size_t kBefore = kBlockSize;
constexpr std::size_t kReach = 2 * kBlockSize;
static_assert(kReach >= 2 * kBlockSize && kReach >= kBlockSize - 1 + kTagRoom);

Mask mask_of_byte(const std::uint8_t* bytes, std::uint8_t value) {
  return block_mask::mask_of(block_mask::equal(block_mask::load(bytes), value));
}

// Where tags can start among the "<" bytes `opens` of the block at
// `bytes`: only where no other "<" follows within the shortest opening
// tag's length, so a block holds at most this many, however many "<".
constexpr std::size_t kMostTagStarts = (kBlockSize + kShortestOpening - 1) / kShortestOpening;

Mask tag_starts(const std::uint8_t* bytes, Mask opens) {
  // As few "<" as that are all taken: those that start no tag fail their
  // compare.
  Mask beyond_most = opens;
  for (std::size_t k = 0; k < kMostTagStarts; ++k) beyond_most = block_mask::without_lowest(beyond_most);
  if (beyond_most == 0) return opens;
  return opens & ~block_mask::any_ahead<1, kShortestOpening - 1>(opens, mask_of_byte(bytes + kBlockSize, '<'));
}

// The lanes of the block at `bytes` that hold a "<", and those where a
// "</" starts: every element needs a closing tag, and most blocks hold no
// "</".
inline block_mask::Lanes opens_at(const std::uint8_t* bytes) { return block_mask::equal(block_mask::load(bytes), '<'); }
inline block_mask::Lanes closes_at(const std::uint8_t* bytes) {
  return opens_at(bytes) & block_mask::equal(block_mask::load(bytes + 1), '/');
}

// The run of blocks examine_run looks at, and what it keeps of the
// search while it does.
struct Run {
  DescriptorSearch& search;
  unsigned missing;
  unsigned pending;

  // The opening tag start at `lane` of the block at `at`, whose bytes
  // start at `bytes`; true when it keeps the text. The opening tag is
  // compared together with the bytes after it up to 32 from its start,
  // which show where the first 0 byte of its text lies if it lies there.
  bool take_opening(const std::uint8_t* bytes, std::size_t at, std::size_t lane) {
    // The byte of no field has no bit in `missing`.
    const std::size_t f = kFieldByTellApartByte[bytes[lane + 1 + kTellApartAt]];
    if ((missing >> f & 1) == 0) return false;
    const FieldTag& tag = kFieldTagBytes[f];
    // A text that starts with a 0 never counts, whatever tag it follows.
    if (bytes[lane + tag.opening_length] == 0) return false;
    // The first 16 bytes first: most that are no opening tag miss there,
    // and a short tag shows there where its text holds a 0.
    constexpr std::uint32_t kHead = 0xFFFF;
    std::uint32_t same = block_mask::equal_16(bytes + lane, tag.opening.data());
    if ((same & tag.opening_compared & kHead) != (tag.opening_compared & kHead)) return false;
    // Past the tag, the padded tag holds 0 bytes.
    std::uint32_t zeros = same & ~tag.opening_compared;
    if (zeros == 0) {
      same |= block_mask::equal_16(bytes + lane + 16, tag.opening.data() + 16) << 16;
      if ((same & tag.opening_compared) != tag.opening_compared) return false;
      zeros = same & ~tag.opening_compared;
    }
    const std::size_t last_end =
        zeros != 0 ? static_cast<std::size_t>(std::countr_zero(zeros)) : tag.opening_length + kDescriptorTextMax;
    auto& texts = search.texts[f].newest_first;
    texts[2] = texts[1];
    texts[1] = texts[0];
    texts[0] = {at + lane + tag.opening_length, at + lane + last_end};
    pending |= 1u << f;
    return true;
  }

  // The closing tag start at `lane` of the block at `at`, whose bytes
  // start at `bytes` (from 64 before the block).
  void take_closing(const std::uint8_t* bytes, std::size_t at, std::size_t lane) {
    const std::size_t f = kFieldByTellApartByte[bytes[lane + 2 + kTellApartAt]];
    if ((pending >> f & 1) == 0) return;
    auto& texts = search.texts[f].newest_first;
    const std::size_t closing_at = at + lane;
    // When this closing tag lies past the newest text's last end, it lies
    // past every older one's too: the newest one starts the latest, and
    // the 0 byte it ends before lies in the older ones.
    if (closing_at > texts[0].last_end) {
      pending &= ~(1u << f);
      return;
    }
    const FieldTag& tag = kFieldTagBytes[f];
    if (!name_at(bytes + lane + 2, tag)) return;
    // It ends them all: the earliest it can end is the element. Past the
    // 32 bytes compared with the opening tag, the text is not known to hold
    // no 0.
    for (auto text = texts.rbegin(); text != texts.rend(); ++text) {
      const std::size_t length = closing_at - text->start;
      const std::size_t unseen = tag.opening_length + length > kTagRoom ? tag.opening_length + length - kTagRoom : 0;
      if (length == 0 || closing_at > text->last_end || (unseen != 0 && holds_zero(bytes + lane - unseen, unseen))) {
        continue;
      }
      DescriptorField& field = search.fields[f];
      std::memcpy(field.text.data(), bytes + lane - length, length);
      field.length = length;
      missing &= ~(1u << f);
      break;
    }
    texts = {};
    pending &= ~(1u << f);
  }
};

// Examines the blocks from `at` (a multiple of 64 before `end`) on while
// they hold a "</" and an element is missing, and returns where it
// stopped. `bytes_of(at)` gives the bytes of the block at `at`: kBefore of
// them before it (from position 64 on) and kReach from it, padded with 0
// past the content's end.
template <typename BytesOf>
std::size_t examine_run(DescriptorSearch& search, std::size_t at, std::size_t end, BytesOf bytes_of) {
  Run run{search, search.missing, search.pending};
  if (search.examined_end != at && at >= kBefore) {
    // Not examined, so without a "</": every tag start opens.
    const std::uint8_t* const before = bytes_of(at) - kBlockSize;
    for (Mask openings = tag_starts(before, mask_of_byte(before, '<')); openings != 0;
         openings = block_mask::without_lowest(openings)) {
      run.take_opening(before, at - kBlockSize, block_mask::lowest_lane(openings));
    }
  }
  for (; at < end && run.missing != 0; at += kBlockSize) {
    const std::uint8_t* const bytes = bytes_of(at);
    const Mask closes = block_mask::mask_of(closes_at(bytes));
    if (closes == 0) break;
    const Mask starts = tag_starts(bytes, block_mask::mask_of(opens_at(bytes)));
    Mask rest = starts;
    if (run.pending == 0) {
      // Until a text is kept, closing tags have none to end: the opening
      // tags alone, and from one that keeps its text on, all tags in order.
      rest = 0;
      for (Mask openings = starts & ~closes; openings != 0; openings = block_mask::without_lowest(openings)) {
        const std::size_t lane = block_mask::lowest_lane(openings);
        if (run.take_opening(bytes, at, lane)) {
          rest = starts & ~block_mask::lanes_below(lane + 1);
          break;
        }
      }
    }
    for (; rest != 0; rest = block_mask::without_lowest(rest)) {
      const std::size_t lane = block_mask::lowest_lane(rest);
      if ((closes >> lane & 1) == 0) {
        run.take_opening(bytes, at, lane);
      } else if (run.pending != 0) {
        run.take_closing(bytes, at, lane);
      }
    }
  }
  search.examined_end = at;
  search.missing = run.missing;
  search.pending = run.pending;
  return at;
}

// The bytes examine_run reads for the block at `at`, copied into
// `scratch` and padded with 0 where the content ends.
const std::uint8_t* padded_block(Content content, std::size_t at, std::array<std::uint8_t, kBefore + kReach>& scratch) {
  const std::size_t from = at >= kBefore ? at - kBefore : 0;
  const std::size_t count = std::min(content.size(), at + kReach) - from;
  std::uint8_t* const bytes = scratch.data() + kBefore;
  scratch.fill(0);
  std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(from), count, bytes - (at - from));
  return bytes;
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
  std::size_t at = search.next;
  // Blocks whose bytes lie in the content, then the rest, padded with 0,
  // which starts no tag.
  const std::size_t in_content = content.size() >= kReach ? std::min(stop, content.size() - kReach + 1) : 0;
  while (at < in_content && search.missing != 0) {
    at = block_scan::next_block_with_pair(content.data(), at, in_content, '<', '/');
    if (at < in_content) {
      at = examine_run(search, at, in_content, [&](std::size_t block) { return content.data() + block; });
    }
  }
  std::array<std::uint8_t, kBefore + kReach> scratch;
  const auto padded = [&](std::size_t block) { return padded_block(content, block, scratch); };
  for (; at < stop && search.missing != 0; at += kBlockSize) {
    if (block_mask::any(closes_at(padded(at)))) examine_run(search, at, at + kBlockSize, padded);
  }
  search.next = at;
  return search.missing == 0;
}

void write_descriptor_name(const DescriptorSearch& search, NameBuffer& out) {
  clear(out);
  if (search.missing != 0) return;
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
