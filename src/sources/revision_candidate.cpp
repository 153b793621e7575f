#include "sources/revision_candidate.h"

namespace firmname::revision {

namespace {

// Reads collected bytes in order.
struct Reader {
  const Collected* collected;
  Content content;
  std::size_t run = 0;
  std::size_t offset = 0;
};

Reader reader_at(Content content, const Collected& collected, std::size_t index) {
  Reader reader{&collected, content};
  while (index >= collected.runs[reader.run].length) index -= collected.runs[reader.run++].length;
  reader.offset = index;
  return reader;
}

std::uint8_t next_byte(Reader& reader) {
  const Run& run = reader.collected->runs[reader.run];
  const std::uint8_t byte = reader.content[run.start + reader.offset];
  if (++reader.offset == run.length) {
    ++reader.run;
    reader.offset = 0;
  }
  return byte;
}

bool has_program_mark(Content content, const Collected& collected) {
  if (collected.length < kProgramMarkAt + kProgramMark.size()) return false;
  Reader reader = reader_at(content, collected, kProgramMarkAt);
  return std::all_of(kProgramMark.begin(), kProgramMark.end(),
                     [&](char c) { return fold_ascii(next_byte(reader)) == static_cast<std::uint8_t>(c); });
}

}  // namespace

bool collect_string(Content content, RowEvents& rows, std::size_t p, std::size_t& at, Collected& collected) {
  const std::size_t window_end = std::min(content.size(), p + kWindowSize);
  for (;;) {
    if (at >= window_end || collected.length >= kCollectionSize) return false;
    // A stop past the room left comes after the buffer is full.
    const std::size_t limit = std::min(window_end, at + (kCollectionSize - collected.length));
    const std::size_t stop = rows.next_event(at, limit);
    if (stop == limit) return false;
    const bool spare = content[stop] != 0;
    // The bytes up to a spare block, or up to and with the terminator.
    const std::size_t run_end = spare ? stop : stop + 1;
    const std::size_t length = run_end - at;
    // The string's terminator must still fit; the spare block is only
    // reached with room left in the buffer.
    if (spare ? collected.length + length >= kCollectionSize : collected.length + length > kCollectionSize) {
      return false;
    }
    if (length != 0) collected.runs[collected.run_count++] = {at, length};
    collected.length += length;
    if (!spare) {
      at = run_end;
      return true;
    }
    at = stop + kSpareBlockSize;
  }
}

const SecondString& SecondStrings::walked(Content content, RowEvents& rows, std::size_t at, std::size_t first_length) {
  const std::size_t room = std::min(first_length, kCollectionSize / 2);
  SecondString* slot = nullptr;
  for (SecondString& second : slots_) {
    if (second.start != at) continue;
    if (second.complete || second.room >= room) return second;
    slot = &second;
  }
  if (slot == nullptr) {
    slot = &slots_[next_];
    next_ = (next_ + 1) % slots_.size();
  }
  SecondString& second = *slot;
  second = SecondString{at};
  second.room = room;
  // The loosest window: that of a candidate just before `at`.
  Collected collected;
  collected.length = kCollectionSize - room;
  std::size_t end = at;
  second.complete = collect_string(content, rows, at - 1, end, collected);
  if (second.complete) {
    second.terminator = end - 1;
    second.length = collected.length - (kCollectionSize - room);
    second.first = content[collected.runs[0].start];
  }
  return second;
}

std::optional<Collected> qualifying_pair(Content content, RowEvents& rows, SecondStrings& seconds, std::size_t p) {
  Collected collected;
  std::size_t at = p;
  if (!collect_string(content, rows, p, at, collected)) return std::nullopt;
  const std::size_t first_length = collected.length - 1;
  // A first string of 11 to 14 characters puts its terminator among the
  // mark's bytes; a shorter one leaves them to the second string.
  if (first_length >= kProgramMarkAt) {
    if (!has_program_mark(content, collected)) return std::nullopt;
  }
  const std::size_t second_start = collected.length;
  // Candidates whose first strings end at the same 0 byte share the second
  // string: walked once, it rejects most of them by its end and length.
  const SecondString& second = seconds.walked(content, rows, at, collected.length);
  if (!second.complete || second.terminator >= std::min(content.size(), p + kWindowSize) ||
      second_start + second.length > kCollectionSize || second.length == 1 || second.length - 1 > first_length ||
      second.first != 'R') {
    return std::nullopt;
  }
  if (!collect_string(content, rows, p, at, collected)) return std::nullopt;
  if (first_length < kProgramMarkAt && !has_program_mark(content, collected)) return std::nullopt;
  const std::size_t second_length = collected.length - second_start - 1;
  Reader second_string = reader_at(content, collected, second_start);
  if (second_length == 0 || second_length > first_length || next_byte(second_string) != 'R') {
    return std::nullopt;
  }
  // "R" against "R", both as required; then the rest of the second string.
  const Run& first_run = collected.runs[0];
  const Run& second_run = collected.runs[collected.run_count - 1];
  if (first_run.length >= second_length && collected.length - second_run.length == second_start) {
    if (common_prefix(content, first_run.start + 1, second_run.start + 1, second_length - 1) != second_length - 1) {
      return std::nullopt;
    }
    return collected;
  }
  Reader first_string = reader_at(content, collected, 1);
  for (std::size_t k = 1; k < second_length; ++k) {
    if (fold_ascii(next_byte(first_string)) != fold_ascii(next_byte(second_string))) return std::nullopt;
  }
  return collected;
}

}  // namespace firmname::revision
