#include "sources/model_table.h"

#include <utility>

#include "platform/places.h"

namespace firmname {

namespace {

constexpr std::string_view kProgramFolder = "firmname";
constexpr std::string_view kModelTableFile = "models.ini";
constexpr std::string_view kModelSection = "models";

// Set once, before any file is classified.
platform::NativeString g_model_table_override;

platform::NativeString model_table_file() {
  if (!g_model_table_override.empty()) return g_model_table_override;
  for (platform::NativeString& place : platform::configuration_file_places(kProgramFolder, kModelTableFile)) {
    if (platform::is_regular_file(place)) return std::move(place);
  }
  return {};
}

}  // namespace

void use_model_table(platform::NativeString file) { g_model_table_override = std::move(file); }

void lookup_model_name(std::string_view region_code, std::span<char, kModelFieldSize> model) {
  model[0] = 0;
  const platform::NativeString table = model_table_file();
  if (!table.empty()) platform::read_profile_string(table, kModelSection, region_code, model);
}

}  // namespace firmname
