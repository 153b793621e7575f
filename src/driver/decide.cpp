#include "driver/decide.h"

#include "recognition/chain.h"

namespace firmname {

namespace {

Reason reason_for_load(platform::LoadStatus status) {
  switch (status) {
    case platform::LoadStatus::loaded:
      return Reason::none;
    case platform::LoadStatus::not_regular_file:
      return Reason::not_regular_file;
    case platform::LoadStatus::too_large:
      return Reason::too_large;
    case platform::LoadStatus::unreadable:
      return Reason::cannot_be_read;
  }
  return Reason::cannot_be_read;
}

Reason reason_for_no_name(NoNameReason no_name) {
  switch (no_name) {
    case NoNameReason::utf8_text:
      return Reason::utf8_text;
    case NoNameReason::already_named:
      return Reason::already_named;
    case NoNameReason::not_bare_file_name:
      return Reason::unsafe_name;
    case NoNameReason::too_long:
    case NoNameReason::none:  // every empty name has a reason; this is the one a lost name comes closest to
      return Reason::too_long;
  }
  return Reason::too_long;
}

}  // namespace

FileOutcome decide(const platform::NativeChar* source_path) {
  FileOutcome outcome;
  outcome.source_path = source_path;
  {
    platform::LoadedFile file;
    outcome.reason = reason_for_load(platform::load_regular_file(source_path, file));
    if (outcome.reason != Reason::none) return outcome;
    outcome.loaded = file.identity;
    if (!classify_content(file.content(), source_path, outcome.new_name, outcome.finding)) {
      outcome.reason = Reason::not_recognised;
      return outcome;
    }
  }  // The content is released, and the file was closed, before the move.
  if (is_empty(outcome.new_name)) {
    outcome.reason = reason_for_no_name(outcome.finding.no_name);
  } else if (is_content_name(outcome.finding.name_source) &&
             platform::names_same_file(source_path, c_str(outcome.new_name))) {
    // Named from its content, and that name in the working folder is this
    // very file: a second run.
    clear(outcome.new_name);
    outcome.reason = Reason::already_named;
  }
  return outcome;
}

}  // namespace firmname
