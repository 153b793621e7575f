// The fixture of the walk's tests: a sandbox folder, and the walk's items
// shown as lines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/walk.h"
#include "fixtures/sandbox.h"
#include "platform/folders.h"

namespace firmname::test {

class WalkTest : public ::testing::Test {
 protected:
  // The walk's items as paths below the sandbox, in UTF-8 with "/", and a
  // problem after a colon.
  std::vector<std::string> walk(const std::filesystem::path& root, HiddenEntries hidden = HiddenEntries::skipped) {
    items_.clear();
    const auto status = platform::status_of(root.c_str());
    walk_folder(root.c_str(), status ? status->identity : platform::FileIdentity{}, hidden, seen_, items_);
    std::vector<std::string> shown;
    for (const WalkItem& item : items_) {
      const std::u8string relative = std::filesystem::path(item.path).lexically_relative(box_.root).generic_u8string();
      std::string line(relative.begin(), relative.end());
      if (item.problem == WalkProblem::unreadable) line += ": unreadable";
      if (item.problem == WalkProblem::folder_loop) line += ": loop";
      shown.push_back(line);
    }
    return shown;
  }

  fixtures::Sandbox box_;
  SeenFiles seen_;               // shared by the walks of one test, as in one run
  std::vector<WalkItem> items_;  // of the last walk
};

}  // namespace firmname::test
