/*
 * Checks that splitFields breaks an options line into fields at runs of ASCII and Unicode white
 * space, treating quotes and other bytes as ordinary text. It also checks that buildArguments puts
 * those fields first and then appends the dropped paths without splitting them. Each SplitCase row
 * runs as its own named test through the parameterized suite.
 */
#include "arguments.h"

#include <gtest/gtest.h>

namespace dropdeck {
namespace {

using Fields = std::vector<std::string>;

// One row of the split table: label names the generated test, text is the input line and fields is
// the exact expected result.
struct SplitCase {
  const char* label;
  std::string text;
  Fields fields;
};

// Lets gtest print a failing case by its label instead of dumping its raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.label; }

// Leading and trailing runs give no empty fields, and a zero-width space or invalid byte stays
// inside its field. An empty or all-white line gives an empty vector.
const SplitCase kSplit[] = {
    {"Spaces", "-C -z 5", {"-C", "-z", "5"}},
    {"RunsAndEnds", "   -C    -a  0.5  ", {"-C", "-a", "0.5"}},
    {"Tabs", "-C\t-z\t\t5", {"-C", "-z", "5"}},
    {"LineBreaksLikeOneLine", "-C\r\n-z\n5\r\n", {"-C", "-z", "5"}},
    {"VerticalTabAndFormFeed", "-C\v-z\f5", {"-C", "-z", "5"}},
    {"NoBreakSpace", "-C\xC2\xA0-z", {"-C", "-z"}},
    {"NextLine", "-C\xC2\x85-z", {"-C", "-z"}},
    {"IdeographicSpace", "-C\xE3\x80\x80-z", {"-C", "-z"}},
    {"EmSpaceAndThinSpace", "-C\xE2\x80\x83-z\xE2\x80\x89" "5", {"-C", "-z", "5"}},
    {"LineAndParagraphSeparators", "-C\xE2\x80\xA8-z\xE2\x80\xA9" "5", {"-C", "-z", "5"}},
    {"NarrowNoBreakAndMathSpace", "a\xE2\x80\xAF" "b\xE2\x81\x9F" "c", {"a", "b", "c"}},
    {"ZeroWidthSpaceIsNotWhiteSpace", "a\xE2\x80\x8B" "b", {"a\xE2\x80\x8B" "b"}},
    {"NonAsciiLettersKept", "-o \xC3\xA9t\xC3\xA9.svg", {"-o", "\xC3\xA9t\xC3\xA9.svg"}},
    {"InvalidUtf8IsNotSpace", "a\xFF \xC2", {"a\xFF", "\xC2"}},
    {"QuotesAreNotSpecial", "-o \"my file.svg\"", {"-o", "\"my", "file.svg\""}},
    {"EmptyLine", "", {}},
    {"OnlyWhiteSpace", " \t\r\n\xE3\x80\x80", {}},
};

class SplitFieldsTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitFieldsTest, SplitsAtRunsOfWhiteSpace) {
  EXPECT_EQ(splitFields(GetParam().text), GetParam().fields);
}

// Each label becomes a test name, so labels must stay unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Lines, SplitFieldsTest, testing::ValuesIn(kSplit),
                         [](const auto& info) { return std::string(info.param.label); });

// Options keep their split order and paths keep the order given, so "-C -z 5" plus two paths gives
// five arguments.
TEST(BuildArguments, OptionsThenPathsInDropOrder) {
  EXPECT_EQ(buildArguments("-C -z 5", {"/home/u/b.png", "/home/u/a.bmp"}),
            (Fields{"-C", "-z", "5", "/home/u/b.png", "/home/u/a.bmp"}));
  // Paths are never split, whatever they hold.
  EXPECT_EQ(buildArguments("-C\r\n-z 5", {"/tmp/my pictures/a b.bmp"}),
            (Fields{"-C", "-z", "5", "/tmp/my pictures/a b.bmp"}));
  // An empty options line adds no fields, leaving only the path.
  EXPECT_EQ(buildArguments("", {"/a.bmp"}), Fields{"/a.bmp"});
}

}  // namespace
}  // namespace dropdeck
