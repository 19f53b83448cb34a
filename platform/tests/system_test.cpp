// Facts about the machine and the program, and path rules of this system.
#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/programs.h"
#include "platform/settings_places.h"
#include "platform/system.h"
#include "platform/user_locale.h"

namespace {

// The child program must sit beside the test program; the error_code overload turns a missing file
// into false instead of an exception. 64 << 20 is 64 MiB.
TEST(System, MachineAndProgramFacts) {
  EXPECT_GE(platform::processorCount(), 1);
  EXPECT_GT(platform::physicalMemoryBytes(), std::uint64_t{64} << 20);
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_regular_file(
      platform::ownProgramFolder() / PLATFORM_TEST_CHILD, ec));
}

// A ';' path list separator marks Windows: '/' separates everywhere, '\' only there, and element
// names differ by letter case only elsewhere. The two-byte names differ in one byte and count as
// different on every system.
TEST(Paths, SeparatorsAndLetterCaseFollowTheSystem) {
  const bool windows = platform::pathListSeparator() == ';';
  EXPECT_TRUE(platform::isPathSeparator('/'));
  EXPECT_EQ(platform::isPathSeparator('\\'), windows);
  EXPECT_FALSE(platform::isPathSeparator(':'));
  struct Case {
    const char* a;
    const char* b;
    bool same;  // on this system
  };
  for (const Case& c : {Case{"Docs", "Docs", true}, Case{"Docs", "docs", windows},
                        Case{"README.MD", "readme.md", windows}, Case{"a", "ab", false},
                        Case{"\xc3\x84", "\xc3\xa4", false}}) {
    EXPECT_EQ(platform::sameElementName(c.a, c.b), c.same) << c.a << " " << c.b;
  }
}

// On POSIX, configHome is used only when absolute, else home with ".config" added, and nothing
// when home is empty too; on Windows the result is home as given. Expected values go through
// pathFromUtf8 so they compare as paths.
TEST(SettingsPlaces, UserSettingsFolderFromTheSystemsVariables) {
  const bool windows = platform::pathListSeparator() == ';';
  struct Case {
    const char* configHome;
    const char* home;
    const char* posix;
    const char* windows;  // home is %APPDATA% there; configHome means nothing
  };
  for (const Case& c : {Case{"/x/conf", "/home/u", "/x/conf", "/home/u"},
                        Case{"", "/home/u", "/home/u/.config", "/home/u"},
                        Case{"relative/conf", "/home/u", "/home/u/.config", "/home/u"},
                        Case{"/x/conf", "", "/x/conf", ""}, Case{"", "", "", ""}}) {
    EXPECT_EQ(platform::userSettingsFolder(c.configHome, c.home),
              platform::pathFromUtf8(windows ? c.windows : c.posix))
        << c.configHome << " " << c.home;
  }
}

// The codeset after "." and the modifier after "@" are dropped and "_" becomes "-"; "C",
// "C.UTF-8", "POSIX" and "" give no tag.
TEST(UserLocale, PosixLocaleNamesBecomeLanguageTags) {
  const std::pair<const char*, const char*> cases[] = {
      {"ja_JP.UTF-8", "ja-JP"},
      {"ja_JP.eucJP@cjk", "ja-JP"},
      {"ja@cjk", "ja"},
      {"en_US", "en-US"},
      {"C", ""},
      {"C.UTF-8", ""},
      {"POSIX", ""},
      {"", ""},
  };
  for (const auto& [name, tag] : cases) EXPECT_EQ(platform::localeTag(name), tag) << name;
}

}  // namespace
