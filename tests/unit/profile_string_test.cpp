// Reading one value of an INI file, as the model table does.
#include "platform/places.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "fixtures/sandbox.h"

namespace firmname {
namespace {

namespace fs = std::filesystem;

class ProfileString : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = box_.write("models.ini",
                      "; model names\r\n"
                      "[other]\r\n"
                      "YY=Wrong\r\n"
                      "[models]\r\n"
                      "YY=Phone7\r\n"
                      "ZZ = spaced value \r\n"
                      "AN=Caf\xE9\r\n"
                      "LONG=0123456789abcdefghijklmnopqrstuvwxyz\r\n");
  }

  std::string read(const fs::path& file, const char* section, const char* key) {
    std::array<char, 32> field;
    field.fill('#');
    const std::size_t length = platform::read_profile_string(file.native(), section, key, field);
    EXPECT_EQ(field[length], '\0');
    return std::string(field.data(), length);
  }

  fixtures::Sandbox box_;
  fs::path ini_;
};

TEST_F(ProfileString, ReadsTheKeyOfItsSection) {
  EXPECT_EQ(read(ini_, "models", "YY"), "Phone7");
  EXPECT_EQ(read(ini_, "other", "YY"), "Wrong");
  EXPECT_EQ(read(ini_, "models", "ZZ"), "spaced value");
  EXPECT_EQ(read(ini_, "models", "AN"), "Caf\xE9");  // ANSI text stays ANSI text
}

TEST_F(ProfileString, CutsALongValueToTheField) {
  EXPECT_EQ(read(ini_, "models", "LONG"), "0123456789abcdefghijklmnopqrstu");
}

TEST_F(ProfileString, MissingFileSectionOrKeyGiveNothing) {
  EXPECT_EQ(read(box_.root / "missing.ini", "models", "YY"), "");
  EXPECT_EQ(read(ini_, "absent", "YY"), "");
  EXPECT_EQ(read(ini_, "models", "XX"), "");
}

TEST_F(ProfileString, FileInAFolderOutsideTheAnsiCodePage) {
  const fs::path folder = box_.root / fs::path(u8"\u041C\u043E\u0434\u0435\u043B\u0438 \u65E5\u672C");
  fs::create_directories(folder);
  fs::copy_file(ini_, folder / "models.ini");
  EXPECT_EQ(read(folder / "models.ini", "models", "YY"), "Phone7");
}

}  // namespace
}  // namespace firmname
