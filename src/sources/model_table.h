// The model table: models.ini, section "models", maps the short region
// codes of revision strings to phone model names. The file is optional and
// only ever read: once a run, by its first lookup, which keeps only the keys
// a region code can be; every thread then shares what it kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/text.h"

namespace firmname {

// A model name: at most 31 bytes in the ANSI code page and a terminator.
inline constexpr std::size_t kModelFieldSize = 32;

// The longest region code that is looked up; a longer one names no model.
inline constexpr std::size_t kLongestRegionCode = 2;

// From now on, look the models up in `file` only, in place of the usual
// places (a table named on the command line). Before the first lookup.
void use_model_table(platform::NativeString file);

// Writes the model name listed for `region_code` (8-bit content text, at
// most kLongestRegionCode bytes) into `model`, cut to 31 bytes; or "" when
// there is no table, or the section or the entry is missing. The table is
// the one named by use_model_table, else the first of the configuration
// places that holds a file (beside the executable first): that one only,
// even if it lacks the entry. Any thread may call it, at once.
void lookup_model_name(std::string_view region_code, std::span<char, kModelFieldSize> model);

// About the bytes the table holds for the run: none before the first
// lookup, the file's size while that lookup reads it, then what it kept.
std::uint64_t model_table_bytes();

}  // namespace firmname
