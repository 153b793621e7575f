#include "driver/decide.h"

#include "platform/folders.h"
#include "platform/moves.h"
#include "recognition/chain.h"

namespace firmname {

namespace {

Reason reason_for_no_name(NoNameReason no_name) {
  switch (no_name) {
    case NoNameReason::utf8_text:
      return Reason::utf8_text;
    case NoNameReason::already_named:
      return Reason::already_named;
    case NoNameReason::not_bare_file_name:
      return Reason::unsafe_name;
    case NoNameReason::too_long:
      return Reason::too_long;
    case NoNameReason::none:  // every empty name is given a reason, so this is a fault of the program
      return Reason::internal_error;
  }
  return Reason::internal_error;
}

// Puts the bare name from the content into the folder the options choose;
// false when the path would not fit a name.
bool place_content_name(const platform::NativeChar* source_path, const Options& options, NameBuffer& name) {
  platform::NativeString folder;  // with its separator
  switch (options.content_names) {
    case ContentNameFolder::working_folder:
      return true;
    case ContentNameFolder::own_folder:
      folder = platform::folder_part(source_path);
      break;
    case ContentNameFolder::given_folder:
      folder = platform::join_path(options.given_folder, {});
      break;
  }
  NameBuffer placed;
  if (!append(placed, folder) || !append(placed, name)) return false;
  name = placed;
  return true;
}

// Where the move puts the file: a name in the source's own folder, for a
// walked file through that folder's handle, or the new name as a path.
platform::Place target_of(const platform::Place& source, const NameBuffer& new_name, bool in_source_folder) {
  const platform::NativeView name = text_of(new_name);
  if (!in_source_folder || !source.folder) return {nullptr, platform::NativeString(name)};
  return {source.folder, platform::NativeString(name.substr(platform::folder_part(name).size()))};
}

}  // namespace

FileOutcome decide(const WalkItem& item, const Options& options) {
  const platform::NativeChar* const source_path = item.path.c_str();
  FileOutcome outcome;
  outcome.source_path = source_path;
  outcome.source = item.place;
  {
    platform::LoadedFile file;
    // Most files are told by their head, and only that is read of them.
    platform::LoadResult loaded = platform::load_regular_file(
        item.place, file, item.listed,
        [](std::span<const std::uint8_t> head, std::uint64_t size) { return !content_needs_more(head, size); });
    outcome.reason = reason_for_load(loaded.status);
    if (outcome.reason != Reason::none) {
      outcome.system_message = std::move(loaded.system_message);
      return outcome;
    }
    outcome.loaded = file.identity;
    const bool recognised = classify_content(file.content(), source_path, outcome.new_name, outcome.finding);
    if (!platform::content_is_intact(file)) {
      outcome.finding = {};  // decided from bytes the file no longer has
      clear(outcome.new_name);
      outcome.reason = Reason::cannot_be_read;
      outcome.system_message = platform::kCutShortWhileRead;
      return outcome;
    }
    if (!recognised) {
      outcome.reason = Reason::not_recognised;
      return outcome;
    }
  }  // The content is released, and the file was closed, before the move.
  const bool content_name = is_content_name(outcome.finding.name_source);
  if (is_empty(outcome.new_name)) {
    outcome.reason = reason_for_no_name(outcome.finding.no_name);
    return outcome;
  }
  if (content_name && !place_content_name(source_path, options, outcome.new_name)) {
    clear(outcome.new_name);
    outcome.reason = Reason::too_long;
    return outcome;
  }
  outcome.target =
      target_of(item.place, outcome.new_name, !content_name || options.content_names == ContentNameFolder::own_folder);
  // A walked file's entry is the file loaded (no link is followed there),
  // so the name it would get need only be looked up.
  if (content_name && (item.place.folder ? platform::is_entry_of(outcome.target, outcome.loaded)
                                         : platform::names_same_file(item.place, outcome.target))) {
    // Named from its content, and that name in its folder is this very
    // file: a second run.
    clear(outcome.new_name);
    outcome.target = {};
    outcome.reason = Reason::already_named;
  }
  return outcome;
}

}  // namespace firmname
