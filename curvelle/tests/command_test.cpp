// The curvelle program as users run it: arguments, environment, standard streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_shell.h"
#include "run_program.h"

namespace curvelle {
namespace {

using testing::Invocation;
using testing::makeBmp;
using testing::Outcome;
using testing::runCurvelle;
using testing::ScratchDir;
using testing::StdinKind;
using testing::StdoutKind;

// Help output ends with this after a blank line. Errors that show usage contain it right after a
// newline.
const std::string kUsage = "Usage:\n  curvelle [flags] [filename...]\n";
// Help texts are checked only as prefixes of the output.
const std::string kEnglishHelpStart =
    "Curvelle is an image tracing tool that converts \nbitmap images into SVG vector graphics with "
    "support for color layers.\n";
const std::string kJapaneseHelpStart =
    "Curvelleは、ビットマップ画像をカラーレイヤー対応のSVGベクターグラフィックスに変換する"
    "画像トレースツールです。\n";
const std::string kMultiOutput =
    "Error: the -o/--output flag cannot be used when processing multiple files; outputs will be "
    "generated automatically\n";

// A 12 × 8 picture whose set pixels form a 7 × 5 block, x in 2..8 and y in 1..5.
std::string goodBmp() {
  return makeBmp(12, 8, [](int x, int y) { return x >= 2 && x < 9 && y >= 1 && y < 6; });
}
// A 9 × 9 picture of the pixels within squared distance 9 of (4, 4): a disc of radius 3.
std::string otherBmp() {
  return makeBmp(9, 9, [](int x, int y) { return (x - 4) * (x - 4) + (y - 4) * (y - 4) <= 9; });
}
// A layered drawing program's file: no format curvelle reads.
const std::string kUnreadable("8BPS\x00\x01\x00\x00\x00\x00\x00\x00\x00\x03", 14);

// A whole SVG document, as opposed to nothing or a fragment.
bool isDocument(const std::string& s) {
  // Both tags must be present. Empty or fragmentary output therefore fails, and so do error text
  // and help.
  return s.find("<svg") != std::string::npos && s.size() > 7 &&
         s.find("</svg>") != std::string::npos;
}

// rfind starting at 0 can only match at the start, so this is a prefix test. An empty prefix
// matches anything, which is how an empty outStart accepts any output.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// A carriage return goes before every line feed, so "a\nb" becomes "a\r\nb". Text that already has
// "\r\n" would end up with "\r\r\n".
std::string crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Every case starts from good.bmp, other.bmp and fake.jpg.
const std::vector<std::string> kInputs{"fake.jpg", "good.bmp", "other.bmp"};

// The extra names are merged with the seeded inputs and sorted: {"good.svg"} gives fake.jpg,
// good.bmp, good.svg, other.bmp. kInputs is written in the same sorted order.
std::vector<std::string> inputsPlus(std::vector<std::string> extra) {
  extra.insert(extra.end(), kInputs.begin(), kInputs.end());
  std::sort(extra.begin(), extra.end());
  return extra;
}

// Writes the three files every case starts from, one of which is unreadable as an image.
void seed(const ScratchDir& dir) {
  dir.write("good.bmp", goodBmp());
  dir.write("other.bmp", otherBmp());
  dir.write("fake.jpg", kUnreadable);
}

struct Expect {
  int status;
  // An empty outStart accepts any stdout, but an empty errStart demands a completely empty stderr
  // (see the check in the loop).
  std::string outStart;              // stdout starts with this
  std::string errStart;              // stderr starts with this
  // Compared whole, so a case fails if the run creates or removes any file beyond those listed.
  std::vector<std::string> entries;  // the whole directory afterwards
  bool outIsDocument = false;
  bool errShowsUsage = false;
};

struct CommandCase {
  const char* name;
  Invocation run;
  Expect expect;
};

TEST(Command, Cases) {
  const CommandCase cases[] = {
      {"help flag", {{"--help"}}, {0, kEnglishHelpStart + "\n" + kUsage, "", kInputs}},
      {"help at a terminal",
       {{}, {}, "", StdinKind::Terminal},
       {0, kEnglishHelpStart, "", kInputs}},
      {"help when standard input is a character device", {{}}, {0, kEnglishHelpStart, "", kInputs}},
      {"help when standard input is closed",
       {{}, {}, "", StdinKind::Closed},
       {0, kEnglishHelpStart, "", kInputs}},
      {"help on a closed pipe",
       {{"--help"}, {}, "/dev/null", StdinKind::File, StdoutKind::ClosedPipe},
       {1, "", "Error: write standard output: Broken pipe\n", kInputs}},
      {"help in Japanese",
       {{"-h"}, {"LANG=ja_JP"}},
       {0, kJapaneseHelpStart + "\n" + kUsage, "", kInputs}},
      {"version long", {{"--version"}}, {0, "curvelle version v1.0.1\n", "", kInputs}},
      {"version short", {{"-v", "good.bmp"}}, {0, "curvelle version v1.0.1\n", "", kInputs}},
      {"unknown option", {{"--bogus", "good.bmp"}}, {1, "", "Error: ", kInputs, false, true}},
      {"malformed value", {{"-t", "x", "good.bmp"}}, {1, "", "Error: ", kInputs, false, true}},
      {"output with two files",
       {{"-o", "out.svg", "good.bmp", "other.bmp"}},
       {1, "", kMultiOutput, kInputs, false, true}},
      {"missing file does not stop the others",
       {{"missing.bmp", "good.bmp"}},
       {1, "",
        "missing.bmp: open missing.bmp: No such file or directory\n"
        "Error: open missing.bmp: No such file or directory\n",
        inputsPlus({"good.svg"}), false, true}},
      {"two files named automatically",
       {{"good.bmp", "other.bmp"}},
       {0, "", "", inputsPlus({"good.svg", "other.svg"})}},
      {"one file to a named output",
       {{"-o", "out.svg", "good.bmp"}},
       {0, "", "", inputsPlus({"out.svg"})}},
      {"one file to standard output", {{"good.bmp", "-o", "-"}}, {0, "", "", kInputs, true}},
      {"standard input to standard output", {{}, {}, "good.bmp"}, {0, "", "", kInputs, true}},
      {"standard input to a named output",
       {{"-o", "out.svg"}, {}, "good.bmp"},
       {0, "", "", inputsPlus({"out.svg"})}},
      {"a file argument '-' is a file name",
       {{"-"}, {}, "good.bmp"},
       {1, "", "-: open -: No such file or directory\nError: open -: No such file or directory\n",
        kInputs}},
      {"content of no format read, in English",
       {{"fake.jpg"}},
       {1, "",
        "fake.jpg: unsupported image format: curvelle reads "
        "PNG, BMP, JPEG, TIFF, GIF, WebP and PBM/PGM/PPM\n"
        "Error: unsupported image format: curvelle reads "
        "PNG, BMP, JPEG, TIFF, GIF, WebP and PBM/PGM/PPM\n",
        kInputs, false, true}},
      {"content of no format read, in Japanese",
       {{"fake.jpg"}, {"LC_ALL=ja"}},
       {1, "",
        "fake.jpg: 対応していない画像形式です: curvelle が読み込めるのは "
        "PNG、BMP、JPEG、TIFF、GIF、WebP、PBM/PGM/PPM です\n"
        "Error: 対応していない画像形式です: curvelle が読み込めるのは "
        "PNG、BMP、JPEG、TIFF、GIF、WebP、PBM/PGM/PPM です\n",
        kInputs}},
      {"percent signs in a file name",
       {{"100%v %s%%.bmp"}},
       {1, "", "100%v %s%%.bmp: open 100%v %s%%.bmp: No such file or directory\n", kInputs}},
      {"full disk on standard output",
       {{}, {}, "good.bmp", StdinKind::File, StdoutKind::DevFull},
       {1, "", "Error: write standard output: No space left on device\n", kInputs}},
      {"closed pipe on standard output",
       {{"-o", "-", "good.bmp"}, {}, "/dev/null", StdinKind::File, StdoutKind::ClosedPipe},
       {1, "",
        "good.bmp: write standard output: Broken pipe\nError: write standard output: Broken pipe\n",
        kInputs}},
      {"licence on a full disk",
       {{"-l"}, {}, "/dev/null", StdinKind::File, StdoutKind::DevFull},
       {1, "", "Error: write standard output: No space left on device\n", kInputs}},
  };
  // Cases that need a device which is always full are skipped where the platform has none.
  for (const CommandCase& c : cases) {
    if (c.run.stdoutKind == StdoutKind::DevFull && !testing::kHaveFullDevice) continue;
    SCOPED_TRACE(c.name);
    // Each case gets a fresh, freshly seeded directory, so the files one run writes cannot affect
    // the next.
    const ScratchDir dir;
    seed(dir);
    const Outcome r = runCurvelle(dir, c.run);
    EXPECT_EQ(r.status, c.expect.status) << r.err;
    EXPECT_TRUE(startsWith(r.out, c.expect.outStart)) << r.out;
    if (c.expect.errStart.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(startsWith(r.err, c.expect.errStart)) << r.err;
    }
    // Checked both ways: a case not expecting a document fails if one appears on stdout.
    EXPECT_EQ(isDocument(r.out), c.expect.outIsDocument) << r.out;
    if (c.expect.errShowsUsage) {
      EXPECT_NE(r.err.find("\n" + kUsage), std::string::npos) << r.err;
    }
    // Catches outputs written where none should be, such as after a failure or when the output
    // went to stdout.
    EXPECT_EQ(dir.entries(), c.expect.entries);
    // Any .svg file left behind must be a complete document, not a truncated or partial write.
    for (const std::string& name : dir.entries()) {
      if (name.ends_with(".svg")) {
        EXPECT_TRUE(isDocument(dir.read(name))) << name;
      }
    }
  }
}

TEST(Command, LicenceIsTheGplWithCrLfLineEndsAndOneMoreLineBreak) {
  const ScratchDir dir;
  seed(dir);
  // The arguments after -l, including a file, a "--" and a dangling -o, neither cause an error nor
  // produce an output file, as the entries check below shows.
  const Outcome r = runCurvelle(dir, {{"-l", "good.bmp", "--", "-o"}});
  EXPECT_EQ(r.status, 0);
  const std::string gpl = testing::readFile(std::filesystem::path(CURVELLE_SOURCE_DIR) / "LICENSE");
  // Confirms the source LICENSE has plain line feeds, so converting it with crlf gives the
  // expected output instead of doubled carriage returns.
  ASSERT_TRUE(startsWith(gpl, "                    GNU GENERAL PUBLIC LICENSE\n"));
  EXPECT_EQ(r.out, crlf(gpl) + "\n");
  // Pins the exact byte length as well as the content.
  EXPECT_EQ(r.out.size(), 18432u);
  EXPECT_EQ(dir.entries(), kInputs);
}

TEST(Command, LanguageFollowsLangThenLcAllThenMessageLocale) {
  struct LanguageCase {
    std::vector<std::string> env;
    bool japanese;
  };
  const LanguageCase cases[] = {
      {{}, false},
      {{"LANG=ja"}, true},
      {{"LANG=ja_JP"}, true},
      {{"LANG=JA-jp"}, true},
      {{"LANG=en_US", "LC_ALL=ja"}, false},  // LANG is read first
      {{"LANG=C", "LC_ALL=ja_JP"}, true},    // C is no language list
      {{"LANG=ja_JP.UTF-8", "LC_ALL=ja"}, true},
      // POSIX locale names, which are no language lists, decide as the message
      // locale: LC_ALL, else LC_MESSAGES, else LANG (on Windows the user's
      // locale of the system decides instead).
#ifndef _WIN32
      {{"LANG=ja_JP.UTF-8"}, true},
      {{"LC_ALL=ja_JP.UTF-8"}, true},
      {{"LC_MESSAGES=ja_JP.UTF-8"}, true},
      {{"LANG=en_US.UTF-8", "LC_MESSAGES=ja_JP.UTF-8"}, true},
#endif
      {{"LC_MESSAGES=en_US.UTF-8", "LANG=ja_JP.UTF-8"}, false},
      {{"LC_ALL=C", "LANG=ja_JP.UTF-8"}, false},  // C messages
      {{"LANG=C"}, false},
      {{"LANG=C.UTF-8"}, false},
      {{"LANG=en_US.UTF-8"}, false},
      {{"LANG=fr_FR", "LC_ALL=ja"}, true},  // a valid list without a match
      {{"LANG=fr_FR"}, false},
      {{"LC_ALL=ja"}, true},
      {{"LANG=fr, ja;q=0.8, en;q=0.5"}, true},
      {{"LANG=ja;q=0.4, en"}, false},
  };
  for (const LanguageCase& c : cases) {
    // Names the environment in any failure, since several cases share a language but differ in
    // variables.
    SCOPED_TRACE(::testing::PrintToString(c.env));
    const ScratchDir dir;
    // No input files are needed, because --help only prints.
    const Outcome r = runCurvelle(dir, {{"--help"}, c.env});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(startsWith(r.out, c.japanese ? kJapaneseHelpStart : kEnglishHelpStart)) << r.out;
  }
}

TEST(Command, BlackLevelOptionDecidesWhichPixelsAreTraced) {
  struct LevelCase {
    std::string picture;
    std::vector<std::string> args;
    bool traced;
  };
  // All pixels unset in one picture and all set in the other. The case decides from the level
  // alone whether any path is produced.
  const std::string white = makeBmp(6, 5, [](int, int) { return false; });
  const std::string black = makeBmp(6, 5, [](int, int) { return true; });
  const LevelCase cases[] = {
      {white, {}, false},         {white, {"-k", "0.99"}, false},      {white, {"-k", "1"}, true},
      {black, {"-k", "0"}, true}, {black, {"--blacklevel=-1"}, false},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + (c.picture == white ? " white" : " black"));
    const ScratchDir dir;
    dir.write("in.bmp", c.picture);
    std::vector<std::string> args = c.args;
    // The output flag and file are appended after the case's own flags, so each document goes to
    // stdout and nothing is written to the directory.
    args.insert(args.end(), {"-o", "-", "in.bmp"});
    const Outcome r = runCurvelle(dir, {args});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(isDocument(r.out));
    // A traced picture shows up as at least one path element. The document must be complete either
    // way.
    EXPECT_EQ(r.out.find("<path") != std::string::npos, c.traced) << r.out;
  }
}

TEST(Command, FailedDecodeLeavesAnExistingOutputUntouched) {
  const ScratchDir dir;
  seed(dir);
  dir.write("out.svg", "previous result");
  // A named output must not be created or truncated before the input has been decoded.
  const Outcome r = runCurvelle(dir, {{"-o", "out.svg", "fake.jpg"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read("out.svg"), "previous result");
}

TEST(Command, AFileNamedDashWritesToStandardOutput) {
  const ScratchDir dir;
  dir.write("-", goodBmp());
  // With no -o, a file literally named "-" is read from disk and its document goes to stdout.
  // Since the directory ends up holding only "-", no output file is created.
  const Outcome r = runCurvelle(dir, {{"-"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(isDocument(r.out));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"-"});
}

// The lines before the final report ("Error: ..."), one per failed file.
std::vector<std::string> namedLines(const std::string& err) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Lines are split on '\n'. The scan stops at the first "Error: " line, and a final line without
  // a newline is never collected.
  for (size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = err.substr(start, end - start);
    if (startsWith(line, "Error: ")) break;
    lines.push_back(line);
  }
  return lines;
}

TEST(Command, EveryFailedFileOfARunIsNamedOnALineOfItsOwn) {
  struct BatchCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::vector<std::string> lines;   // one per failed file, in argument order
    std::vector<std::string> written;  // documents written
    std::string finalReport;           // the first line starting with "Error: "
  };
  // Both colliding inputs report this same text, and for them the final report uses it too.
  const std::string collision =
      "not traced: a.bmp and a.png would both be written to a.svg";
  const std::vector<BatchCase> cases = {
#ifndef _WIN32  // folders and symbolic links read differently there
      {"bad, missing, folder and good",
       {"fake.jpg", "missing.bmp", "folder", "good.bmp", "other.bmp"},
       {},
       1,
       {"fake.jpg: unsupported image format: curvelle reads "
        "PNG, BMP, JPEG, TIFF, GIF, WebP and PBM/PGM/PPM",
        "missing.bmp: open missing.bmp: No such file or directory",
        "folder: read folder: Is a directory"},
       {"good.svg", "other.svg"},
       ""},
      {"outputs that would coincide are refused, the others run",
       {"a.bmp", "good.bmp", "a.png"},
       {},
       1,
       {"a.bmp: " + collision, "a.png: " + collision},
       {"good.svg"},
       "Error: " + collision},
      {"one file given twice",
       {"good.bmp", "./good.bmp", "other.bmp"},
       {},
       1,
       {"good.bmp: not traced: good.bmp and ./good.bmp would both be written to good.svg",
        "./good.bmp: not traced: good.bmp and ./good.bmp would both be written to ./good.svg"},
       {"other.svg"},
       ""},
      {"a symbolic link onto another output",
       {"good.bmp", "linked.bmp"},
       {},
       1,
       {"good.bmp: not traced: good.bmp and linked.bmp would both be written to good.svg",
        "linked.bmp: not traced: good.bmp and linked.bmp would both be written to linked.svg"},
       {},
       ""},
#endif
      {"in Japanese",
       {"fake.jpg", "a.bmp", "a.png", "good.bmp"},
       {"LANG=ja"},
       1,
       {"fake.jpg: 対応していない画像形式です: curvelle が読み込めるのは "
        "PNG、BMP、JPEG、TIFF、GIF、WebP、PBM/PGM/PPM です",
        "a.bmp: トレースしません: a.bmp と a.png の出力先がどちらも a.svg です",
        "a.png: トレースしません: a.bmp と a.png の出力先がどちらも a.svg です"},
       {"good.svg"},
       "Error: トレースしません: a.bmp と a.png の出力先がどちらも a.svg です"},
      {"all good", {"good.bmp", "other.bmp", "a.bmp"}, {}, 0, {}, {"a.svg", "good.svg", "other.svg"}, ""},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir;
    seed(dir);
    dir.write("a.bmp", goodBmp());
    // Holds BMP data under a .png name. It collides with a.bmp because both map to a.svg.
    dir.write("a.png", otherBmp());  // recognised by content, not by name
#ifndef _WIN32
    std::filesystem::create_directory(dir / "folder");
    // linked.svg points at good.svg, so tracing linked.bmp would overwrite good.bmp's output
    // through the link. The test expects both to be refused.
    std::filesystem::create_symlink("good.svg", dir / "linked.svg");
    dir.write("linked.bmp", otherBmp());
#endif
    const Outcome r = runCurvelle(dir, {c.args, c.env});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(namedLines(r.err), c.lines) << r.err;
    if (c.status != 0) {
      EXPECT_NE(r.err.find("\nError: "), std::string::npos) << r.err;
    }
    if (!c.finalReport.empty()) {
      // Looked for as a whole line, with newlines on both sides, so a prefix or an embedded match
      // does not pass.
      EXPECT_NE(r.err.find("\n" + c.finalReport + "\n"), std::string::npos) << r.err;
    }
    std::vector<std::string> written;
    for (const std::string& name : dir.entries()) {
      // The link is skipped because it is not a document written by the run. Reading it would
      // follow it to good.svg.
      if (name.ends_with(".svg") && name != "linked.svg") {
        written.push_back(name);
        EXPECT_TRUE(isDocument(dir.read(name))) << name;
      }
    }
    EXPECT_EQ(written, c.written);
  }
}

TEST(Command, ControlCharactersOfFileNamesReachTheTerminalEscaped) {
#ifdef _WIN32
  GTEST_SKIP() << "file names cannot hold control characters there";
#endif
  const ScratchDir dir;
  // Mixes escape, bell and carriage-return bytes, a two-byte UTF-8 sequence and a lone 0xff byte,
  // none of which may reach stderr raw.
  const std::string name = "x\x1b]0;TITLE\x07\r\xc2\x9b\xff.png";
  const Outcome r = runCurvelle(dir, {{name}});
  EXPECT_EQ(r.status, 1);
  const std::string shown = "x\\x1b]0;TITLE\\x07\\x0d\\u009b\\xff.png";
  EXPECT_TRUE(startsWith(r.err, shown + ": open " + shown + ": No such file or directory\n"))
      << r.err;
  EXPECT_NE(r.err.find("\nError: open " + shown + ":"), std::string::npos) << r.err;
  // Every byte must be a newline or be neither below 0x20, nor 0x7f, nor 0xff. Bytes from 0x80 to
  // 0xfe stay allowed, so UTF-8 text can still pass.
  for (const char c : r.err) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7f && byte != 0xff)) << int(byte);
  }
}

TEST(Command, DocumentsDoNotDependOnHowTheInputArrives) {
  const ScratchDir dir;
  seed(dir);
  // The stdin run is given no -o, so its document goes to stdout. The file run writes good.svg
  // beside the input for comparison.
  const Outcome fromStdin = runCurvelle(dir, {{}, {}, "good.bmp"});
  const Outcome fromFile = runCurvelle(dir, {{"good.bmp"}});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(fromStdin.out, dir.read("good.svg"));
}

// "/logo.bmp" is a root-relative file on every system, never an option.
TEST(Command, ArgumentsBeginningWithASlashAreFiles) {
  const ScratchDir dir;
  seed(dir);
#ifdef _WIN32
  // Wine reads a "/"-rooted name as a host path.
  const std::filesystem::path rooted = testing::hostPath(dir.path());
#else
  const std::filesystem::path rooted = dir.path();
#endif
  // An absolute path beginning with "/" must be taken as an input even though it looks like a
  // flag.
  Outcome r = runCurvelle(dir, {{"-C", "-o", "out.svg", (rooted / "good.bmp").generic_string()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(isDocument(dir.read("out.svg")));
  r = runCurvelle(
      dir, {{(rooted / "good.bmp").generic_string(), (rooted / "other.bmp").generic_string()}});
  EXPECT_EQ(r.status, 0) << r.err;
  // The two absolute inputs are named automatically next to themselves, and out.svg from the first
  // run is still there.
  EXPECT_EQ(dir.entries(), inputsPlus({"good.svg", "other.svg", "out.svg"}));
}

// A replaced output keeps its read-only mark, as a replaced file keeps its mode.
TEST(Command, ReplacingAReadOnlyOutputKeepsItReadOnly) {
  namespace fs = std::filesystem;
  const ScratchDir dir;
  seed(dir);
  dir.write("out.svg", "previous result");
  const fs::perms writable =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // Removes write permission for owner, group and others, so the existing output is read-only
  // before the run.
  fs::permissions(dir / "out.svg", writable, fs::perm_options::remove);
  const Outcome r = runCurvelle(dir, {{"-o", "out.svg", "good.bmp"}});
  // The mode is captured before owner write is given back, so the check below sees only what the
  // program left.
  const fs::perms after = fs::status(dir / "out.svg").permissions();
  fs::permissions(dir / "out.svg", fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(isDocument(dir.read("out.svg")));
  EXPECT_EQ(after & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(dir.entries(), inputsPlus({"out.svg"}));
}

// Inputs and outputs whose paths pass 300 characters, named and automatic.
TEST(Command, PathsLongerThan300CharactersWork) {
  const ScratchDir dir;
  std::string deep;
  while ((dir / deep).string().size() < 300) deep += std::string(60, 'd') + "/";
  dir.write(deep + "good.bmp", goodBmp());
  const std::string folder = (dir / deep).string();
  Outcome r = runCurvelle(dir, {{"-o", folder + "out.svg", folder + "good.bmp"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(isDocument(dir.read(deep + "out.svg")));
  // With no -o, the output lands beside the long input path as good.svg.
  r = runCurvelle(dir, {{"-C", folder + "good.bmp"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(isDocument(dir.read(deep + "good.svg")));
}

}  // namespace
}  // namespace curvelle
