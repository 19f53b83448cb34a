/*
 * Checks loadConfig and saveConfig on real files in a scratch folder. loadConfig must return the
 * stored flags string. It falls back to -C when the file is missing, unreadable or not a JSON
 * object, or when flags holds a string-less value such as a number or array. saveConfig must write
 * an exact pretty-printed JSON object, keep the mode of a file it replaces, leave no other file
 * behind and create no missing folder. withCrLf is checked on its own for line-break conversion.
 */
#include "config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace dropdeck {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// A null content means no file is written, unlike an empty string, which writes an empty file.
struct LoadCase {
  const char* label;
  const char* content;  // nullptr: no file at all
  const char* flags;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.label; }

// Member names match in any letter case and the last match wins. A null value gives an empty line
// when nothing matched before it and otherwise leaves the earlier value; numbers and arrays give
// the default -C.
const LoadCase kLoad[] = {
    {"MissingFileGivesDefault", nullptr, "-C"},
    {"EmptyObjectGivesEmptyLine", "{}", ""},
    {"StoredFlags", R"({"flags": "-z 5 -a 0.5"})", "-z 5 -a 0.5"},
    {"MemberNameAnyCase", R"({"FLAGS": "x"})", "x"},
    {"MixedCaseMemberName", R"({"Flags": "y", "other": 3})", "y"},
    {"NullGivesEmptyLine", R"({"flags": null})", ""},
    {"NullLeavesEarlierValue", R"({"flags": "a", "FLAGS": null})", "a"},
    {"LastMatchingMemberWins", R"({"flags": "a", "Flags": "b"})", "b"},
    {"NumberGivesDefault", R"({"flags": 5})", "-C"},
    {"ArrayValueGivesDefault", R"({"flags": ["-C"]})", "-C"},
    {"NotAnObjectGivesDefault", R"(["-C -z 5"])", "-C"},
    {"TopLevelNullGivesDefault", "null", "-C"},
    {"NotJsonGivesDefault", "flags = -z 5", "-C"},
    {"TruncatedJsonGivesDefault", R"({"flags": "-z)", "-C"},
    {"EmptyFileGivesDefault", "", "-C"},
    {"EscapesReadBack", R"({"flags": "\u003c\u003e\u0026\r\n"})", "<>&\r\n"},
};

class LoadConfigTest : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadConfigTest, GivesOptionsLine) {
  const LoadCase& c = GetParam();
  TempDir dir;
  // Only rows with content write a file, so the missing-file row reads a path that does not exist.
  if (c.content) writeFile(dir / "config.json", c.content);
  EXPECT_EQ(loadConfig(dir / "config.json"), c.flags);
}

INSTANTIATE_TEST_SUITE_P(Files, LoadConfigTest, testing::ValuesIn(kLoad),
                         [](const auto& info) { return std::string(info.param.label); });

// A directory at the config path cannot be read as a file, so the default -C comes back.
TEST(LoadConfig, DirectoryInPlaceOfFileGivesDefault) {
  TempDir dir;
  std::filesystem::create_directory(dir / "config.json");
  EXPECT_EQ(loadConfig(dir / "config.json"), "-C");
}

struct SaveCase {
  const char* label;
  std::string flags;
  std::string bytes;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.label; }

const SaveCase kSave[] = {
    {"PlainLine", "-C -a 0.5", "{\n  \"flags\": \"-C -a 0.5\"\n}"},
    {"EmptyLine", "", "{\n  \"flags\": \"\"\n}"},
    {"HtmlCharactersAndLineBreak", "-o <a>&b\r\n-C",
     "{\n  \"flags\": \"-o \\u003ca\\u003e\\u0026b\\r\\n-C\"\n}"},
    {"QuotesBackslashesAndTabs", "\"x\"\\\t", "{\n  \"flags\": \"\\\"x\\\"\\\\\\t\"\n}"},
    {"NonAsciiKeptAsIs", "-o \xC3\xA9t\xC3\xA9.svg", "{\n  \"flags\": \"-o \xC3\xA9t\xC3\xA9.svg\"\n}"},
    {"InvalidUtf8Replaced", "a\xFFz", "{\n  \"flags\": \"a\xEF\xBF\xBDz\"\n}"},
};

class SaveConfigTest : public testing::TestWithParam<SaveCase> {};

TEST_P(SaveConfigTest, WritesExactBytesThatReadBack) {
  const SaveCase& c = GetParam();
  TempDir dir;
  saveConfig(c.flags, dir / "config.json");
  EXPECT_EQ(readFile(dir / "config.json"), c.bytes);
  // The round trip is skipped for input holding byte 0xFF, because its replacement cannot read
  // back as the original byte.
  if (c.flags.find('\xFF') == std::string::npos) {
    EXPECT_EQ(loadConfig(dir / "config.json"), c.flags);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, SaveConfigTest, testing::ValuesIn(kSave),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SaveConfig, ReplacesOldFileAndLeavesNothingElse) {
  TempDir dir;
  // The old file is longer than the new content and has an extra member, so any leftover of it
  // would show in the exact comparison.
  writeFile(dir / "config.json", R"({"flags": "a much longer old line than the new one", "x": 1})");
  ::chmod((dir / "config.json").c_str(), 0600);
  saveConfig("-C", dir / "config.json");
  EXPECT_EQ(readFile(dir / "config.json"), "{\n  \"flags\": \"-C\"\n}");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "config.json").c_str(), &st), 0);
  // The old file's mode 0600 must carry over to the new one.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Only config.json may remain, so any temporary file used while writing must be renamed into
  // place or removed.
  EXPECT_EQ(names, std::vector<std::string>{"config.json"}) << "no temporary file is left behind";
}

TEST(SaveConfig, NewFileGets0644) {
  TempDir dir;
  // With umask 022 a new file should get 0644; the old mask is restored afterwards so other tests
  // are unaffected.
  mode_t old = ::umask(022);
  saveConfig("-C", dir / "config.json");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(SaveConfig, UnwritablePlaceIsIgnored) {
  TempDir dir;
  saveConfig("-C", dir / "no-such-folder" / "config.json");
  // saveConfig does not create a missing parent folder, and it throws nothing when the write
  // cannot happen.
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

// withCrLf turns each lone LF into CRLF and leaves an existing CRLF as is, so "\n-C\r\n\n" gets
// three CRLF pairs and no doubled CR.
TEST(WithCrLf, EveryLineBreakBecomesCrLf) {
  EXPECT_EQ(withCrLf("-C\n-z 5"), "-C\r\n-z 5");
  EXPECT_EQ(withCrLf("\n-C\r\n\n"), "\r\n-C\r\n\r\n");
  EXPECT_EQ(withCrLf("-C -a 0.5"), "-C -a 0.5");
}

}  // namespace
}  // namespace dropdeck
