#include "sources/revision_shortcuts.h"

#include <algorithm>

#include "sources/revision_search.h"

namespace firmname::revision {

std::size_t FirstStop::from(RowEvents& rows, std::size_t p, std::size_t limit) {
  if (from_ <= p && p <= stop_ && stop_ < limit) return stop_;
  const std::size_t stop = rows.next_event(p, limit);
  if (stop < limit) {
    from_ = p;
    stop_ = stop;
  }
  return stop;
}

// Walked under the loosest limits of any candidate before the block (the
// window from the block's start, the whole buffer), which make a string
// that does not end here end for none.
const StringEnd& FirstStringRest::after(Content content, RowEvents& rows, std::size_t spare) {
  if (end_.stop == spare) return end_;
  end_ = StringEnd{spare};
  Collected collected;
  std::size_t at = spare + kSpareBlockSize;
  end_.complete = collect_string(content, rows, spare, at, collected);
  end_.terminator = at - 1;
  end_.length = collected.length;
  return end_;
}

namespace {

// Whether the candidate at `p`, whose strings meet a spare block, is worth
// walking: where its strings end and how long they are, and where it lands
// after a spare block, the mark's bytes, may rule it out (`plain_mark`: the
// row's test found the mark among its window bytes 11 to 14, with no spare
// block before them). What this tells of the candidates after it is left in
// `scan.ruling`.
bool worth_walking(Scan& scan, std::size_t p, bool plain_mark) {
  const Content content = scan.content;
  Ruling& ruling = scan.ruling;
  const std::size_t window_end = std::min(content.size(), p + kWindowSize);
  // A first string stops within the buffer's room, at a 0 byte or a spare
  // block start.
  const std::size_t room_end = std::min(content.size(), p + kCollectionSize);
  const std::size_t stop = scan.first_stop.from(scan.rows, p, room_end);
  if (stop >= room_end) return false;
  const bool plain_first = content[stop] == 0;
  std::size_t first_end = stop;
  std::size_t ends_before = stop + 1;
  ruling.start(p, stop);
  bool direct_rest = false;  // the bytes after the spare block run to the terminator
  if (!plain_first) {
    const StringEnd& rest = scan.first_string_rest.after(content, scan.rows, stop);
    if (!rest.complete) return false;
    first_end = rest.terminator;
    ends_before = stop + rest.length;
    // Later candidates whose first stop is a spare block start from which
    // they land before that 0 byte walk on as this one does.
    direct_rest = rest.length == first_end - (stop + kSpareBlockSize) + 1;
    if (direct_rest && first_end > stop + kSpareBlockSize) {
      ruling.reach_to(scan.rows.last_spare_before_zero(stop, first_end - kSpareBlockSize));
    }
  }
  // The first strings of the candidates after this one that are ruled on
  // with it are shorter.
  const SecondString& second = scan.seconds.walked(content, scan.rows, first_end + 1, ends_before - p);
  if (!second.complete || second.length == 1 || second.first != 'R') return false;
  // Lengths: both strings and their terminators in the buffer, the second
  // no longer than the first, and both within the window.
  const std::size_t highest = ends_before >= second.length ? ends_before - second.length : 0;
  const std::size_t lowest =
      ends_before < second.length
          ? highest + 1
          : std::max(ends_before + second.length > kCollectionSize ? ends_before + second.length - kCollectionSize : 0,
                     second.terminator + 1 > kWindowSize ? second.terminator + 1 - kWindowSize : 0);
  ruling.allow_lengths(lowest, highest);
  if (!ruling.allows(p) || second.terminator >= window_end) return false;
  if (!plain_first && !plain_mark && direct_rest) {
    // The mark's bytes before the spare block lie as they are, and those
    // after it from where the walk lands, up to the terminator.
    const std::size_t before = stop - p;
    for (std::size_t k = kProgramMarkAt; k < kMarkWindow; ++k) {
      const std::size_t at = k < before ? p + k : stop + kSpareBlockSize + (k - before);
      if (at > first_end) return true;
      if (fold_ascii(content[at]) != static_cast<std::uint8_t>(kProgramMark[k - kProgramMarkAt])) return false;
    }
  }
  return true;
}

}  // namespace

bool walk_lowest(Scan& scan, std::size_t row, Mask& left, Mask plain, ThroughCandidates& through) {
  const Content content = scan.content;
  const std::size_t at = row_start(row);
  const std::size_t lane = block_mask::lowest_lane(left);
  const std::size_t p = at + lane;
  left = block_mask::without_lowest(left);
  const std::size_t decided = scan.ruling.decided();
  const bool worth = worth_walking(scan, p, (plain >> lane & 1) != 0);
  if (scan.ruling.decided() != decided) left &= ~scan.ruling.ruled_out(at);
  if (!worth) return false;
  if ((plain >> lane & 1) == 0) {
    if (!through.marks_known) {
      through.marked = scan.marks.marked_through_spares(row, through.lanes);
      through.marks_known = true;
    }
    if ((through.marked >> lane & 1) == 0) return false;
  }
  const auto collected = qualifying_pair(content, scan.rows, scan.seconds, p);
  if (!collected) return false;
  for (std::size_t r = 0; r < collected->run_count; ++r) {
    const Run& run = collected->runs[r];
    std::memcpy(scan.found.bytes.data() + scan.found.length, content.data() + run.start, run.length);
    scan.found.length += run.length;
  }
  return true;
}

}  // namespace firmname::revision
