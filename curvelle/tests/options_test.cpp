/*
 * Drives the command line from makeCommand through CLI11 and then buildConfig. It checks that
 * short, long and bundled forms land in Options and the file list, and that defaults match the
 * tracing library's defaults. It also checks that bad input throws CLI::ParseError and that the
 * built Config carries a working Parallel scheduler. The parse helper gives every case its own
 * Options and file vector for the app to write into.
 */
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "command.h"
#include "dispatch.h"

namespace curvelle {
namespace {

// Parses args (program name excluded) into fresh options and file names.
struct Parsed {
  Options options;
  std::vector<std::string> files;
};

// Any CLI::ParseError escapes to the caller instead of becoming an exit, which the refusal test
// relies on through EXPECT_THROW.
Parsed parse(std::vector<std::string> args) {
  Parsed p;
  const std::unique_ptr<CLI::App> app = makeCommand(Printer(Language::English), p.options, p.files);
  std::reverse(args.begin(), args.end());  // CLI11 takes the arguments in reverse
  app->parse(args);
  return p;
}

TEST(CommandLine, DefaultsGiveTheLibraryDefaults) {
  const Parsed p = parse({"a.png"});
  EXPECT_EQ(p.files, std::vector<std::string>{"a.png"});
  EXPECT_EQ(p.options.output, "");
  EXPECT_EQ(p.options.blacklevel, 0.5);
  EXPECT_FALSE(p.options.color);
  EXPECT_FALSE(p.options.forceBlack);
  EXPECT_EQ(p.options.bgDilation, -1);
  EXPECT_FALSE(p.options.license);

  // Tracing fields are compared with DefaultConfig rather than with fixed numbers, so they follow
  // the library's defaults. A plain run installs no progress callback.
  const tracelib::Config c = buildConfig(p.options);
  const tracelib::Config d = tracelib::DefaultConfig();
  EXPECT_EQ(c.TurdSize, d.TurdSize);
  EXPECT_EQ(c.TurnPolicy, d.TurnPolicy);
  EXPECT_EQ(c.AlphaMax, d.AlphaMax);
  EXPECT_EQ(c.OptiCurve, d.OptiCurve);
  EXPECT_EQ(c.OptTolerance, d.OptTolerance);
  EXPECT_EQ(c.Progress.Callback, nullptr);
}

TEST(CommandLine, LongAndShortFormsSetEveryOption) {
  // The three rows make the same request in three ways: separated short forms, long forms with and
  // without '=', and bundled short flags with attached values ("-nCKl" sets no-opticurve, color,
  // force-black and license). File operands may come before or between options, and a lone "-" is
  // kept as a file name.
  const std::vector<std::string> forms[] = {
      {"-o", "out.svg", "-t", "7",  "-z", "1",  "-a", "1.25",  "-n", "-O",   "0.5",
       "-k", "-0.25",   "-C", "-K", "-b", "-1", "-l", "x.png", "-",  "y.bmp"},
      {"--output=out.svg", "--turdsize", "7", "--turnpolicy=1", "--alphamax", "1.25",
       "--no-opticurve", "--opttolerance=0.5", "--blacklevel=-0.25", "--color", "--force-black",
       "--bg-dilation=-1", "--license", "x.png", "-", "y.bmp"},
      {"x.png", "-t7", "-z1", "-a1.25", "-nCKl", "-O0.5", "-k-0.25", "-b-1", "-o", "out.svg", "-",
       "y.bmp"},
  };
  for (const std::vector<std::string>& args : forms) {
    // args.front() differs per row ("-o", "--output=out.svg", "x.png"), so the trace names the
    // form that failed.
    SCOPED_TRACE(args.front());
    const Parsed p = parse(args);
    EXPECT_EQ(p.files, (std::vector<std::string>{"x.png", "-", "y.bmp"}));
    EXPECT_EQ(p.options.output, "out.svg");
    EXPECT_EQ(p.options.blacklevel, -0.25);
    EXPECT_TRUE(p.options.color);
    EXPECT_TRUE(p.options.forceBlack);
    EXPECT_EQ(p.options.bgDilation, -1);
    EXPECT_TRUE(p.options.license);
    const tracelib::Config c = buildConfig(p.options);
    EXPECT_EQ(c.TurdSize, 7);
    EXPECT_EQ(c.TurnPolicy, 1);
    EXPECT_EQ(c.AlphaMax, 1.25);
    EXPECT_FALSE(c.OptiCurve);
    EXPECT_EQ(c.OptTolerance, 0.5);
  }
}

TEST(CommandLine, NegativeValuesAndCaseSensitiveShortForms) {
  // A negative number after a value-taking option is read as its value, not as an unknown flag.
  EXPECT_EQ(parse({"-b", "-5"}).options.bgDilation, -5);
  EXPECT_EQ(parse({"--bg-dilation=-5"}).options.bgDilation, -5);
  EXPECT_EQ(parse({"-t", "-3"}).options.turdsize, -3);
  EXPECT_EQ(parse({"-a", "-1"}).options.alphamax, -1.0);
  EXPECT_EQ(parse({"-b", "2", "-b", "3"}).options.bgDilation, 3);  // the last one holds

  // The -o/-O and -k/-K pairs are distinct options. -o sets output and -k sets blacklevel, while
  // -O sets opttolerance and -K sets forceBlack. Each leaves the other's default (opttolerance
  // 0.2, blacklevel 0.5) in place.
  const Parsed lower = parse({"-o", "a.svg", "-k", "0.75"});
  EXPECT_EQ(lower.options.output, "a.svg");
  EXPECT_EQ(lower.options.opttolerance, 0.2);
  EXPECT_EQ(lower.options.blacklevel, 0.75);
  EXPECT_FALSE(lower.options.forceBlack);
  const Parsed upper = parse({"-O", "0.75", "-K"});
  EXPECT_EQ(upper.options.output, "");
  EXPECT_EQ(upper.options.opttolerance, 0.75);
  EXPECT_EQ(upper.options.blacklevel, 0.5);
  EXPECT_TRUE(upper.options.forceBlack);
}

// Unknown long and short flags throw. So do a fractional or wordy integer, a wordy double, and a
// value-taking option given last with no value.
TEST(CommandLine, RefusesUnknownOptionsAndMalformedValues) {
  const std::vector<std::string> bad[] = {
      {"--bogus"}, {"-x"}, {"-t", "1.5"}, {"-t", "many"}, {"-a", "sharp"}, {"-o"}, {"--turdsize"},
  };
  for (const std::vector<std::string>& args : bad) {
    SCOPED_TRACE(args.front());
    EXPECT_THROW(parse(args), CLI::ParseError);
  }
}

// Parallel(n, f) must call f once for each index from 0 to n-1. The 1000 counters catch a skipped
// or repeated index, and each counter is touched by its own index only.
TEST(CommandLine, ConfigRunsPerPathWorkThroughTheScheduler) {
  const tracelib::Config c = buildConfig(Options{});
  ASSERT_TRUE(c.Parallel);
  std::vector<int> hits(1000, 0);
  c.Parallel(static_cast<int64_t>(hits.size()),
             [&hits](int64_t i) { hits[static_cast<size_t>(i)]++; });
  EXPECT_EQ(hits, std::vector<int>(1000, 1));
}

}  // namespace
}  // namespace curvelle
