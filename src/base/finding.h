// What the recognition chain found in a file, beside the name it wrote:
// filled in by the recogniser that accepts, as it decides, so that a report
// can say what the file is and why it kept its name without looking again.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/variant_label.h"

namespace firmname {

enum class FileKind : std::uint8_t {
  unknown,
  swf,
  script,
  utf8_text,
  zip,
  timestamped_package,
  archive_package,
  image_package,
};

// Where the stem of the new name came from.
enum class NameSource : std::uint8_t { none, path, timestamp, descriptor, revision_strings };

// Why a recognised file got the empty name.
enum class NoNameReason : std::uint8_t {
  none,                // it has a name
  utf8_text,           // known, and always left alone
  already_named,       // its path ends with the suffix it would get
  not_bare_file_name,  // the stem from the content would leave the folder or is refused by Windows
  too_long,            // the name would not fit: names are never cut
};

struct Finding {
  FileKind kind = FileKind::unknown;
  // Packages only: the header's family ('A' or 'B', 0 for none), platform
  // name, CID and label.
  char family = 0;
  std::string_view platform;  // from the platform tables, which outlive every finding
  std::optional<std::int32_t> cid;
  VariantLabel label;
  NameSource name_source = NameSource::none;
  NoNameReason no_name = NoNameReason::none;
};

inline bool is_package(FileKind kind) {
  return kind == FileKind::timestamped_package || kind == FileKind::archive_package || kind == FileKind::image_package;
}

// True when the stem of a name from this source is taken from the content,
// so the name is a bare file name for the working folder.
inline bool is_content_name(NameSource source) {
  return source == NameSource::timestamp || source == NameSource::descriptor || source == NameSource::revision_strings;
}

}  // namespace firmname
