// Where a configuration file is looked for on POSIX: the XDG rules for the
// user's folder, read from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/places.h"

namespace firmname {
namespace {

// Sets (or, given nothing, unsets) a variable for one scope.
class ScopedVariable {
 public:
  // Only the pointer to the name is kept, so the string must outlive the object, as the literals
  // below do. The old value is copied into old_ before set() runs, because changing the
  // environment may invalidate what getenv returned.
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  // A variable that was unset at the start left old_ without a value, so it is unset again rather
  // than set to an empty string.
  ~ScopedVariable() { set(old_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PosixConfigurationPlaces, UserFolderFollowsTheXdgRules) {
  struct Case {
    const char* what;
    std::optional<std::string> config_home;
    std::optional<std::string> home;
    std::optional<std::string> user_place;  // between beside-the-executable and /etc
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME", "/x/config", "/x/home", "/x/config/tool/t.ini"},
      {"unset: ~/.config", std::nullopt, "/x/home", "/x/home/.config/tool/t.ini"},
      {"empty: ~/.config", "", "/x/home", "/x/home/.config/tool/t.ini"},
      {"relative: ignored", "config", "/x/home", "/x/home/.config/tool/t.ini"},
      {"no home, no user folder", std::nullopt, std::nullopt, std::nullopt},
      {"empty home, no user folder", std::nullopt, "", std::nullopt},
  };
  const std::string beside = platform::executable_folder() + "t.ini";
  // With an empty folder the first place would be the bare file name, relative to the working
  // directory, and the comparisons below would still pass.
  ASSERT_NE(beside, "t.ini");
  for (const Case& c : cases) {
    // Both guards end with the loop's pass, so each case starts from the process's own
    // environment.
    const ScopedVariable config_home("XDG_CONFIG_HOME", c.config_home);
    const ScopedVariable home("HOME", c.home);
    std::vector<std::string> expected{beside};
    if (c.user_place) expected.push_back(*c.user_place);
    expected.push_back("/etc/tool/t.ini");
    EXPECT_EQ(platform::configuration_file_places("tool", "t.ini"), expected) << c.what;
  }
}

}  // namespace
}  // namespace firmname
