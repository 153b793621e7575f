#include "sources/model_table.h"

#include "platform/platform.h"

namespace firmname {

namespace {

constexpr std::string_view kModelTableFile = "models.ini";
constexpr std::string_view kModelSection = "models";

}  // namespace

void lookup_model_name(std::string_view region_code, std::span<char, kModelFieldSize> model) {
  model[0] = 0;
  platform::NativeString path = platform::executable_folder();
  if (path.empty()) return;
  for (const char c : kModelTableFile) path.push_back(static_cast<platform::NativeChar>(c));
  platform::read_profile_string(path, kModelSection, region_code, model);
}

}  // namespace firmname
