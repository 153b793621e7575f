#include "recognition/chain.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/packages.h"
#include "fixtures/plain_kinds.h"
#include "platform/files.h"
#include "test_text.h"

namespace firmname {
namespace {

using namespace std::string_literals;
using test::bytes;
using test::content_of;
using test::native;

struct ChainCase {
  std::string what;
  std::string content;
  bool recognised;
  std::string name;  // expected new name when recognised; "" = empty name
  std::string path = "dir/f";
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChainCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.what; }

// The shared cases of the plain kinds, each file in "dir/".
std::vector<ChainCase> chain_cases(const std::vector<fixtures::PlainCase>& table) {
  std::vector<ChainCase> cases;
  for (const fixtures::PlainCase& c : table) {
    const std::string path = "dir/" + c.file;
    cases.push_back({c.file, c.content, c.recognised, c.extension.empty() ? "" : path + c.extension, path});
  }
  return cases;
}

class ClassifyContent : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ClassifyContent, RecognisesAndNames) {
  const ChainCase& c = GetParam();
  const auto data = bytes(c.content);
  NameBuffer out;
  Finding finding;
  append_ascii(out, "stale");  // an accepting recogniser must overwrite it
  const bool recognised = classify_content(content_of(data), native(c.path), out, finding);
  ASSERT_EQ(recognised, c.recognised) << c.what;
  if (recognised) {
    EXPECT_EQ(test::text(out), native(c.name)) << c.what;
    // An empty name always says why.
    EXPECT_EQ(finding.no_name != NoNameReason::none, c.name.empty()) << c.what;
  }
}

// ValuesIn copies the cases, so the temporary vector may end with the statement.
INSTANTIATE_TEST_SUITE_P(PlainKinds, ClassifyContent, ::testing::ValuesIn(chain_cases(fixtures::plain_signatures())));
INSTANTIATE_TEST_SUITE_P(ScriptTexts, ClassifyContent, ::testing::ValuesIn(chain_cases(fixtures::script_texts())));

using fixtures::kFamilyBHeaderSize;
using namespace fixtures::platform_code;

// A family B package whose flags and kind choose between the rules.
std::string family_b(std::uint32_t flags, std::uint16_t kind, std::size_t size = kFamilyBHeaderSize) {
  // The package is built first and the two fields are overwritten afterwards, so a shortened size
  // must still reach past both of them.
  std::string package = fixtures::family_b_package(kDB2012, 3, 0x60, size);
  fixtures::put_u32(package, fixtures::field::kFlagsB, flags);
  fixtures::put_u16(package, fixtures::field::kKindB, kind);
  return package;
}

// The 0 leaves the colour out of the name: the expected names stop at "DB3200_CID53".
std::string family_a(std::uint32_t content_kind, std::uint8_t attributes) {
  return fixtures::family_a_package(kDB3200, 53, 0, attributes, content_kind);
}

// Neighbouring rows differ in one deciding value. With flag 0x200 set, kind 16 means archive and
// kind 0 image; with it clear, kind 16 is timestamped. At 895 bytes the image is still taken but
// the archive is not, and no later rule picks the archive up. In family A the attribute 0x04 does
// not override kinds 0 and 3, while kind 1 is refused without it. The family A timestamp loses its
// century, dashes and colons on the way into the name.
INSTANTIATE_TEST_SUITE_P(
    Packages, ClassifyContent,
    ::testing::Values(
        ChainCase{"timestamped family B package", fixtures::timestamped_b("230102 0304 Update\0"s), true,
                  "230102 0304 Update.DB2010_CID29_RED"},
        ChainCase{"timestamped family A package", fixtures::timestamped_a("2023-01-02 03:04:05 R1A\0"s), true,
                  "230102 0304 05 R1A.DB3150_CID52_BLUE_SERVICE"},
        ChainCase{"family A kind 1 without the timestamp attribute",
                  fixtures::timestamped_a("2023-01-02 03:04:05 R1A\0"s, {kDB3150, 52, 0x09, 0x00}), false, ""},
        ChainCase{"family B, flag clear, kind 16: timestamped", family_b(0, 16), true, "dir/f.DB2012_CID3_BROWN"},
        ChainCase{"family B, flag set, kind 16: archive", family_b(0x200, 16), true, "dir/f.DB2012_CID3_BROWN.sfa"},
        ChainCase{"family B, flag set, kind 0: image", family_b(0x200, 0), true, "dir/f.DB2012_CID3_BROWN.ssw"},
        ChainCase{"family B archive of 895 bytes: nothing takes it", family_b(0x200, 16, 895), false, ""},
        ChainCase{"family B image of 895 bytes: image", family_b(0x200, 0, 895), true, "dir/f.DB2012_CID3_BROWN.ssw"},
        ChainCase{"family B, flag clear, 895 bytes: nothing takes it", family_b(0, 0, 895), false, ""},
        ChainCase{"family A kind 3 with the timestamp attribute: archive", family_a(3, 0x04), true,
                  "dir/f.DB3200_CID53.sfa"},
        ChainCase{"family A kind 0 with the timestamp attribute: image", family_a(0, 0x04), true,
                  "dir/f.DB3200_CID53.ssw"},
        ChainCase{"family A kind 2: nothing takes it", family_a(2, 0x04), false, ""}));

// The parts one after another (appended, as the compiler's warning about
// an insert at the front would have it).
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string whole;
  for (const std::string_view part : parts) whole.append(part);
  return whole;
}

// What classify_content makes of a content, written out whole, so that two
// outcomes compare as one string.
std::string outcome_of(Content content, const platform::NativeString& path) {
  NameBuffer out;
  Finding finding;
  const bool recognised = classify_content(content, path, out, finding);
  const platform::NativeString name = test::text(out);
  return std::to_string(recognised) + "|" + std::string(name.begin(), name.end()) + "|" +
         std::to_string(static_cast<int>(finding.kind)) + "|" + std::to_string(finding.family) + "|" +
         std::string(finding.platform) + "|" + (finding.cid ? std::to_string(*finding.cid) : "-") + "|" +
         std::string(finding.label.view()) + "|" + std::to_string(static_cast<int>(finding.name_source)) + "|" +
         std::to_string(static_cast<int>(finding.no_name));
}

// Every kind's content, as it is and followed by a tail long enough that a
// load's head is only a part of it.
std::vector<std::string> every_kind_of_content() {
  std::vector<std::string> kinds;
  for (const auto& table : {fixtures::plain_signatures(), fixtures::script_texts()}) {
    for (const fixtures::PlainCase& c : table) kinds.push_back(c.content);
  }
  for (const std::string& package :
       {fixtures::timestamped_b("230102 0304 Update\0"s), fixtures::timestamped_a("2023-01-02 03:04:05 R1A\0"s),
        fixtures::archive_b(), fixtures::archive_a(), fixtures::image_b(), fixtures::image_a(),
        family_b(0x200, 16, 895), family_b(0, 0, 895), family_a(2, 0x04)}) {
    kinds.push_back(package);
  }
  kinds.push_back(joined({";", std::string(2 * platform::kHeadSize, ' '), "\nbegin;x"}));
  std::string tail;
  for (std::size_t i = 0; i < 2 * platform::kHeadSize; ++i) tail += static_cast<char>("begin;\r\n\xBA\xBE"[i % 11]);
  const std::size_t plain = kinds.size();
  for (std::size_t i = 0; i < plain; ++i) kinds.push_back(joined({kinds[i], tail}));
  return kinds;
}

// Wherever content_needs_more says a head is enough, the head is classified
// exactly as the whole content is: the same name and the same finding.
TEST(ContentNeedsMore, AHeadThatSufficesIsClassifiedAsTheWholeContent) {
  const platform::NativeString path = native("dir/f");
  for (const std::string& kind : every_kind_of_content()) {
    const auto data = bytes(kind);
    const std::string whole = outcome_of(content_of(data), path);
    for (std::size_t head = 0; head <= data.size(); head += head < 96 ? 1 : 127) {
      const Content part{data.data(), head};
      if (content_needs_more(part, data.size())) continue;
      EXPECT_EQ(outcome_of(part, path), whole) << "a head of " << head << " bytes of " << kind.substr(0, 40);
    }
  }
}

// A load reads the rest only where the head cannot tell: a package, whose
// rules read its body, and a script text whose comment lines go on past the
// head; not a plain kind, nor what nothing recognises.
TEST(ContentNeedsMore, OnlyPackagesAndUnfinishedScriptsNeedMoreThanTheHead) {
  const std::string filler(4 * platform::kHeadSize, '\x5A');
  const struct {
    std::string what;
    std::string content;
    bool needs_more;
  } cases[] = {
      {"unrecognised bytes", filler, false},
      {"compressed SWF", joined({"CWS", filler}), false},
      {"ZIP", joined({"PK\x03\x04", filler}), false},
      {"UTF-8 text", joined({"\xEF\xBB\xBF", filler}), false},
      {"script text", joined({"; comment\r\nbegin;", filler}), false},
      {"text of comment lines and no keyword", joined({"; comment\n[section]\n", filler}), false},
      {"package", joined({fixtures::image_b(), filler}), true},
      {"comment lines past the head", joined({";", filler}), true},
      {"keyword at the head's end", joined({std::string(platform::kHeadSize - 3, ';'), "\nbegin;x", filler}), true},
  };
  for (const auto& c : cases) {
    const auto data = bytes(c.content);
    EXPECT_EQ(content_needs_more({data.data(), platform::kHeadSize}, data.size()), c.needs_more) << c.what;
    EXPECT_FALSE(content_needs_more(content_of(data), data.size())) << c.what << ", whole";
  }
}

// A ZIP named as a format built on ZIP is a ZIP still, named already.
TEST(ClassifyContentNames, ZipBasedDocumentIsAZipAlreadyNamed) {
  const auto data = bytes("PK\x03\x04");
  for (const fixtures::PlainCase& c : fixtures::zip_based_documents()) {
    NameBuffer out;
    Finding finding;
    ASSERT_TRUE(classify_content(content_of(data), native("dir/" + c.file), out, finding)) << c.file;
    EXPECT_TRUE(is_empty(out)) << c.file;
    EXPECT_EQ(finding.kind, FileKind::zip) << c.file;
    EXPECT_EQ(finding.no_name, NoNameReason::already_named) << c.file;
  }
}

TEST(ClassifyContentNames, SourcePathTooLongForSuffixGivesEmptyName) {
  // The name does not fit 259 units: recognised, but never cut.
  const auto data = bytes("CWS");
  // ".swf" adds 4 units: 255 + 4 = 259 just fits, 256 + 4 = 260 does not.
  const auto fits = native(std::string(255, 'a'));
  const auto too_long = native(std::string(256, 'a'));
  NameBuffer out;
  Finding finding;
  ASSERT_TRUE(classify_content(content_of(data), fits, out, finding));
  EXPECT_EQ(test::text(out), fits + native(".swf"));
  // The buffer still holds the 259-unit name from the first call, so the check below also shows
  // that it gets cleared.
  ASSERT_TRUE(classify_content(content_of(data), too_long, out, finding));
  EXPECT_TRUE(is_empty(out));
}

}  // namespace
}  // namespace firmname
