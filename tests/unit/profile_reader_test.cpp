// The POSIX reader of INI values, on in-memory files, and on a real one.
#include "platform/profile_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/sandbox.h"
#include "platform/places.h"

namespace firmname::platform {
namespace {

// Writes the byte-order mark and then each unit as two bytes, in the order the mark announces:
// U+0100 becomes 00 01 in little endian and 01 00 in big endian. Units are taken as they stand, so
// a surrogate pair would be written as two units.
std::string utf16(std::u16string_view text, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes.push_back(big_endian ? high : low);
    bytes.push_back(big_endian ? low : high);
  }
  return bytes;
}

// Looks a value up directly in the bytes of a file. The field is filled with 'X' first, so the
// check for a zero at out[length] passes only if the reader ended the text itself. The size given
// to the reader must not exceed the 64 bytes of the array.
std::string value_of(std::string_view file, std::string_view section, std::string_view key, std::size_t size = 32) {
  std::array<char, 64> out;
  out.fill('X');
  const std::size_t length = find_profile_string({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()},
                                                 section, key, {out.data(), size});
  EXPECT_EQ(out[length], '\0');
  return std::string(out.data(), length);
}

// The file and the key are std::string and not C strings, since some cases hold zero bytes or
// UTF-16 text.
struct Case {
  const char* what;
  std::string file;
  std::string key;
  std::string value;
};

// Values read from a section "models", each into a field of 32 bytes.
const std::vector<Case>& value_cases() {
  using namespace std::string_literals;
  // Built once and shared by the test of whole files and the test of parts. Cases with a zero byte
  // need the s suffix: without it the string would stop at the zero. In the best-fit case U+0100
  // becomes A, the euro sign becomes 0x80, the four-byte sequence becomes two question marks,
  // U+0218 becomes one, and U+01CD becomes A. In the last case the quotes make the raw value 33
  // characters long, so they have to go before the cut to 31.
  static const std::vector<Case> cases = {
      {"plain entry", "[models]\r\nYY=Phone7\r\n", "YY", "Phone7"},
      {"missing key", "[models]\r\nYY=Phone7\r\n", "ZZ", ""},
      {"missing section", "[other]\r\nYY=Phone7\r\n", "YY", ""},
      {"empty file", "", "YY", ""},
      {"keys before any section", "YY=v\n[models]\n", "YY", ""},
      {"8-bit text", "[models]\n\xC9=\xE9t\xE9\x80\n", "\xC9", "\xE9t\xE9\x80"},
      {"only ASCII letters fold", "[models]\n\xC9=upper\n", "\xE9", ""},
      {"UTF-8 with best fit", "\xEF\xBB\xBF[models]\nQ=\xC4\x80x\xE2\x82\xAC\xF0\x9F\x98\x80z\xC8\x98\xC7\x8D\n", "Q",
       "Ax\x80??z?A"},
      {"UTF-8 key in the ANSI code page", "\xEF\xBB\xBF[models]\n\xC3\x89=upper\n", "\xC9", "upper"},
      {"invalid UTF-8", "\xEF\xBB\xBF[models]\nQ=a\xC3(b\n", "Q", "a?(b"},
      {"UTF-16 LE", utf16(u"[models]\r\nYY=Phone7\u00E9\u0100\r\n", false), "YY",
       "Phone7\xE9"
       "A"},
      {"UTF-16 BE", utf16(u"[models]\r\nYY=Phone7\u00E9\r\n", true), "YY", "Phone7\xE9"},
      {"CR and LF in any mix", "[models]\rA=1\nB=2\r\n\n\rC=3", "C", "3"},
      {"blanks trimmed", "  [ models ]  \n\t YY \v= \f Phone 7 \x1A\r\n", "YY", "Phone 7"},
      {"no-break space is no blank", "[models]\nYY=\xA0x\xA0\n", "YY", "\xA0x\xA0"},
      {"section name up to the last ]", "[models] x]\nYY=v\n", "YY", ""},
      {"text after the section ignored", "[models] x=y\nYY=v\n", "YY", "v"},
      {"[ without ] is a key", "[models]\n[YY=v\n", "[YY", "v"},
      {"key without = hides a later one", "[models]\nYY\nYY=late\n", "YY", ""},
      {"key without = leaves others", "[models]\nYY\nZZ=z\n", "ZZ", "z"},
      {"0 ends a key", "[models]\nY\0junk=v\n"s, "Y", "v"},
      {"0 ends a value", "[models]\nZZ=ab\0cd\n"s, "ZZ", "ab"},
      {"no comment lines", "[models]\n;x=y\n", ";x", "y"},
      {"# is ordinary", "[models]\n#a=b\n", "#a", "b"},
      {"no trailing comments", "[models]\nYY=x ; y\n", "YY", "x ; y"},
      {"names fold ASCII case", "[MODELS]\nyy=v\n", "YY", "v"},
      {"only the first section", "[models]\nA=1\n[other]\n[Models]\nYY=v\n", "YY", ""},
      {"first key wins", "[models]\nYY=first\nyy=second\n", "YY", "first"},
      {"empty key", "[models]\n=empty\n", "", "empty"},
      {"requested key trimmed", "[models]\nYY=v\n", " YY\t", "v"},
      {"double quotes removed", "[models]\nYY=\"Phone 7\"\n", "YY", "Phone 7"},
      {"single quotes removed", "[models]\nYY='x'\n", "YY", "x"},
      {"quotes must match", "[models]\nYY=\"x'\n", "YY", "\"x'"},
      {"one quote stays", "[models]\nYY=\"\n", "YY", "\""},
      {"only one pair", "[models]\nYY=''x''\n", "YY", "'x'"},
      {"cut to 31", "[models]\nYY=" + std::string(40, 'a') + "\n", "YY", std::string(31, 'a')},
      {"quoted 31 kept whole", "[models]\nYY=\"" + std::string(31, 'a') + "\"\n", "YY", std::string(31, 'a')},
  };
  return cases;
}

TEST(ProfileReader, ReadsValuesAsTheWindowsCallDoes) {
  for (const Case& c : value_cases()) EXPECT_EQ(value_of(c.file, "models", c.key), c.value) << c.what;
  // The size counts the ending zero: four bytes leave room for "Pho", and one byte holds the zero
  // alone.
  EXPECT_EQ(value_of("[models]\nYY=Phone7\n", "models", "YY", 4), "Pho");
  EXPECT_EQ(value_of("[models]\nYY=Phone7\n", "models", "YY", 1), "");
}

// The file as it comes from a disk, a few bytes at a time: a part may end
// anywhere, in a line end, a UTF-8 sequence, a UTF-16 unit or a byte-order
// mark.
ProfileSection read_in_parts(std::string_view file, std::size_t part, std::size_t longest_key) {
  // The longest key is fixed before any byte is read, so a later lookup must not ask for a longer
  // one. The caller passes the untrimmed length, which is enough: " YY\t" gives 4 for a key of 2.
  ProfileSectionReading reading = start_profile_section("models", longest_key, 32);
  // An empty file never enters the loop, so the reading is finished without having been fed. The
  // last part may be shorter, as substr stops at the end of the file.
  for (std::size_t at = 0; at < file.size(); at += part) {
    const std::string_view bytes = file.substr(at, part);
    feed_profile_section(reading, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }
  // Finishing is what closes a last line that has no line end, such as "C=3" in the case of mixed
  // CR and LF.
  return finish_profile_section(reading);
}

TEST(ProfileReader, ReadsTheSameInPartsOfAnySize) {
  // Parts of one byte split every mark, line end and sequence. Parts of two keep UTF-16 units
  // whole, while parts of three and seven cut through a unit at every other boundary.
  for (const std::size_t part : {1, 2, 3, 7}) {
    for (const Case& c : value_cases()) {
      std::array<char, 32> out;
      // The section is a temporary that lives until the end of this statement, by which time the
      // value has been copied into out.
      const std::size_t length = find_profile_value(read_in_parts(c.file, part, c.key.size()), c.key, out);
      EXPECT_EQ(std::string(out.data(), length), c.value) << c.what << ", parts of " << part;
    }
  }
}

TEST(ProfileReader, HoldsOnlyWhatMayMatterOfTheLineNotYetEnded) {
  // Long lines that cannot matter: a key of another section, and a key
  // longer than any request.
  std::string file =
      "[other]\r\nKey=" + std::string(1 << 20, 'x') + "\r\n[models]\r\n  Key" + std::string(1 << 20, 'x') + "=v\r\n";
  // These keys have at least four letters and the longest key asked for has two, so none of them
  // may end up among the entries.
  for (int k = 0; k < 20'000; ++k) file += "Key" + std::to_string(k) + "=Model " + std::to_string(k) + "\r\n";
  file += "YY=Phone7\r\n[later]\r\n" + std::string(1 << 20, 'x');
  constexpr std::size_t kPart = 4096;
  ProfileSectionReading reading = start_profile_section("models", 2, 32);
  std::size_t most_pending = 0;
  std::size_t fed = 0;
  // The loop stops after the part in which the section was seen to end. By then fed already counts
  // that whole part, which is why the bound below allows up to one part beyond the header
  // "[later]".
  for (; fed < file.size() && !reading.section_ended; fed += kPart) {
    const std::string_view bytes = std::string_view(file).substr(fed, kPart);
    feed_profile_section(reading, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    // Measured after each part, since a peak in the middle of the file would not show at the end.
    most_pending = std::max(most_pending, reading.pending.size());
  }
  EXPECT_LT(fed, file.size() - (1 << 20) + kPart);  // nothing past the section's end is wanted
  EXPECT_LE(most_pending, kPart + 32);              // a part, and the short line it ends in the middle of
  const ProfileSection section = finish_profile_section(reading);
  ASSERT_EQ(section.entries.size(), 1u);
  // The key is held with its ASCII letters folded to lower case, so YY in the file is found here
  // as yy.
  EXPECT_EQ(section.entries[0].key, "yy");
  EXPECT_EQ(section.entries[0].value, "Phone7");
}

TEST(ProfileReader, ReadsTheFileByName) {
  const fixtures::Sandbox box;
  const std::filesystem::path& folder = box.root;
  box.write("models.ini", "[models]\nYY=Phone7\n");
  std::array<char, 32> out;
  out.fill('X');
  // The length leaves out the ending zero: "Phone7" gives 6.
  EXPECT_EQ(read_profile_string((folder / "models.ini").native(), "models", "YY", out), 6u);
  EXPECT_EQ(std::string(out.data()), "Phone7");
  EXPECT_EQ(read_profile_string((folder / "missing.ini").native(), "models", "YY", out), 0u);
  // The field still held "Phone7" from the read before, so a missing file must also write the
  // zero, not just return 0.
  EXPECT_EQ(out[0], '\0');
  // A path that names a folder gives nothing, like a missing file.
  EXPECT_EQ(read_profile_string(folder.native(), "models", "YY", out), 0u);
}

}  // namespace
}  // namespace firmname::platform
