#include "sources/model_table.h"

#include <utility>

namespace firmname {

namespace {

constexpr std::string_view kModelTableFile = "models.ini";
constexpr std::string_view kModelSection = "models";

// Set once, before any file is classified.
platform::NativeString g_model_table_override;

}  // namespace

void use_model_table(platform::NativeString file) { g_model_table_override = std::move(file); }

void lookup_model_name(std::string_view region_code, std::span<char, kModelFieldSize> model) {
  model[0] = 0;
  platform::NativeString path = g_model_table_override;
  if (path.empty()) {
    path = platform::executable_folder();
    if (path.empty()) return;
    for (const char c : kModelTableFile) path.push_back(static_cast<platform::NativeChar>(c));
  }
  platform::read_profile_string(path, kModelSection, region_code, model);
}

}  // namespace firmname
