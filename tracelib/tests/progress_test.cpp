/*
 * Tests progress reporting. progress_update turns a fraction d into Min + d * (Max - Min) and
 * calls Callback only when the result has grown by at least Epsilon or the work is complete.
 * Subranges hand part of a parent's range to a child state, and a full Trace reports decomposition
 * in the first tenth of the range and curve work in the rest, ending exactly at Max.
 */
#include "progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "decompose.h"
#include "test_bitmaps.h"
#include "tracelib/trace.h"

namespace tracelib {
namespace {

using detail::progressState;

// data must point to a std::vector<double>; each reported value is appended.
void record(double v, void* data) { static_cast<std::vector<double>*>(data)->push_back(v); }

// LastReported starts at min, so the first update is measured from the low end of the range.
progressState recorder(std::vector<double>& out, double min, double max, double eps) {
  progressState p;
  p.Callback = record;
  p.Data = &out;
  p.Min = min;
  p.Max = max;
  p.Epsilon = eps;
  p.LastReported = min;
  return p;
}

TEST(ProgressTest, UpdateReportsOnlyGrowthOfEpsilonOrCompletion) {
  struct Case {
    double min, max, eps, last, d;
    std::vector<double> want;
  };
  // Case {10, 20, 0, 10, 0.25}: 10 + 0.25 * (20 - 10) = 12.5.
  const Case cases[] = {
      {0, 1, 0, 0, 0.5, {0.5}},
      {0, 1, 0, 0.5, 0.5, {0.5}},  // equal to the last value counts as growth
      {10, 20, 0, 10, 0.25, {12.5}},
      {0, 1, 0.1, 0.45, 0.5, {}},  // grew by 0.05 < 0.1
      {0, 1, 0.1, 0.4, 0.5, {0.5}},
      {0, 1, 0.5, 0.9, 1.0, {1.0}},  // completion always reports
      {0, 1, 0, 0.6, 0.5, {}},       // values never go back
  };
  for (const Case& c : cases) {
    std::vector<double> got;
    progressState p = recorder(got, c.min, c.max, c.eps);
    p.LastReported = c.last;
    detail::progress_update(&p, c.d);
    EXPECT_EQ(got, c.want) << c.min << ".." << c.max << " eps " << c.eps << " d " << c.d;
  }
  // A null state and a default state with no callback must both be accepted as no-ops.
  detail::progress_update(nullptr, 1.0);
  progressState silent;
  detail::progress_update(&silent, 1.0);
}

TEST(ProgressTest, SubrangesScaleOrStaySilentUntilTheirEnd) {
  std::vector<double> got;
  progressState run = recorder(got, 0, 100, 5);
  progressState sub;

  // Wide enough: reports in absolute units of its own range.
  detail::progress_subrange_start(&run, &sub, 0.1, 1.0);
  EXPECT_EQ(sub.Min, 10);
  EXPECT_EQ(sub.Max, 100);
  detail::progress_update(&sub, 0.5);   // 55
  detail::progress_update(&sub, 0.52);  // 56.8 < 55 + 5: throttled
  detail::progress_subrange_end(&run, &sub);
  // Ending the subrange leaves the parent's LastReported at the child's last report, 55, not at
  // 100.
  EXPECT_EQ(run.LastReported, 55);

  // Narrower than Epsilon: silent, the parent reports its end once.
  detail::progress_subrange_start(&run, &sub, 0.6, 0.62);
  // A child only 2 wide, below Epsilon 5, gets no callback; at its end the parent reports 62,
  // which is 7 above 55.
  EXPECT_EQ(sub.Callback, nullptr);
  detail::progress_update(&sub, 1.0);
  detail::progress_subrange_end(&run, &sub);
  EXPECT_EQ(got, (std::vector<double>{55, 62}));

  // No parent callback: nothing at all.
  progressState quiet;
  detail::progress_subrange_start(&quiet, &sub, 0, 1);
  EXPECT_EQ(sub.Callback, nullptr);
  detail::progress_subrange_end(&quiet, &sub);
  detail::progress_subrange_start(nullptr, &sub, 0, 1);
  detail::progress_subrange_end(nullptr, &sub);
}

// Several rows of shapes, so that decomposition reports more than its end.
Bitmap shapes() {
  return testing::bitmapFromRows({
      "##..##..##",
      "##..##..##",
      "..........",
      "#.#.#.#.#.",
      "..........",
      ".########.",
      ".#......#.",
      ".########.",
  });
}

// Runs a full Trace with TurdSize 0 and a Progress recording into the returned vector, expecting
// no error.
std::vector<double> traceProgress(const Bitmap& bm, double min, double max, double eps) {
  std::vector<double> got;
  Config config = DefaultConfig();
  config.TurdSize = 0;
  config.Progress = Progress{record, &got, min, max, eps};
  TraceResult r = Trace(bm, &config);
  EXPECT_FALSE(r.Err.has_value());
  return got;
}

TEST(ProgressTest, TraceReportsMonotoneValuesEndingExactlyAtMax) {
  // A blank bitmap and one with no rows still report at least once and end at exactly 1.
  const Bitmap images[] = {shapes(), testing::bitmapFromRows({"...", "..."}),
                           testing::bitmapFromRows({})};
  for (const Bitmap& bm : images) {
    const std::vector<double> got = traceProgress(bm, 0, 1, 0);
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(got.back(), 1.0);
    EXPECT_GE(got.front(), 0.0);
  }
}

TEST(ProgressTest, EpsilonWiderThanBothPhasesReportsOnlyMax) {
  // Range 2..7 is 5 wide, so decomposition gets 0.5 and curves 4.5, both under Epsilon 4.6; only
  // the final 7 is reported.
  EXPECT_EQ(traceProgress(shapes(), 2, 7, 4.6), (std::vector<double>{7}));
}

TEST(ProgressTest, DecompositionFillsTheFirstTenthAndCurvesTheRest) {
  const std::vector<double> got = traceProgress(shapes(), 0, 100, 0);
  const auto tenth = std::find(got.begin(), got.end(), 10.0);
  ASSERT_NE(tenth, got.end());
  EXPECT_TRUE(std::all_of(got.begin(), tenth, [](double v) { return v >= 0 && v <= 10; }));
  EXPECT_TRUE(std::all_of(tenth, got.end(), [](double v) { return v >= 10 && v <= 100; }));
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_EQ(got.back(), 100);

  // The decomposition alone: 1 - y/H after the paths of each row, then 1.0.
  std::vector<double> decomposed;
  // With H = 8, the three squares of the top rows give 1 - 7/8 = 0.125 each, the five dots 0.5,
  // and the ring and its hole 0.75 and 0.875, all times 10 for the range 0..10.
  progressState p = recorder(decomposed, 0, 10, 0);
  PathList list;
  Config config = DefaultConfig();
  config.TurdSize = 0;
  ASSERT_EQ(detail::bm_to_pathlist(shapes(), list, config, &p), 0);
  EXPECT_EQ(decomposed,
            (std::vector<double>{0.125 * 10, 0.125 * 10, 0.125 * 10, 0.5 * 10, 0.5 * 10, 0.5 * 10,
                                 0.5 * 10, 0.5 * 10, 0.75 * 10, 0.875 * 10, 10}));
}

}  // namespace
}  // namespace tracelib
