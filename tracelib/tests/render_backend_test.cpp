// Backend registry, Render and RenderFile: names, settings, files and
// stream failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "backend.h"
#include "render_fixtures.h"
#include "test_bitmaps.h"
#include "test_executor.h"
#include "tracelib/render.h"
#include "tracelib/trace.h"

namespace tracelib {
namespace {

namespace fs = std::filesystem;

// Renders with the svg backend into a string and fails the test if Render returns an error; a null
// conf means default settings.
std::string renderToString(RenderConf* conf, const Path* paths, int w, int h) {
  std::string doc;
  StringOutput out(doc);
  EXPECT_FALSE(Render("svg", conf, out, paths, w, h));
  return doc;
}

// Reads the whole file as raw bytes.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh directory made by mkdtemp filling in the XXXXXX under the system temp folder, removed
// with all its contents on destruction.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "render-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One unsupported backend name: label names the test instance, and quoted is how the error message
// must spell name.
struct NameCase {
  const char* label;
  std::string name;
  std::string quoted;
};

// Lets gtest print the label instead of the raw bytes of the name.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

const NameCase nameCases[] = {
    {"Plain", "pdf", R"("pdf")"},
    {"Empty", "", R"("")"},
    {"QuoteAndBackslash", "a\"b\\c", R"("a\"b\\c")"},
    {"ControlEscapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
    {"OtherControlBytes", std::string("\x01\x1f\x7f", 3), R"("\x01\x1f\x7f")"},
    {"ZeroByte", std::string("s\0g", 3), R"("s\x00g")"},
    {"Utf8Kept", "\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
    {"InvalidUtf8", "\xff\xc3", R"("\xff\xc3")"},
    {"InvisibleCodePoint", "\xc2\x85", R"("\u0085")"},
};

class UnsupportedBackend : public ::testing::TestWithParam<NameCase> {};

// An unknown name must give an error before anything is written, and must leave the caller's
// Backend pointer and its Fixed flag as they were.
TEST_P(UnsupportedBackend, ErrorQuotesTheNameAndTouchesNothing) {
  const NameCase& c = GetParam();
  RenderConf conf = NewRenderConf();
  conf.Backend->Fixed = true;
  const auto backendBefore = conf.Backend;
  std::string doc;
  StringOutput out(doc);
  const Status err = Render(c.name, &conf, out, nullptr, 4, 4);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "unsupported backend: " + c.quoted);
  EXPECT_EQ(doc, "");
  EXPECT_EQ(conf.Backend, backendBefore);
  EXPECT_TRUE(conf.Backend->Fixed);
}

INSTANTIATE_TEST_SUITE_P(Names, UnsupportedBackend, ::testing::ValuesIn(nameCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Two different names register fine; registering a name already present ends the process with a
// message naming it.
TEST(BackendRegistryDeathTest, SecondRegistrationOfANameIsFatal) {
  detail::BackendRegistry registry;
  auto render = [](const RenderConf&, OutputStream&, const Path*, const detail::imgInfo&) {
    return 0;
  };
  registry.registerBackend({"svg", {}, nullptr, render, nullptr, nullptr});
  registry.registerBackend({"eps", {}, nullptr, render, nullptr, nullptr});
  EXPECT_DEATH(registry.registerBackend({"svg", {}, nullptr, render, nullptr, nullptr}),
               "already registered: svg");
}

// renderWith must call init, render and term in that order on the same stream. During render,
// conf.Backend shows the backend's own flags (Fixed true, Pixel false), and those flags remain in
// conf afterwards.
TEST(BackendRegistry, RenderRunsInitRenderTermWithTheBackendsFlags) {
  detail::BackendRegistry registry;
  std::string calls;
  auto state = [&calls](const char* what) {
    return [&calls, what](const RenderConf&, OutputStream& out) {
      calls += what;
      (void)out.Write(what);
      return 1;  // results are not examined
    };
  };
  registry.registerBackend({"probe", BackendInfo{true, false}, state("init;"),
                            [&calls](const RenderConf& conf, OutputStream& out, const Path*,
                                     const detail::imgInfo& info) {
                              std::ostringstream s;
                              s << "render " << conf.Backend->Fixed << conf.Backend->Pixel << " "
                                << info.Pixwidth << "x" << info.Pixheight << ";";
                              calls += s.str();
                              (void)out.Write(s.str());
                              return -1;
                            },
                            state("term;"), nullptr});
  RenderConf conf = NewRenderConf();
  std::string doc;
  StringOutput out(doc);
  // The results 1 and -1 from the steps do not make renderWith fail, and a width of 0 reaches the
  // backend as 1, giving 1x7.
  EXPECT_FALSE(detail::renderWith(registry, "probe", &conf, out, nullptr, 0, 7));
  EXPECT_EQ(calls, "init;render 10 1x7;term;");
  EXPECT_EQ(doc, calls);
  EXPECT_TRUE(conf.Backend->Fixed);
  EXPECT_FALSE(conf.Backend->Pixel);
}

// A null conf must render exactly as the defaults from NewRenderConf.
TEST(Render, AbsentSettingsAreTheDefaults) {
  const PathList paths = testing::holeAndIsland();
  RenderConf defaults = NewRenderConf();
  EXPECT_EQ(renderToString(nullptr, paths.first(), 10, 8),
            renderToString(&defaults, paths.first(), 10, 8));
}

// Render swaps conf.Backend for a new object holding the svg flags (Fixed false, Pixel true) and
// leaves the caller's shared object unchanged. The caller's flags do not alter the document.
TEST(Render, CallersBackendFlagsAreReplacedByACopy) {
  const PathList paths = testing::oneSquare();
  RenderConf conf = NewRenderConf();
  const auto callers = std::make_shared<BackendInfo>(BackendInfo{true, false});
  conf.Backend = callers;
  const std::string doc = renderToString(&conf, paths.first(), 10, 8);
  EXPECT_NE(conf.Backend, callers);
  EXPECT_FALSE(conf.Backend->Fixed);
  EXPECT_TRUE(conf.Backend->Pixel);
  EXPECT_TRUE(callers->Fixed);
  EXPECT_EQ(doc, renderToString(nullptr, paths.first(), 10, 8));
}

// Header lines and the group for settings beyond the tracer's defaults.
struct HeaderCase {
  const char* name;
  // Image size passed to Render; 0 by 0 is written as a 1 by 1 pixel image.
  int w, h;
  PathList (*paths)();
  // Adjusts the defaults before rendering. Tight crops to the paths: wideRect spans x 10..100 and
  // y 20..50, so the image is 90 by 30, and translate(-10, 50) maps (10, 20) to (0, 30) and (100,
  // 50) to (90, 0).
  void (*set)(RenderConf&);
  std::string want;  // a run of whole lines of the document
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

using testing::noPaths;
using testing::wideRect;

PathList tinySquare() {
  PathList list;
  // The path starts at (0.875, 1.125), the middle of the side from the last corner back to the
  // first, then steps by -0.625 to the first corner.
  Path& p = testing::addPolygonPath(list, {{0.25, 0.5}, {1.5, 0.5}, {1.5, 1.75}});
  testing::chain(list, {&p});
  return list;
}

const HeaderCase headerCases[] = {
    {"TracerSettings640x480", 640, 480, noPaths, [](RenderConf&) {},
     " width=\"640px\" height=\"480px\" viewBox=\"0 0 640.000000 480.000000\"\n"
     " preserveAspectRatio=\"xMidYMid meet\">\n"},
    {"TracerTransform", 640, 480, noPaths, [](RenderConf&) {},
     "<g transform=\"translate(0.000000,480.000000) scale(0.100000,-0.100000)\"\n"
     "fill=\"#000000\" stroke=\"#000000\" stroke-width=\"5.000000\" stroke-linejoin=\"round\">\n"},
    {"ZeroSizeIsOnePixel", 0, 0, noPaths, [](RenderConf&) {},
     " width=\"1px\" height=\"1px\" viewBox=\"0 0 1.000000 1.000000\"\n"},
    {"UnitOneWritesPixels", 4, 4, tinySquare, [](RenderConf& c) { c.Unit = 1; },
     "<g transform=\"translate(0.000000,4.000000) scale(1.000000,-1.000000)\"\n"
     "fill=\"#000000\" stroke=\"#000000\" stroke-width=\"0.500000\" stroke-linejoin=\"round\">\n"
     // Exact ties round to even, as printf does: 0.875 -> 0.88, 1.125 -> 1.12.
     "<path d=\"M0.88 1.12 l-0.62 -0.62 0.62 0.00 0.62 0.00 0.00 0.62 0.00 0.62\n"
     "-0.62 -0.62z\"/>\n"},
    {"ColoursAreSixHexDigitsOrMore", 4, 4, noPaths, [](RenderConf& c) { c.Color = 0x12ab; },
     "fill=\"#0012ab\" stroke=\"#0012ab\" stroke-width=\"5.000000\" stroke-linejoin=\"round\">\n"},
    {"ColourAboveSixDigits", 4, 4, noPaths, [](RenderConf& c) { c.Color = 0x1000000; },
     "fill=\"#1000000\" stroke=\"#1000000\""},
    {"TightTranslatesToTheBox", 200, 100, wideRect, [](RenderConf& c) { c.Tight = 1; },
     " width=\"90px\" height=\"30px\" viewBox=\"0 0 90.000000 30.000000\"\n"},
    {"TightTranslation", 200, 100, wideRect, [](RenderConf& c) { c.Tight = 1; },
     "<g transform=\"translate(-10.000000,50.000000) scale(0.100000,-0.100000)\"\n"},
    {"NoTranslateWhenBothOffsetsAreZero", 10, 8, noPaths,
     [](RenderConf& c) {
       // A negative height gives a positive y scale, and with both translation offsets zero the
       // transform starts with scale alone.
       c.Width_d = {10, 0};
       c.Height_d = {-8, 0};
     },
     "<g transform=\"scale(0.100000,0.100000)\"\n"},
    {"RotationAndMargins", 10, 8, noPaths,
     [](RenderConf& c) {
       // Turning 90 degrees makes the 10 by 8 image 8 by 10; margins 1 and 2 make it 9 by 12.
       c.Angle = 90;
       c.Lmar_d = {1, 0};
       c.Bmar_d = {2, 0};
     },
     " width=\"9px\" height=\"12px\" viewBox=\"0 0 9.000000 12.000000\"\n"},
    {"RotationTransform", 10, 8, noPaths,
     [](RenderConf& c) {
       // 30.125 is an exact tie and prints as 30.12 by rounding to even; Unit 4 gives scale 0.25
       // and stroke-width 2.
       c.Angle = 30.125;
       c.Unit = 4;
     },
     "rotate(-30.12) scale(0.250000,-0.250000)\"\n"
     "fill=\"#000000\" stroke=\"#000000\" stroke-width=\"2.000000\" stroke-linejoin=\"round\">\n"},
    {"OpaqueHoleColour", 10, 8, testing::holeAndIsland,
     [](RenderConf& c) {
       // Opaque draws the hole in Fillcolor, and Unit 2 gives stroke-width 1.
       c.Opaque = true;
       c.Fillcolor = 0xabcdef;
       c.Unit = 2;
     },
     "<path fill=\"#abcdef\" stroke=\"#abcdef\" stroke-width=\"1.000000\" "
     "stroke-linejoin=\"round\" d=\"M7.00\n"},
};

class SvgHeader : public ::testing::TestWithParam<HeaderCase> {};

// Each case checks only that its run of lines appears somewhere; the whole document is printed on
// failure.
TEST_P(SvgHeader, ContainsTheLines) {
  const HeaderCase& c = GetParam();
  const PathList paths = c.paths();
  RenderConf conf = NewRenderConf();
  c.set(conf);
  const std::string doc = renderToString(&conf, paths.first(), c.w, c.h);
  EXPECT_NE(doc.find(c.want), std::string::npos) << doc;
}

INSTANTIATE_TEST_SUITE_P(Settings, SvgHeader, ::testing::ValuesIn(headerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A 100000-byte file must be truncated, leaving exactly the document Render writes into a string.
TEST(RenderFile, WritesTheDocumentAndTruncates) {
  TempDir dir;
  const fs::path file = dir.path() / "out.svg";
  std::ofstream(file) << std::string(100000, 'x');
  const PathList paths = testing::holeAndIsland();
  EXPECT_FALSE(RenderFile("svg", nullptr, file.string(), paths.first(), 10, 8));
  EXPECT_EQ(readFile(file), renderToString(nullptr, paths.first(), 10, 8));
}

// The error pairs the path with the system's message text, and the missing folder must not be
// created.
TEST(RenderFile, MissingFolderGivesTheOpenErrorAndCreatesNothing) {
  TempDir dir;
  const fs::path file = dir.path() / "missing" / "out.svg";
  const Status err = RenderFile("svg", nullptr, file.string(), nullptr, 4, 4);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "open " + file.string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// The file is emptied although rendering fails on the backend name.
TEST(RenderFile, UnsupportedBackendLeavesAnEmptyFile) {
  TempDir dir;
  const fs::path file = dir.path() / "out.svg";
  std::ofstream(file) << "old";
  const Status err = RenderFile("pdf", nullptr, file.string(), nullptr, 4, 4);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "unsupported backend: \"pdf\"");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST(RenderFile, FullDeviceIsAnError) {
  // /dev/full opens normally but fails every write with ENOSPC; the test is skipped where it is
  // missing or not writable.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const Status err = RenderFile("svg", nullptr, "/dev/full", nullptr, 4, 4);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "write /dev/full: No space left on device");
}

TEST(Render, ClosedPipeIsAnError) {
  // SIGPIPE is ignored so that writing to a pipe whose read end is closed returns EPIPE instead of
  // ending the process; the old action is restored before the checks.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  FdOutput out(fds[1]);
  const Status err = Render("svg", nullptr, out, nullptr, 4, 4);
  close(fds[1]);
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "write: Broken pipe");
}

// A document larger than a pipe's buffer arrives whole through partial writes.
TEST(Render, LargeDocumentThroughAPipeIsComplete) {
  PathList list;
  Path* prev = nullptr;
  // 3000 small triangles in 50 rows of 60, each linked by Next and Sibling to the one before.
  for (int i = 0; i < 3000; ++i) {
    const double x = i % 60;
    const double y = i / 60;
    Path& p = testing::addPolygonPath(list, {{x, y}, {x + 0.5, y}, {x + 0.5, y + 0.5}});
    if (prev == nullptr) {
      list.setFirst(&p);
    } else {
      prev->Next = &p;
      prev->Sibling = &p;
    }
    prev = &p;
  }
  const std::string want = renderToString(nullptr, list.first(), 60, 50);
  // Over four times 65536 bytes, so the document cannot fit a typical pipe buffer and the writer
  // must block and continue with partial writes.
  ASSERT_GT(want.size(), 4u * 65536u);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string got;
  // Drains the pipe concurrently and stops when read returns 0 after the write end is closed.
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<size_t>(n));
  });
  FdOutput out(fds[1]);
  const Status err = Render("svg", nullptr, out, list.first(), 60, 50);
  // Closing the write end before join is what lets the reader see end of file.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_FALSE(err);
  EXPECT_EQ(got, want);
}

// Elements formatted apart on several threads join into the document a
// single pass writes, in every mode.
TEST(Render, ParallelFormattingGivesTheSameDocument) {
  // An irregular pattern giving over a thousand paths, so formatting is split into many chunks.
  const Bitmap bm = testing::bitmapFromFunction(300, 240, [](int64_t x, int64_t y) {
    return (x * 7 + y * 13) % 11 < 4 || ((x / 9 + y / 7) % 3 == 0 && (x * y) % 5 != 0);
  });
  Config config = DefaultConfig();
  config.TurdSize = 0;
  const TraceResult traced = Trace(bm, &config);
  ASSERT_FALSE(traced.Err);
  int64_t paths = 0;
  for (const Path* p = traced.Paths.first(); p != nullptr; p = p->Next) ++paths;
  ASSERT_GT(paths, 1000);  // many chunks of elements
  // Each executor must give the same document. One runs bodies on three threads, one runs none,
  // and one runs only the upper half in reverse before throwing; for n = 10 it runs 9, 8, 7 and 6,
  // then throws.
  const std::vector<std::pair<std::string, ParallelFor>> executors = {
      {"threads", testing::threadExecutor(3)},
      {"idle", [](int64_t, const std::function<void(int64_t)>&) {}},
      {"throwing",
       [](int64_t n, const std::function<void(int64_t)>& body) {
         for (int64_t i = n - 1; i > n / 2; --i) body(i);
         throw std::runtime_error("executor stopped");
       }},
  };
  // Twelve combinations of opaque, three grouping modes and debug, each compared against a render
  // with the default Parallel setting.
  for (const bool opaque : {false, true}) {
    for (const int grouping : {0, 1, 2}) {
      for (const bool debug : {false, true}) {
        RenderConf conf = NewRenderConf();
        conf.Opaque = opaque;
        conf.Grouping = grouping;
        conf.Debug = debug;
        const std::string want = renderToString(&conf, traced.Paths.first(), 300, 240);
        ASSERT_GT(want.size(), 50000u);
        for (const auto& [name, executor] : executors) {
          conf.Svg.Parallel = executor;
          EXPECT_EQ(renderToString(&conf, traced.Paths.first(), 300, 240), want)
              << name << ", opaque " << opaque << ", grouping " << grouping << ", debug " << debug;
        }
      }
    }
  }
}

// Text formatted apart reaches the stream in pieces as it is made; a stream
// that fails or runs out of memory part-way makes Render fail with its error.
TEST(Render, AStreamFailingPartWayFailsTheRender) {
  const Bitmap bm = testing::bitmapFromFunction(300, 240, [](int64_t x, int64_t y) {
    return (x / 3) % 2 == 0 && (y / 3) % 2 == 0;  // 2000 separate squares
  });
  const TraceResult traced = Trace(bm, nullptr);
  ASSERT_FALSE(traced.Err);
  // An output stream that fails its failAt-th Write by returning an error or throwing
  // std::bad_alloc. The count starts at 1, so failAt 0 is never reached.
  class Failing : public OutputStream {
   public:
    Failing(int failAt, bool throws) : failAt_(failAt), throws_(throws) {}
    Status Write(std::string_view bytes) override {
      if (++writes_ == failAt_) {
        if (throws_) throw std::bad_alloc();
        return Error("write out.svg: No space left on device");
      }
      text_.append(bytes);
      return std::nullopt;
    }
    int writes_ = 0;
    std::string text_;

   private:
    int failAt_;
    bool throws_;
  };
  RenderConf conf = NewRenderConf();
  conf.Svg.Parallel = testing::threadExecutor(3);
  Failing whole(0, false);
  ASSERT_FALSE(Render("svg", &conf, whole, traced.Paths.first(), 300, 240));
  // More than three writes, so failing the third one happens part-way through the document.
  ASSERT_GT(whole.writes_, 3);  // the head, pieces of the body, the end
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "throwing" : "failing");
    Failing partWay(3, throws);
    const Status err = Render("svg", &conf, partWay, traced.Paths.first(), 300, 240);
    ASSERT_TRUE(err);
    // A thrown std::bad_alloc reaches the caller as out of memory, while a returned error keeps
    // its own text.
    EXPECT_EQ(err->text(), throws ? "out of memory" : "write out.svg: No space left on device");
    EXPECT_LT(partWay.text_.size(), whole.text_.size());
  }
}

// Numbers never follow the process locale.
TEST(Render, DocumentIgnoresACommaLocale) {
  const PathList paths = testing::holeAndIsland();
  RenderConf conf = NewRenderConf();
  // A fractional angle puts decimal numbers into the transform, where a comma would show.
  conf.Angle = 12.5;
  const std::string plain = renderToString(&conf, paths.first(), 10, 8);

  // A locale with only a comma decimal point, built on the spot.
  TempDir dir;
  // Defines only LC_NUMERIC with a comma decimal point; localedef compiles it into dir/comma,
  // which setlocale finds through LOCPATH.
  std::ofstream(dir.path() / "comma.def") << "LC_NUMERIC\ndecimal_point \"<U002C>\"\n"
                                             "thousands_sep \"<U002E>\"\ngrouping 3;3\n"
                                             "END LC_NUMERIC\n";
  const std::string command = "localedef -c -i " + (dir.path() / "comma.def").string() +
                              " -f ANSI_X3.4-1968 " + (dir.path() / "comma").string() +
                              " >/dev/null 2>&1";
  (void)std::system(command.c_str());  // warns (status 1) about the missing categories
  const char* oldPath = std::getenv("LOCPATH");
  const std::string saved = oldPath != nullptr ? oldPath : "";
  setenv("LOCPATH", dir.path().c_str(), 1);
  if (std::setlocale(LC_NUMERIC, "comma") == nullptr) {
    if (oldPath == nullptr) unsetenv("LOCPATH");
    GTEST_SKIP() << "cannot build a comma locale";
  }
  char probe[16];
  // The probe shows the locale really changes printf-style output, so an equal document means
  // Render ignores it.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  conf = NewRenderConf();
  conf.Angle = 12.5;
  const std::string localised = renderToString(&conf, paths.first(), 10, 8);
  // Locale and LOCPATH are restored before the checks, so a failing expectation does not leave
  // them changed.
  std::setlocale(LC_NUMERIC, "C");
  if (oldPath == nullptr) {
    unsetenv("LOCPATH");
  } else {
    setenv("LOCPATH", saved.c_str(), 1);
  }
  EXPECT_STREQ(probe, "1,5");
  EXPECT_EQ(localised, plain);
}

}  // namespace
}  // namespace tracelib
