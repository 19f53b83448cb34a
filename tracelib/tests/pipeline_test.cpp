// process_path over hand-built path lists.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "curve_fixtures.h"
#include "trace.h"

namespace tracelib {
namespace {

using testing::blockPath;

struct ProgressLog {
  std::vector<double> values;
  // A plain function taking void* data, as progressState expects; data must point to a
  // ProgressLog.
  static void record(double v, void* data) { static_cast<ProgressLog*>(data)->values.push_back(v); }
};

// Paths for the given blocks, linked in order; a block of width 0 stands for
// a path whose arrays cannot be allocated.
PathList blockList(const std::vector<std::pair<int64_t, int64_t>>& blocks) {
  PathList list;
  Path* last = nullptr;
  for (auto [w, h] : blocks) {
    Path& p = list.add();
    *p.Priv = blockPath(w == 0 ? 1 : w, h);
    // A zero width builds a 1-wide block and then sets Len to 2^60, so its arrays cannot be
    // allocated.
    if (w == 0) p.Priv->Len = int64_t{1} << 60;
    if (last == nullptr) {
      list.setFirst(&p);
    } else {
      last->Next = &p;
    }
    last = &p;
  }
  return list;
}

ParallelFor oneThreadPerPath() {
  return [](int64_t n, const std::function<void(int64_t)>& body) {
    std::vector<std::thread> pool;
    // Runs each index on its own thread and joins them all before returning.
    for (int64_t i = 0; i < n; ++i) pool.emplace_back(body, i);
    for (std::thread& t : pool) t.join();
  };
}

TEST(Pipeline, EmptyListOnlyReportsCompletion) {
  ProgressLog log;
  detail::progressState prog;
  prog.Callback = &ProgressLog::record;
  prog.Data = &log;
  // An empty list still reports 1.0 once, and a null progress state is accepted.
  EXPECT_EQ(detail::process_path(nullptr, DefaultConfig(), &prog), 0);
  EXPECT_EQ(log.values, (std::vector<double>{1.0}));
  EXPECT_EQ(detail::process_path(nullptr, DefaultConfig(), nullptr), 0);
}

TEST(Pipeline, AFailingPathStopsTheRunAndLeavesLaterCurvesEmpty) {
  for (bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "parallel" : "sequential");
    PathList list = blockList({{3, 3}, {0, 1}, {5, 2}});
    Config config = DefaultConfig();
    if (parallel) config.Parallel = oneThreadPerPath();
    ProgressLog log;
    detail::progressState prog;
    prog.Callback = &ProgressLog::record;
    prog.Data = &log;
    // The middle path cannot be allocated, so the run returns 1 in both modes.
    EXPECT_EQ(detail::process_path(list.first(), config, &prog), 1);

    const Path* first = list.first();
    const Path* failing = first->Next;
    const Path* later = failing->Next;
    // The 3 × 3 block before it is finished with 4 vertices; the path after it is left with no
    // curve arrays, sums or Fcurve.
    EXPECT_EQ(first->Curve.N, 4);
    EXPECT_EQ(failing->Curve.N, 0);
    EXPECT_EQ(later->Curve.N, 0);
    EXPECT_TRUE(later->Curve.C.empty());
    EXPECT_EQ(later->Priv->M, 0);
    EXPECT_EQ(later->Priv->Fcurve, nullptr);
    EXPECT_TRUE(later->Priv->Sums.empty());
    // Only the first path's share was reported; never the final 1.0.
    ASSERT_EQ(log.values.size(), 1u);
    EXPECT_LT(log.values[0], 1e-12);
  }
}

TEST(Pipeline, HoleCurvesAreReversed) {
  PathList list = blockList({{4, 3}, {4, 3}});
  // Both paths are the same block, but the second is marked as a hole.
  list.first()->Next->Sign = SignMinus;
  Config config = DefaultConfig();
  // With OptiCurve off, the hole's Curve must list the outline's vertices backwards: hole vertex i
  // is outline vertex N − 1 − i.
  config.OptiCurve = false;
  ASSERT_EQ(detail::process_path(list.first(), config, nullptr), 0);
  const privCurve& outline = list.first()->Priv->Curve;
  const privCurve& hole = list.first()->Next->Priv->Curve;
  ASSERT_EQ(outline.N, hole.N);
  for (int64_t i = 0; i < outline.N; ++i)
    EXPECT_EQ(hole.Vertex[i], outline.Vertex[outline.N - 1 - i]);
}

}  // namespace
}  // namespace tracelib
