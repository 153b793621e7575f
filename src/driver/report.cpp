/*
 * Turns the outcome of one file into a line of text or JSON, sends it to the right stream, and
 * keeps the tally that the closing summary prints. report picks one line at most for a file: JSON
 * comes before all else, then a failure for standard error, then the verbose line. Lines are built
 * whole, line end included, before they are written. A failed write does not stop the run; its
 * reason stays in the WriteError that the caller passes from line to line.
 */
#include "driver/report.h"

#include <array>
#include <string_view>

#include "driver/json_text.h"
#include "driver/quoted_name.h"
#include "platform/output.h"

namespace firmname {

namespace {

// Indexed by FileKind; "" for none.
constexpr std::array<std::string_view, 8> kKindNames = {
    "", "swf", "script", "utf8 text", "zip", "timestamped package", "archive package", "image package",
};
// Holds image_package to index 7, the last name. A kind added after it must get a name here and
// take its place in this check.
static_assert(kKindNames.size() == static_cast<std::size_t>(FileKind::image_package) + 1);

// Indexed by NameSource; "" for none.
constexpr std::array<std::string_view, 5> kNameSourceNames = {"", "path", "timestamp", "descriptor",
                                                              "revision strings"};
// The same tie for revision_strings at index 4.
static_assert(kNameSourceNames.size() == static_cast<std::size_t>(NameSource::revision_strings) + 1);

std::string_view outcome_word(const FileOutcome& outcome, bool dry_run) {
  switch (outcome_of(outcome)) {
    case Outcome::renamed:
      return dry_run ? "would rename" : "renamed";
    case Outcome::left_alone:
      return "left alone";
    case Outcome::failed:
      return "failed";
  }
  // Reached only by a value outside the enumerators; without a default, the compiler can warn of
  // an unhandled one.
  return "failed";
}

// The reason as JSON gives it: a failed move with the system's words.
std::string full_reason(const FileOutcome& outcome) {
  std::string text(reason_text(outcome.reason));
  // Other reasons drop their system message here, while failure_line adds it whatever the reason.
  if (outcome.reason == Reason::move_failed && !outcome.system_message.empty()) text += ": " + outcome.system_message;
  return text;
}

// An empty value becomes null, never "", so callers pass an empty view for a field that has
// nothing to say.
void append_text_field(std::string& out, std::string_view key, std::string_view value) {
  append_json_key(out, key);
  if (value.empty()) {
    out += "null";
  } else {
    append_json_string(out, value);
  }
}

}  // namespace

std::string verbose_line(const FileOutcome& outcome, bool dry_run) {
  std::string line = quoted_name(platform::native_to_utf8(outcome.source_path));
  if (outcome.reason == Reason::none) {
    line += " -> ";
    line += quoted_name(platform::native_to_utf8(text_of(outcome.new_name)));
    if (dry_run) line += " (dry run)";
  } else {
    line += ": left alone: ";
    line += full_reason(outcome);
    // For a duplicate, new_name is the name that follows "of", not one the file was given.
    if (outcome.reason == Reason::duplicate) {
      line += " of ";
      line += quoted_name(platform::native_to_utf8(text_of(outcome.new_name)));
    }
  }
  line += '\n';
  return line;
}

std::string failure_line(const FileOutcome& outcome) {
  std::string line = "firmname: " + quoted_name(platform::native_to_utf8(outcome.source_path)) + ": ";
  line += reason_text(outcome.reason);
  if (!outcome.system_message.empty()) line += ": " + outcome.system_message;
  line += '\n';
  return line;
}

std::string json_line(const FileOutcome& outcome, bool dry_run) {
  const Finding& finding = outcome.finding;
  std::string line = "{";
  append_json_path_field(line, "path", platform::native_to_utf8(outcome.source_path));
  append_text_field(line, "outcome", outcome_word(outcome, dry_run));
  // Depends on the name alone, not on the reason: a file that was not renamed still shows new_path
  // when a name was set.
  if (is_empty(outcome.new_name)) {
    append_text_field(line, "new_path", {});
  } else {
    append_json_path_field(line, "new_path", platform::native_to_utf8(text_of(outcome.new_name)));
  }
  append_text_field(line, "reason", outcome.reason == Reason::none ? std::string() : full_reason(outcome));
  append_text_field(line, "kind", kKindNames[static_cast<std::size_t>(finding.kind)]);
  // For other kinds these five keys are left out altogether, not written as null.
  if (is_package(finding.kind)) {
    // The family is a single character, 0 for none; the view points into the finding, which
    // outlives the call.
    append_text_field(line, "family", finding.family == 0 ? std::string_view() : std::string_view(&finding.family, 1));
    append_text_field(line, "platform", finding.platform);
    append_json_key(line, "cid");
    // Written as a bare number; a cid of 0 is present and prints 0, only an absent one prints
    // null.
    line += finding.cid ? std::to_string(*finding.cid) : "null";
    append_text_field(line, "label", finding.label.view());
    append_text_field(line, "name_source", kNameSourceNames[static_cast<std::size_t>(finding.name_source)]);
  }
  line += "}\n";
  return line;
}

void write_line(platform::OutputStream stream, std::string_view text, WriteError& error) {
  // The write is tried even after an earlier loss. The system's reason is fetched right after the
  // failure, and only while error is empty, so the first one stays.
  if (!platform::write_output(stream, text) && !error) error = platform::last_output_error();
}

void report(const FileOutcome& outcome, const Options& options, WriteError& error) {
  if (options.json) {
    write_line(platform::OutputStream::standard_output, json_line(outcome, options.dry_run), error);
  } else if (options.any_option && is_failure(outcome.reason)) {
    // With --json this is not reached, so a failure is then told once, in its JSON line.
    write_line(platform::OutputStream::standard_error, failure_line(outcome), error);
  } else if (prints_lines(options)) {
    write_line(platform::OutputStream::standard_output, verbose_line(outcome, options.dry_run), error);
  }
}

void count(Tally& tally, const FileOutcome& outcome) {
  switch (outcome_of(outcome)) {
    case Outcome::renamed:
      ++tally.renamed;
      break;
    case Outcome::left_alone:
      ++tally.left_alone;
      break;
    case Outcome::failed:
      ++tally.failed;
      break;
  }
}

std::string summary_line(const Tally& tally, bool dry_run) {
  // A tally of 3, 1 and 0 gives "3 renamed, 1 left alone, 0 failed"; a dry run changes only the
  // first wording.
  return std::to_string(tally.renamed) + (dry_run ? " would rename, " : " renamed, ") +
         std::to_string(tally.left_alone) + " left alone, " + std::to_string(tally.failed) + " failed\n";
}

}  // namespace firmname
