// Reading one value of an INI file, and a section read once for many
// lookups, which must give what reading each value gives.
#include "platform/places.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/sandbox.h"

namespace firmname {
namespace {

namespace fs = std::filesystem;

class ProfileString : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same key stands in [other] ahead of [models], so a reader that ignored section names
    // would return "Wrong".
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

  // Reads through a field of 32 bytes filled with '#', so a missing ending zero shows. The text is
  // built from the returned length, which ties the length to the content in every test that calls
  // this.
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
  // The value has 36 characters. The field takes 31 of them, the ten digits and the letters a to
  // u, and the ending zero.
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

std::string utf16_le(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// For each file and key, the lookup in a section read once is compared with a fresh read of the
// file, so no expected values are listed. A fault shared by both ways would not show here; the
// tests above check fixed values.
TEST_F(ProfileString, SectionReadOnceGivesWhatEachReadGives) {
  // No request is longer than this once trimmed; LONG just fits. LONGKEY is in the first file but
  // is not requested, so leaving it out of the section changes no answer.
  constexpr std::size_t kLongestKey = 4;
  // In the first file YY without = hides yy=second, and L stands only in a second [models], which
  // is not read; both ways must agree on such cases.
  const std::string files[] = {
      "[models]\r\n;Y=comment\r\nYY\r\nyy=second\r\n=empty\r\n  Q  =  'q'  \r\nA B=ab\r\n\"Y\"=quoted\r\n#h=hash\r\n"
      "\xC9=upper\r\nLONGKEY=long\r\nLONG=four\r\n[other]\r\nZ=z\r\n[models]\r\nL=late\r\n",
      utf16_le(u"[Models]\r\nyY=Wide\r\n\u00E9=lower\r\n\u0100=outside\r\nq=\u0100\u00E9\r\n"),
      "\xEF\xBB\xBF[models]\nQ=\xC4\x80x\xE2\x82\xAC\n\xC3\x89=upper\n",
      "[other]\nYY=Wrong\n",
      "",
  };
  const std::string requests[] = {"YY",  "yy",    "yY", " YY",  "YY\t", ";Y", "Y", "",     " ",    "Q",
                                  "A B", "\"Y\"", "#h", "\xC9", "\xE9", "L",  "Z", "LONG", "\x80", "AN"};
  std::vector<fs::path> tables = {ini_, box_.root / "missing.ini"};
  // The name comes from the number of tables so far, so these files are 2.ini to 6.ini and none
  // replaces another.
  for (const std::string& text : files) tables.push_back(box_.write(std::to_string(tables.size()) + ".ini", text));
  for (const fs::path& file : tables) {
    const platform::ProfileSection section = platform::read_profile_section(file.native(), "models", kLongestKey, 32);
    for (const std::string& key : requests) {
      std::array<char, 32> field;
      field.fill('#');
      const std::size_t length = platform::find_profile_value(section, key, field);
      EXPECT_EQ(std::string(field.data(), length), read(file, "models", key.c_str()))
          << file.filename() << " [" << key << "]";
      EXPECT_EQ(field[length], '\0');
    }
  }
}

// With a limit of two letters LONG is left out, while the empty key stays because a request can
// name it.
TEST_F(ProfileString, SectionHoldsOnlyTheKeysARequestCanName) {
  const fs::path file =
      box_.write("short.ini", "[models]\r\nYY=a\r\nyy=b\r\nLONG=c\r\n=d\r\nQ=e\r\n[other]\r\nZ=f\r\n");
  const platform::ProfileSection section = platform::read_profile_section(file.native(), "models", 2, 32);
  ASSERT_EQ(section.entries.size(), 3u);  // "", q and yy: one for the two spellings of YY
  // The entries are in order of their folded keys and not in file order, so yy comes last although
  // it is first in the file. Its value is "a" because the first spelling wins over the later yy=b.
  EXPECT_EQ(section.entries[2].value, "a");
}

}  // namespace
}  // namespace firmname
