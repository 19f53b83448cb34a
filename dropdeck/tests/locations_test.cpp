/*
 * Builds scratch folders holding curvelle files of varied kinds and checks findCurvelle's search
 * order. The order is the program's own folder, then each PATH entry in turn, then the working
 * folder, skipping non-executable files and folders named curvelle. It also checks how
 * chooseConfigFile picks between the working folder and the user config folder. A last test checks
 * that saveSettings creates missing folders before writing.
 */
#include "locations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config.h"
#include "temp_dir.h"

namespace dropdeck {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

struct FindCase {
  const char* label;
  std::vector<const char*> programs;  // "folder" (made executable) or "folder:noexec" or "folder/"
  // False leaves ownDir unset, as when the program's own folder is unknown.
  bool ownDirKnown;
  const char* path;   // PATH, folders relative to the scratch folder joined by ':'
  const char* found;  // folder of the found tracer, or nullptr
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.label; }

// An empty PATH entry does not put the working folder ahead of later entries, and a PATH folder
// that does not exist, such as nowhere, is skipped.
const FindCase kFind[] = {
    {"BesideDropdeckFirst", {"work", "own", "p1"}, true, "p1", "own"},
    {"ThenPathInOrder", {"work", "p1", "p2"}, true, "nowhere::p2:p1", "p2"},
    {"WorkingFolderLast", {"work"}, true, "p1", "work"},
    {"EmptyPathEntryIsNotTheWorkingFolderFirst", {"work", "p1"}, true, ":p1", "p1"},
    {"UnknownOwnFolderIsSkipped", {"own", "p1"}, false, "p1", "p1"},
    {"NotExecutableIsSkipped", {"work:noexec", "own:noexec", "p1"}, true, "p1", "p1"},
    {"FolderNamedCurvelleIsSkipped", {"own/", "p1"}, true, "p1", "p1"},
    {"NoneFound", {"elsewhere"}, true, "p1:p2", nullptr},
    {"EmptyPath", {}, true, "", nullptr},
};

class FindCurvelle : public testing::TestWithParam<FindCase> {};

TEST_P(FindCurvelle, SearchesOwnFolderThenPathThenWorkingFolder) {
  const FindCase& c = GetParam();
  TempDir dir;
  for (std::string folder : {"work", "own", "p1", "p2", "elsewhere"}) {
    std::filesystem::create_directory(dir / folder);
  }
  for (std::string program : c.programs) {
    // A trailing slash makes curvelle a directory instead of a file.
    if (program.back() == '/') {
      std::filesystem::create_directory(dir / program.substr(0, program.size() - 1) / "curvelle");
      continue;
    }
    // Files get mode 0755 unless the entry says :noexec, which gives 0644.
    bool exec = program.find(":noexec") == std::string::npos;
    std::string folder = program.substr(0, program.find(':'));
    writeFile(dir / folder / "curvelle", "#!/bin/sh\n");
    ::chmod((dir / folder / "curvelle").c_str(), exec ? 0755 : 0644);
  }
  TracerSearch search;
  search.workingDir = dir / "work";
  if (c.ownDirKnown) search.ownDir = dir / "own";
  std::string path;
  std::string_view rest = c.path;
  // Make each named folder absolute; keep empty entries empty.
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find(':', start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view entry = rest.substr(start, end - start);
    // The colon goes before every entry but the first, so ":p1" keeps its leading empty entry and
    // "p1" alone gets no colon.
    if (!path.empty() || start > 0) path += ':';
    if (!entry.empty()) path += (dir / entry).string();
    start = end + 1;
  }
  search.pathVariable = path;

  auto found = findCurvelle(search);
  if (!c.found) {
    // gtest streams *found only when the check fails, which is exactly when found holds a value.
    EXPECT_FALSE(found) << *found;
  } else {
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, dir / c.found / "curvelle");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FindCurvelle, testing::ValuesIn(kFind),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ChooseConfigFile, WorkingFolderWhenChosenElseUserConfigFolder) {
  struct Case {
    bool useWorkingFolder;
    const char* configHome;
    const char* home;
    const char* file;
  };
  // An absolute config home gets dropdeck/config.json appended. An empty or relative one falls
  // back to .config under home. With no home either, or when the working folder is chosen, the
  // bare relative config.json is used.
  const Case cases[] = {
      {true, "/x/conf", "/home/u", "config.json"},
      {false, "/x/conf", "/home/u", "/x/conf/dropdeck/config.json"},
      {false, "", "/home/u", "/home/u/.config/dropdeck/config.json"},
      {false, "relative/conf", "/home/u", "/home/u/.config/dropdeck/config.json"},
      {false, "", "", "config.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.configHome) + " " + c.home);
    EXPECT_EQ(chooseConfigFile(c.useWorkingFolder, c.configHome, c.home), std::filesystem::path(c.file));
  }
}

TEST(SaveSettings, CreatesTheFolderAndLoadsBack) {
  TempDir dir;
  const std::filesystem::path file = dir / "conf" / "dropdeck" / "config.json";
  // The conf and dropdeck folders do not exist yet, so saveSettings must create them, unlike
  // saveConfig, which leaves a missing folder alone.
  saveSettings("-C -z 5", file);
  EXPECT_EQ(readFile(file), "{\n  \"flags\": \"-C -z 5\"\n}");
  EXPECT_EQ(loadConfig(file), "-C -z 5");
}

}  // namespace
}  // namespace dropdeck
