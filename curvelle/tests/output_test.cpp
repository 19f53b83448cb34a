/*
 * Tests the output layer. chooseDestination maps the -o value and input name to standard output or
 * a file path, and chooseFormat picks the backend name. writeDocument replaces a file whole
 * through a temporary file, and renderToDestination runs a render callback against an OutputStream
 * for a destination. Temporary files are recognised by the ".curvelle-" name prefix, and the tests
 * check that none survive success or failure.
 */
#include "output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <string>
#include <vector>

#include "run_program.h"

namespace curvelle {
namespace {

using testing::ScratchDir;

// One expected outcome; path is compared only when toStdout is false.
struct RuleCase {
  std::string outputPath;
  std::string inputName;
  bool toStdout;
  std::string path;
};

TEST(OutputRule, ChoosesStandardOutputOrTheNamedOrAutomaticFile) {
  // "-" as -o, or no -o with input "-", means standard output, and a given -o name is used as is.
  // Otherwise the last extension after the final '/' or '\' becomes .svg: directory dots are kept,
  // "image." loses its trailing dot, ".png" becomes ".svg", and "x.PNG" becomes "x.svg".
  const RuleCase cases[] = {
      {"-", "photo.png", true, ""},
      {"-", "-", true, ""},
      {"", "-", true, ""},
      {"out.svg", "-", false, "out.svg"},
      {"out.svg", "photo.png", false, "out.svg"},
      {"", "photo.png", false, "photo.svg"},
      {"", "dir\\scan.bmp", false, "dir\\scan.svg"},
      {"", "archive.tar.png", false, "archive.tar.svg"},
      {"", "image", false, "image.svg"},
      {"", "dir.old/image", false, "dir.old/image.svg"},
      {"", "dir.old\\image", false, "dir.old\\image.svg"},
      {"", "image.", false, "image.svg"},
      {"", ".png", false, ".svg"},
      {"", "a.b/c", false, "a.b/c.svg"},
      {"", "/abs/dir/x.PNG", false, "/abs/dir/x.svg"},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE("output '" + c.outputPath + "' input '" + c.inputName + "'");
    const Destination d = chooseDestination(c.outputPath, c.inputName);
    EXPECT_EQ(d.toStdout, c.toStdout);
    if (!c.toStdout) {
      EXPECT_EQ(d.path, c.path);
    }
  }
}

// The third argument sets the extension for automatic names only; a given -o name and standard
// output ignore it.
TEST(OutputRule, AutomaticNamesTakeTheFormatsExtension) {
  EXPECT_EQ(chooseDestination("", "dir.old/scan.png", ".pdf").path, "dir.old/scan.pdf");
  EXPECT_EQ(chooseDestination("", "image", ".dxf").path, "image.dxf");
  EXPECT_EQ(chooseDestination("given.svg", "x.png", ".pdf").path, "given.svg");
  EXPECT_TRUE(chooseDestination("", "-", ".pdf").toStdout);
}

TEST(OutputFormat, ForcedNameElseTheOutputExtensionElseSvg) {
  // Each row is the forced name, the output name and the expected format. A forced name wins even
  // when it is unsupported. Otherwise a .pdf or .dxf extension on the final component, in any
  // case, picks the format, and anything else, .eps included, gives svg.
  const std::array<std::array<std::string, 3>, 11> cases = {{
      {"", "", "svg"},
      {"", "-", "svg"},
      {"", "out.pdf", "pdf"},
      {"", "OUT.Dxf", "dxf"},
      {"", "out.svg", "svg"},
      {"", "out.eps", "svg"},
      {"", "dir.pdf/out", "svg"},
      {"", "dir.pdf\\out", "svg"},
      {"pdf", "out.svg", "pdf"},
      {"dxf", "-", "dxf"},
      {"eps", "out.pdf", "eps"},  // refused later as an unsupported backend
  }};
  for (const auto& [forced, output, format] : cases) {
    EXPECT_EQ(chooseFormat(forced, output), format) << forced << " " << output;
  }
}

TEST(WriteDocument, ReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
  const ScratchDir dir;
  dir.write("out.svg", "old contents that are longer than the new ones");
  const std::string target = (dir / "out.svg").string();
  // An empty Status means success. The old content is longer than "<svg/>", so any of it left past
  // the new end would show in the read.
  ASSERT_FALSE(writeDocument({false, target}, "<svg/>"));
  EXPECT_EQ(dir.read("out.svg"), "<svg/>");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.svg"});

  // A new file gets the ordinary permissions, not the temporary file's 0600.
  ASSERT_FALSE(writeDocument({false, (dir / "new.svg").string()}, "x"));
#ifndef _WIN32  // permission bits are a POSIX matter
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new.svg").c_str(), &st), 0);
  // The umask can only be read by setting it, so it is set to 0 and restored at once. Under mask
  // 022 the expected mode is 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
#endif
}

TEST(WriteDocument, ReportsAMissingDirectoryAndCreatesNothing) {
  const ScratchDir dir;
  // The error text carries the path and the system's message. Nothing is created, neither the
  // missing directories nor a temporary file.
  const tracelib::Status err = writeDocument({false, (dir / "no/such/out.svg").string()}, "<svg/>");
  ASSERT_TRUE(err);
  EXPECT_NE(err->text().find("no/such/out.svg: No such file or directory"), std::string::npos)
      << err->text();
  EXPECT_TRUE(dir.entries().empty());
}

bool hasTemporaryFile(const ScratchDir& dir) {
  for (const std::string& name : dir.entries()) {
    if (name.rfind(".curvelle-", 0) == 0) return true;
  }
  return false;
}

TEST(RenderToDestination, TheTargetGetsEveryPieceOrKeepsItsOldContent) {
  const ScratchDir dir;
  dir.write("out.svg", "old");
  const Destination target{false, (dir / "out.svg").string()};
  // pieces(fail) makes a callback that writes three pieces and checks after each that out.svg
  // still reads "old", so nothing reaches the target before rendering ends. With fail set, it
  // returns an error after writing all of them.
  const auto pieces = [&](bool fail) {
    return [&dir, fail](tracelib::OutputStream& out) -> tracelib::Status {
      for (const char* piece : {"<svg>", "<path/>", "</svg>"}) {
        if (auto err = out.Write(piece)) return err;
        // The target keeps its old content while the document is made.
        EXPECT_EQ(dir.read("out.svg"), "old");
      }
      if (fail) return tracelib::Error("out of memory");
      return std::nullopt;
    };
  };
  // A failed render leaves the target untouched and hands back the callback's Error text as it is.
  const tracelib::Status failed = renderToDestination(target, pieces(true));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text(), "out of memory");
  EXPECT_EQ(dir.read("out.svg"), "old");
  EXPECT_FALSE(hasTemporaryFile(dir));

  ASSERT_FALSE(renderToDestination(target, pieces(false)));
  EXPECT_EQ(dir.read("out.svg"), "<svg><path/></svg>");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.svg"});

  // An output that cannot be made is reported, before anything is rendered
  // where pieces go straight to the file.
  bool rendered = false;
  const tracelib::Status missing =
      renderToDestination({false, (dir / "no/such/out.svg").string()},
                          [&](tracelib::OutputStream&) -> tracelib::Status {
                            rendered = true;
                            return std::nullopt;
                          });
  // The missing directory is reported as an error whether or not the callback ran.
  ASSERT_TRUE(missing);
#ifndef _WIN32  // Windows gathers the pieces and opens the file at the end
  EXPECT_FALSE(rendered);
#endif
}

}  // namespace
}  // namespace curvelle
