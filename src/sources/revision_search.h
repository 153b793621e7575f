// The state of one revision search, each cache a class of its own, shared
// by every instruction set, and the loop over rows that examines it
// (revision_examine.cpp, which tries the shortcuts in their order: see the
// overview in revision.cpp). Only the revision scan's own files include
// this; callers start, continue and write through revision.h.
#pragma once

#include <cstddef>

#include "base/content.h"
#include "sources/revision.h"
#include "sources/revision_candidate.h"
#include "sources/revision_rows.h"
#include "sources/revision_shortcuts.h"

namespace firmname::revision {

struct Scan {
  explicit Scan(Content searched) : content(searched), rows(searched), marks(searched) {}

  Content content;
  // The rows a candidate's strings and the second strings after them may
  // reach, computed once each.
  RowEvents rows;
  MarkRows marks;
  SecondStrings seconds;
  FirstStop first_stop;
  FirstStringRest first_string_rest;
  PrefixMatch prefix_match;
  Group group;
  Ruling ruling;
  RevisionPair found;  // the qualifying pair, once found
};

// Bytes read from a row's start: its positions and their first 15 bytes.
inline constexpr std::size_t kRowReach = kBlockSize + kMarkWindow;

// Examines the rows from search.next_row on whose positions lie before
// `end` (and perhaps a few more), and moves next_row past them; true once
// a pair is found, which is then the scan's `found`. Compiled once per
// instruction set (revision_examine.cpp); continue_revision_search
// calls the chosen set's.
template <typename V>
bool examine_rows(RevisionSearch& search, std::size_t end);

}  // namespace firmname::revision
