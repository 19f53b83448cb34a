// Whole traces: the worked figures that need decomposition, and properties
// over many bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_bitmaps.h"
#include "test_executor.h"
#include "trace.h"
#include "tracelib/trace.h"

namespace tracelib {
namespace {

using testing::bitmapFromFunction;
using testing::bitmapFromRows;
using testing::threadExecutor;

// A 20 x 20 disc of radius 10 centred between the middle pixels, so it is symmetric in both axes;
// for example pixel (0, 9) has squared distance 9.5² + 0.5² = 90.5 and is black, while corner (0,
// 0) at 180.5 is white.
Bitmap disc() {
  return bitmapFromFunction(20, 20, [](int64_t x, int64_t y) {
    const double dx = static_cast<double>(x) - 9.5;
    const double dy = static_cast<double>(y) - 9.5;
    return dx * dx + dy * dy <= 100;
  });
}

// Within one build the same seed always yields the same bitmap, since bitmapFromFunction calls the
// lambda once per pixel, rows from y = 0 upward and x left to right, drawing from the captured
// generator in that order.
Bitmap randomBitmap(int64_t w, int64_t h, double density, unsigned seed) {
  std::mt19937 rng(seed);
  std::bernoulli_distribution black(density);
  return bitmapFromFunction(w, h, [&](int64_t, int64_t) { return black(rng); });
}

// Pointers in list order along Next; they stay valid only while the owning PathList lives.
std::vector<const Path*> pathsOf(const PathList& list) {
  std::vector<const Path*> paths;
  for (const Path* p = list.first(); p != nullptr; p = p->Next) paths.push_back(p);
  return paths;
}

// Bit-for-bit equality of two results' public curves and lattice paths.
void expectIdentical(const PathList& a, const PathList& b) {
  // Paths are paired by their position in each list.
  const auto pa = pathsOf(a);
  const auto pb = pathsOf(b);
  ASSERT_EQ(pa.size(), pb.size());
  for (size_t i = 0; i < pa.size(); ++i) {
    const Curve& ca = pa[i]->Curve;
    const Curve& cb = pb[i]->Curve;
    ASSERT_EQ(ca.N, cb.N) << "path " << i;
    // Sizes are asserted first so that memcmp reads only inside both buffers.
    ASSERT_EQ(ca.C.size(), cb.C.size());
    EXPECT_TRUE(std::equal(ca.Tag.begin(), ca.Tag.end(), cb.Tag.begin())) << "path " << i;
    // Bytes rather than values are compared, so results count as identical only when every
    // coordinate has the same bit pattern.
    EXPECT_EQ(std::memcmp(ca.C.data(), cb.C.data(), ca.C.size_bytes()), 0) << "path " << i;
    EXPECT_EQ(pa[i]->Area, pb[i]->Area);
    EXPECT_EQ(pa[i]->Sign, pb[i]->Sign);
    // Child pointers belong to different lists, so only whether a path has children is compared.
    EXPECT_EQ(pa[i]->Childlist == nullptr, pb[i]->Childlist == nullptr);
    // Lean results leave Priv null, so lattice points are compared only when both sides kept them.
    if (pa[i]->Priv != nullptr && pb[i]->Priv != nullptr) {
      EXPECT_EQ(pa[i]->Priv->Pt, pb[i]->Priv->Pt);
    }
  }
}

// EXPECT rather than ASSERT lets the caller go on with the result; the streamed text is built only
// on failure, so Err is dereferenced only when it holds an error.
TraceResult traceOk(const Bitmap& bm, const Config& config) {
  TraceResult r = Trace(bm, &config);
  EXPECT_FALSE(r.Err.has_value()) << r.Err->text();
  return r;
}

// The default trace of the disc gives one outline of 80 lattice points that starts at (7, 20) on
// the top edge and heads down, a 12-vertex polygon whose indices into the points are listed in Po,
// and 12 smoothed segments, all curved.
TEST(TraceFigures, DiscPolygonAndOptimisedRuns) {
  const Config config = DefaultConfig();
  const TraceResult r = traceOk(disc(), config);
  const auto paths = pathsOf(r.Paths);
  ASSERT_EQ(paths.size(), 1u);
  const privpath_s& pp = *paths[0]->Priv;
  ASSERT_EQ(pp.Len, 80);
  EXPECT_EQ(pp.Pt[0], (Point{7, 20}));
  EXPECT_EQ(pp.Pt[1], (Point{7, 19}));
  EXPECT_EQ(pp.M, 12);
  EXPECT_EQ(pp.Po, (std::vector<int64_t>{0, 7, 14, 19, 28, 35, 39, 46, 55, 59, 66, 75}));

  const privCurve& smoothed = pp.Curve;
  ASSERT_EQ(smoothed.N, 12);
  for (int j = 0; j < 12; ++j) EXPECT_EQ(smoothed.Tag[j], CurveTo) << j;

  // The runs 0->5, 5->8 and 8->12 become one segment each.
  ASSERT_EQ(pp.Fcurve, &pp.Ocurve);
  // Each optimised segment ends where the last smoothed segment of its run ends, the third
  // wrapping round to smoothed segment 0, and every Beta lies strictly between 0 and 1.
  const privCurve& o = pp.Ocurve;
  ASSERT_EQ(o.N, 3);
  EXPECT_EQ(o.C[0][2], smoothed.C[5][2]);
  EXPECT_EQ(o.C[1][2], smoothed.C[8][2]);
  EXPECT_EQ(o.C[2][2], smoothed.C[0][2]);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(o.Tag[i], CurveTo);
    EXPECT_GT(o.Beta[i], 0.0);
    EXPECT_LT(o.Beta[i], 1.0);
  }

  // The public curve views the optimised curve's storage.
  const Curve& pub = paths[0]->Curve;
  EXPECT_EQ(pub.N, 3);
  // Equal data pointers show that the public Curve shares the optimised curve's arrays instead of
  // holding a copy.
  EXPECT_EQ(pub.C.data(), o.C.data());
  EXPECT_EQ(pub.Tag.data(), o.Tag.data());
}

// Without optimisation Fcurve points at the smoothed curve, Ocurve stays empty, the public curve
// views the smoothed arrays, and every segment keeps Beta at 0.5.
TEST(TraceFigures, DiscWithoutOptimisationKeepsTheTwelveSmoothedSegments) {
  Config config = DefaultConfig();
  config.OptiCurve = false;
  const TraceResult r = traceOk(disc(), config);
  const auto paths = pathsOf(r.Paths);
  ASSERT_EQ(paths.size(), 1u);
  const privpath_s& pp = *paths[0]->Priv;
  EXPECT_EQ(pp.Fcurve, &pp.Curve);
  EXPECT_EQ(pp.Ocurve.N, 0);
  EXPECT_TRUE(pp.Ocurve.C.empty());
  const Curve& pub = paths[0]->Curve;
  ASSERT_EQ(pub.N, 12);
  EXPECT_EQ(pub.C.data(), pp.Curve.C.data());
  for (int j = 0; j < 12; ++j) {
    EXPECT_EQ(pub.Tag[j], CurveTo);
    EXPECT_EQ(pp.Curve.Beta[j], 0.5);
  }
}

// TurdSize 0 keeps the lone pixel, which the default of 2 would drop; the middle row lands at y =
// 1, so the curve passes the side midpoints of the unit square from (1, 1) to (2, 2).
TEST(TraceFigures, SinglePixelCurveRunsThroughTheSideMidpoints) {
  Config config = DefaultConfig();
  config.TurdSize = 0;
  for (bool opti : {false, true}) {
    config.OptiCurve = opti;
    const TraceResult r = traceOk(bitmapFromRows({"...", ".#.", "..."}), config);
    const auto paths = pathsOf(r.Paths);
    ASSERT_EQ(paths.size(), 1u);
    const Curve& c = paths[0]->Curve;
    ASSERT_EQ(c.N, 4);
    // Smoothed segment order; the optimised curve starts one segment later.
    std::vector<DPoint> mid = {{1, 1.5}, {1.5, 1}, {2, 1.5}, {1.5, 2}};
    // Rotating left by one gives the order bottom, right, top, left: (1.5, 1), (2, 1.5), (1.5, 2),
    // (1, 1.5).
    if (opti) std::rotate(mid.begin(), mid.begin() + 1, mid.end());
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(c.Tag[j], CurveTo);
      EXPECT_EQ(c.C[j][2], mid[j]) << "opti " << opti << " segment " << j;
    }
  }
}

// A 26 x 26 square with a 12 x 12 hole gives two paths, the outline and the hole, under each
// optimisation setting.
TEST(TraceFigures, HolesRunOppositeToTheirOutlines) {
  const Bitmap ring = bitmapFromFunction(30, 30, [](int64_t x, int64_t y) {
    const bool outer = x >= 2 && x < 28 && y >= 2 && y < 28;
    const bool hole = x >= 9 && x < 21 && y >= 9 && y < 21;
    return outer && !hole;
  });
  for (bool opti : {false, true}) {
    Config config = DefaultConfig();
    config.OptiCurve = opti;
    const TraceResult r = traceOk(ring, config);
    const auto paths = pathsOf(r.Paths);
    ASSERT_EQ(paths.size(), 2u);
    for (const Path* p : paths) {
      // Signed area of the end-point polygon: counter-clockwise is positive.
      const Curve& c = p->Curve;
      // Shoelace sum over the segment end points, twice the signed area of their polygon; outlines
      // must come out positive and holes negative.
      double area = 0;
      for (int64_t i = 0; i < c.N; ++i) {
        const DPoint& a = c.C[i][2];
        const DPoint& b = c.C[(i + 1) % c.N][2];
        area += a.X * b.Y - b.X * a.Y;
      }
      // The sign is streamed as a character for a readable failure message.
      EXPECT_EQ(area > 0, p->Sign == SignPlus) << static_cast<char>(p->Sign);
    }
  }
}

// Checks every structural promise of a finished trace.
void expectWellFormed(const PathList& list, const std::string& what) {
  for (const Path* p : pathsOf(list)) {
    const privpath_s& pp = *p->Priv;
    // Po must hold M vertex indices starting at 0, strictly increasing and below Len, so every
    // index picks a point inside Pt.
    ASSERT_GE(pp.M, 1) << what;
    ASSERT_EQ(pp.Po.size(), static_cast<size_t>(pp.M)) << what;
    EXPECT_EQ(pp.Po[0], 0) << what;
    for (int64_t i = 1; i < pp.M; ++i) EXPECT_LT(pp.Po[i - 1], pp.Po[i]) << what;
    EXPECT_LT(pp.Po.back(), pp.Len) << what;

    // Vertex i sits in the unit square around its lattice vertex; holes list
    // their vertices in reverse.
    const int64_t m = pp.M;
    for (int64_t i = 0; i < m; ++i) {
      // For a hole, smoothed vertex i is matched with polygon vertex m - 1 - i; with m = 4, vertex
      // 0 goes with Po[3].
      const int64_t k = p->Sign == SignMinus ? m - 1 - i : i;
      const Point& s = pp.Pt[pp.Po[k]];
      EXPECT_LE(std::fabs(pp.Curve.Vertex[i].X - static_cast<double>(s.X)), 0.5) << what;
      EXPECT_LE(std::fabs(pp.Curve.Vertex[i].Y - static_cast<double>(s.Y)), 0.5) << what;
    }

    const Curve& c = p->Curve;
    // The public curve needs at least one segment, one tag and one control triple per segment,
    // tags only CurveTo or Corner, and finite coordinates throughout.
    ASSERT_GE(c.N, 1) << what;
    ASSERT_EQ(c.Tag.size(), static_cast<size_t>(c.N)) << what;
    ASSERT_EQ(c.C.size(), static_cast<size_t>(c.N)) << what;
    for (int64_t i = 0; i < c.N; ++i) {
      EXPECT_TRUE(c.Tag[i] == CurveTo || c.Tag[i] == Corner) << what;
      for (const DPoint& q : c.C[i]) {
        EXPECT_TRUE(std::isfinite(q.X) && std::isfinite(q.Y)) << what;
      }
    }
  }
}

// Twelve seeded bitmaps, from 40 x 30 at density 0.25 up to 73 x 41 at density 0.80, each traced
// under four mixes of AlphaMax, curve optimisation and turn policy.
TEST(TraceProperties, RandomBitmapsGiveWellFormedPaths) {
  struct Setting {
    double alphamax;
    bool opti;
    int64_t turnpolicy;
  };
  const std::vector<Setting> settings = {
      {1.0, true, 4}, {0.0, true, 0}, {1.34, false, 6}, {0.6, true, 5}};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    const double density = 0.2 + 0.05 * seed;
    const Bitmap bm = randomBitmap(37 + seed * 3, 29 + seed, density, seed);
    for (const Setting& s : settings) {
      Config config = DefaultConfig();
      // TurdSize cycles through 1, 2 and 0 as the seed grows.
      config.TurdSize = seed % 3;
      config.AlphaMax = s.alphamax;
      config.OptiCurve = s.opti;
      config.TurnPolicy = s.turnpolicy;
      const TraceResult r = traceOk(bm, config);
      expectWellFormed(r.Paths, "seed " + std::to_string(seed));
    }
  }
}

// Degenerate and boundary shapes: zero width or height, all white, all black, widths of 65 and 130
// that spill into a further word, one-pixel strips, lines and grids, each under turn policies 0 to
// 6 with and without optimisation.
TEST(TraceProperties, AnyBitmapTracesToFiniteCurves) {
  const auto checker = [](int64_t x, int64_t y) { return (x + y) % 2 == 0; };
  const std::vector<std::pair<std::string, Bitmap>> cases = {
      {"0x0", bitmapFromFunction(0, 0, checker)},
      {"0x5", bitmapFromFunction(0, 5, checker)},
      {"5x0", bitmapFromFunction(5, 0, checker)},
      {"all white", bitmapFromFunction(70, 9, [](int64_t, int64_t) { return false; })},
      {"all black", bitmapFromFunction(130, 67, [](int64_t, int64_t) { return true; })},
      {"1x1 black", bitmapFromRows({"#"})},
      {"checkerboard", bitmapFromFunction(65, 64, checker)},
      {"2x2 checkerboard",
       bitmapFromFunction(64, 33, [](int64_t x, int64_t y) { return (x / 2 + y / 2) % 2 == 0; })},
      {"1xN", bitmapFromFunction(1, 300, [](int64_t, int64_t y) { return y % 7 != 3; })},
      {"Nx1", bitmapFromFunction(300, 1, [](int64_t x, int64_t) { return x % 11 != 5; })},
      {"1xN black", bitmapFromFunction(1, 200, [](int64_t, int64_t) { return true; })},
      {"Nx1 black", bitmapFromFunction(200, 1, [](int64_t, int64_t) { return true; })},
      {"lines", bitmapFromFunction(
                    90, 90, [](int64_t x, int64_t y) { return x == 45 || y == 7 || x == y; })},
      {"grid",
       bitmapFromFunction(64, 64, [](int64_t x, int64_t y) { return x % 3 == 0 || y % 3 == 0; })},
  };
  for (const auto& [name, bm] : cases) {
    for (int64_t policy = 0; policy <= 6; ++policy) {
      for (bool opti : {true, false}) {
        Config config = DefaultConfig();
        // TurdSize 0 keeps single-pixel regions, so the smallest paths are checked too.
        config.TurdSize = 0;
        config.TurnPolicy = policy;
        config.OptiCurve = opti;
        const TraceResult r = traceOk(bm, config);
        expectWellFormed(r.Paths, name);
      }
    }
  }
}

TEST(TraceProperties, TracingTwiceGivesBitIdenticalCurves) {
  const Bitmap bm = randomBitmap(200, 150, 0.45, 99);
  const Config config = DefaultConfig();
  const TraceResult a = traceOk(bm, config);
  const TraceResult b = traceOk(bm, config);
  ASSERT_FALSE(a.Paths.empty());
  expectIdentical(a.Paths, b.Paths);
}

// Four threads trace one bitmap with one read-only Config; each writes only its own result slot,
// and all are joined before any result is read.
TEST(TraceProperties, ConcurrentTracesOfOneBitmapAgree) {
  const Bitmap bm = randomBitmap(160, 160, 0.5, 7);
  const Config config = DefaultConfig();  // shared, read only
  const TraceResult reference = traceOk(bm, config);
  std::vector<TraceResult> results(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] { results[t] = Trace(bm, &config); });
  }
  for (std::thread& t : threads) t.join();
  for (const TraceResult& r : results) {
    EXPECT_FALSE(r.Err.has_value());
    expectIdentical(reference.Paths, r.Paths);
  }
}

// Collects progress values; record is the plain callback, and Data points back at the log it
// appends to.
struct ProgressLog {
  std::vector<double> values;
  static void record(double v, void* data) { static_cast<ProgressLog*>(data)->values.push_back(v); }
};

TEST(TraceProperties, ParallelExecutorGivesTheSequentialResultAndProgress) {
  const Bitmap bm = randomBitmap(180, 140, 0.5, 3);
  Config config = DefaultConfig();
  ProgressLog sequentialLog;
  // Fields in order: callback, data, min, max and epsilon, so reported values run from 0 to 100.
  config.Progress = {&ProgressLog::record, &sequentialLog, 0.0, 100.0, 0.0};
  const TraceResult sequential = traceOk(bm, config);

  // Executors: threads; one that runs nothing (the calling thread takes
  // over); one that gives up half-way by throwing.
  std::vector<std::pair<std::string, ParallelFor>> executors = {
      {"threads", threadExecutor(3)},
      {"idle", [](int64_t, const std::function<void(int64_t)>&) {}},
      {"throwing",
       [](int64_t n, const std::function<void(int64_t)>& body) {
         for (int64_t i = 0; i < n / 2; ++i) body(i);
         throw std::runtime_error("executor stopped");
       }},
  };
  executors.push_back({"none", nullptr});
  for (const bool lean : {false, true}) {
    for (const auto& [name, executor] : executors) {
      // Skips the run with neither lean storage nor an executor, leaving seven combinations: three
      // executors non-lean and all four lean.
      if (!lean && !executor) continue;
      ProgressLog log;
      // Only Data changes, so each run reports into a fresh log with the same callback and range.
      config.Progress.Data = &log;
      config.Parallel = executor;
      config.Lean = lean;
      const TraceResult parallel = traceOk(bm, config);
      SCOPED_TRACE(name + (lean ? " lean" : ""));
      expectIdentical(sequential.Paths, parallel.Paths);
      // Progress must report the same values in the same order whatever executor is used, even one
      // that runs nothing or throws.
      EXPECT_EQ(log.values, sequentialLog.values);
      // Lean results hold the curves in storage of their own.
      for (const Path* p : pathsOf(parallel.Paths)) EXPECT_EQ(p->Priv == nullptr, lean);
    }
  }
  // The reference progress is non-empty, never decreases, and ends exactly at Max.
  ASSERT_FALSE(sequentialLog.values.empty());
  EXPECT_TRUE(std::is_sorted(sequentialLog.values.begin(), sequentialLog.values.end()));
  EXPECT_EQ(sequentialLog.values.back(), 100.0);
}

// Threads, and executors that run their calls in order, run none, or stop
// half-way by throwing (the calling thread then takes over).
std::vector<std::pair<std::string, ParallelFor>> testExecutors() {
  // A null entry means no executor is lent at all.
  return {
      {"threads", threadExecutor(3)},
      {"in order",
       [](int64_t n, const std::function<void(int64_t)>& body) {
         for (int64_t i = 0; i < n; ++i) body(i);
       }},
      {"idle", [](int64_t, const std::function<void(int64_t)>&) {}},
      {"throwing",
       [](int64_t n, const std::function<void(int64_t)>& body) {
         for (int64_t i = 0; i < n / 2; ++i) body(i);
         throw std::runtime_error("executor stopped");
       }},
      {"none", nullptr},
  };
}

// TraceFed on a bitmap whose rows another thread copies in from bm, top
// first, `step` rows at a time.
TraceResult traceWhileFilling(const Bitmap& bm, const Config& config, int64_t step) {
  Bitmap target = NewBitmap(bm.W, bm.H).value();
  RowFeed feed(bm.H);
  std::thread filler([&] {
    // done counts rows copied so far; with H = 90 and step 7 the feed announces 7, 14, up to 84
    // and finally 90, since min caps the last batch.
    for (int64_t done = 0; done < bm.H;) {
      const int64_t next = std::min(bm.H, done + step);
      for (int64_t r = done; r < next; ++r) {
        // bitmapFromRows puts the first string at y = H - 1, so counting r from the top maps to
        // row H - 1 - r.
        const int64_t row = bm.H - 1 - r;
        std::copy_n(bm.Map.begin() + row * bm.Dy, bm.Dy, target.Map.begin() + row * bm.Dy);
      }
      done = next;
      // Publishing follows the batch's copies, so the announced count never runs ahead of the rows
      // already copied.
      feed.publish(done);
      std::this_thread::yield();
    }
  });
  // TraceFed runs on this thread while the filler is still copying; joining afterwards keeps
  // target and feed alive for as long as the filler uses them.
  TraceResult r = TraceFed(target, feed, &config);
  filler.join();
  return r;
}

TEST(TraceProperties, TracingWhileRowsArriveGivesTraceSResult) {
  // Every turn policy (the majority ones read rows below the point), rows
  // arriving one by one and in batches, lean and not.
  const std::vector<std::pair<std::string, Bitmap>> bitmaps = {
      {"dense", randomBitmap(150, 90, 0.5, 7)},
      {"sparse", randomBitmap(130, 70, 0.15, 8)},
      {"disc", disc()},
      {"empty", NewBitmap(70, 5).value()},
  };
  // Each bitmap under every policy from TURNPOLICY_BLACK to TURNPOLICY_RANDOM, steps of 1 and 7,
  // lean and not, on two threads; the fed trace must match Trace on the finished bitmap.
  for (const auto& [name, bm] : bitmaps) {
    for (int64_t policy = TURNPOLICY_BLACK; policy <= TURNPOLICY_RANDOM; ++policy) {
      for (const int64_t step : {1, 7}) {
        for (const bool lean : {true, false}) {
          Config config = DefaultConfig();
          config.TurnPolicy = policy;
          config.Lean = lean;
          config.Parallel = threadExecutor(2);
          SCOPED_TRACE(name + " policy " + std::to_string(policy) + " step " +
                       std::to_string(step) + (lean ? " lean" : ""));
          const TraceResult expected = traceOk(bm, config);
          const TraceResult fed = traceWhileFilling(bm, config, step);
          ASSERT_FALSE(fed.Err.has_value()) << fed.Err->text();
          expectIdentical(expected.Paths, fed.Paths);
        }
      }
    }
  }
  // The executor's threads join once every row is in, whatever executor is lent.
  const Bitmap& dense = bitmaps.front().second;
  // Second part: lean traces of the dense bitmap, fed three rows at a time, through each test
  // executor.
  Config config = DefaultConfig();
  config.Lean = true;
  const TraceResult expected = traceOk(dense, config);
  for (const auto& [name, executor] : testExecutors()) {
    SCOPED_TRACE(name);
    config.Parallel = executor;
    const TraceResult fed = traceWhileFilling(dense, config, 3);
    ASSERT_FALSE(fed.Err.has_value()) << fed.Err->text();
    expectIdentical(expected.Paths, fed.Paths);
  }
}

TEST(TraceProperties, StagesOverlappingDecompositionGiveTheSequentialResult) {
  // Lean results without progress reports may run the curve stages while
  // decomposition goes on, through whatever executor is lent.
  const Bitmap bm = randomBitmap(170, 120, 0.45, 11);
  // The reference is a lean trace without overlap; every test executor with OverlapStages must
  // reproduce it.
  Config config = DefaultConfig();
  config.Lean = true;
  const TraceResult sequential = traceOk(bm, config);
  config.OverlapStages = true;
  for (const auto& [name, executor] : testExecutors()) {
    SCOPED_TRACE(name);
    config.Parallel = executor;
    expectIdentical(sequential.Paths, traceOk(bm, config).Paths);
  }
}

TEST(TraceProperties, AnAbandonedFeedFailsTheTrace) {
  // Threads waiting to help must give up too.
  const Bitmap bm = randomBitmap(100, 60, 0.5, 9);
  // Each case publishes 0 or 30 of the 60 rows and then abandons the feed, once without an
  // executor and once with two threads.
  for (const auto& [rows, executor] :
       std::vector<std::pair<int64_t, ParallelFor>>{{0, nullptr}, {30, nullptr},
                                                    {0, threadExecutor(2)},
                                                    {30, threadExecutor(2)}}) {
    RowFeed feed(bm.H);
    std::thread filler([&] {
      feed.publish(rows);
      feed.abandon();
    });
    Config config = DefaultConfig();
    config.Lean = true;
    config.Parallel = executor;
    // bm is already complete here, so the expected failure comes from the abandoned feed alone.
    const TraceResult r = TraceFed(bm, feed, &config);
    filler.join();
    // The failure must carry ErrTracingFailedText and leave no paths behind.
    ASSERT_TRUE(r.Err.has_value());
    EXPECT_EQ(r.Err->text(), ErrTracingFailedText);
    EXPECT_EQ(r.Paths.first(), nullptr);
  }
}

// The ways a lean trace runs, each on one bitmap.
struct TraceMode {
  const char* name;
  bool overlap;  // stages while decomposition goes on
  bool parallel;
  bool fed;  // rows arriving on another thread
};
// Four modes: in order, on two threads, with stages overlapping decomposition, and fed by another
// thread.
const TraceMode kLeanModes[] = {{"in order", false, false, false},
                                {"parallel", false, true, false},
                                {"overlapped", true, true, false},
                                {"fed", false, true, true}};

// Config is taken by value, so forcing Lean and OverlapStages leaves the caller's copy unchanged;
// the fed mode delivers five rows at a time.
TraceResult traceIn(const TraceMode& mode, const Bitmap& bm, Config config) {
  config.Lean = true;
  config.OverlapStages = mode.overlap;
  if (mode.parallel) config.Parallel = threadExecutor(2);
  return mode.fed ? traceWhileFilling(bm, config, 5) : Trace(bm, &config);
}

TEST(TraceMemory, EveryKeptPathIsChargedBeforeItIsHeld) {
  // Many small paths, some dropped as speckles, and one long outline.
  Bitmap bm = randomBitmap(160, 110, 0.3, 21);
  // Map row 0 is the bottom row, and Word{1} << (63 - x % 64) is the same bit bitmapFromFunction
  // sets for column x, so the whole bottom row turns black and forms the long outline.
  for (int64_t x = 0; x < bm.W; ++x) {
    bm.Map[static_cast<size_t>(x / 64)] |= Word{1} << (63 - x % 64);
  }
  Config config = DefaultConfig();
  config.Lean = true;
  const TraceResult unhooked = traceOk(bm, config);
  for (const TraceMode& mode : kLeanModes) {
    SCOPED_TRACE(mode.name);
    std::atomic<uint64_t> charged{0};
    // The counter is atomic because charges may arrive from executor threads; the hook only
    // counts, so the result must equal the unhooked trace.
    config.ReserveMemory = [&](uint64_t bytes) { charged += bytes; };
    const TraceResult r = traceIn(mode, bm, config);
    ASSERT_FALSE(r.Err.has_value()) << r.Err->text();
    expectIdentical(unhooked.Paths, r.Paths);
    // At least each kept path's record and its curve's own storage.
    uint64_t held = 0;
    // Lower bound per kept path: its Path record plus N control triples and N tags.
    for (const Path* p : pathsOf(r.Paths)) {
      held += sizeof(Path) +
              static_cast<uint64_t>(p->Curve.N) * (sizeof(std::array<DPoint, 3>) + sizeof(int));
    }
    EXPECT_GE(charged.load(), held);
  }
}

TEST(TraceMemory, ARefusedChargeEndsTheTraceOutOfMemory) {
  const Bitmap bm = randomBitmap(150, 100, 0.4, 22);
  // Refused at once (in decomposition), and part-way (in the stages too).
  for (const uint64_t allowed : {uint64_t{0}, uint64_t{60000}}) {
    for (const TraceMode& mode : kLeanModes) {
      SCOPED_TRACE(std::string(mode.name) + " after " + std::to_string(allowed));
      std::atomic<uint64_t> charged{0};
      Config config = DefaultConfig();
      config.ReserveMemory = [&](uint64_t bytes) {
        // fetch_add returns the total before this charge, so adding bytes gives the new total;
        // with allowed 0 the first nonzero charge throws, and with 60000 the trace fails once its
        // charges pass 60000 bytes.
        if (charged.fetch_add(bytes) + bytes > allowed) throw std::bad_alloc();
      };
      const TraceResult r = traceIn(mode, bm, config);
      // std::bad_alloc from the hook must surface as the "out of memory" error, with no paths
      // left.
      ASSERT_TRUE(r.Err.has_value());
      EXPECT_EQ(r.Err->text(), "out of memory");
      EXPECT_EQ(r.Paths.first(), nullptr);
    }
  }
}

TEST(TraceProperties, ProgressOfTheCurveStagesFollowsTheBoundaryPoints) {
  // Two paths: a 1-pixel-thick 10 x 1 bar (22 points) and a 6 x 6 square
  // (24 points), each reported when done.
  const Bitmap bm =
      bitmapFromRows({"##########....", "..............", "........######", "........######",
                      "........######", "........######", "........######", "........######"});
  Config config = DefaultConfig();
  ProgressLog log;
  // Progress range 0 to 1.
  config.Progress = {&ProgressLog::record, &log, 0.0, 1.0, 0.0};
  const TraceResult r = traceOk(bm, config);
  ASSERT_EQ(pathsOf(r.Paths).size(), 2u);
  std::vector<double> curveStage;
  // Reports at or below 0.1 are dropped, keeping only those of the curve stages.
  for (double v : log.values) {
    if (v > 0.1) curveStage.push_back(v);
  }
  // The bar has 2 x (10 + 1) = 22 points and the square 4 x 6 = 24, 46 in all; the curve stages
  // span 0.1 to 1 in proportion to points finished, so 0.1 + 0.9 x 22/46 ≈ 0.530 after the bar,
  // then 1.0 after the square, then 1.0 once more.
  const std::vector<double> expected = {0.1 * (1 - 22.0 / 46) + 22.0 / 46, 1.0, 1.0};
  ASSERT_EQ(curveStage.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(curveStage[i], expected[i]);
}

TEST(TraceLimits, OutlinesWithMillionsOfPointsNeedNoDeepStack) {
  // One region whose top edge is a row of square teeth of varying height:
  // an outline of over a million points with short straight runs.
  const int64_t w = 300000;
  // The bottom four rows (y < 4) are solid; above them, even-numbered groups of four columns rise
  // to 6 + (tooth x 7919 mod 10) rows, between 6 and 15, so tooth 2 gives 15838 mod 10 = 8 and
  // reaches y < 14; odd groups stay open gaps, so all of it is one region.
  const Bitmap bm = bitmapFromFunction(w, 16, [](int64_t x, int64_t y) {
    if (y < 4) return true;
    const int64_t tooth = x / 4;
    return tooth % 2 == 0 && y < 6 + (tooth * 7919 % 10);
  });
  const TraceResult r = traceOk(bm, DefaultConfig());
  const auto paths = pathsOf(r.Paths);
  // A single path whose Len exceeds a million must still pass every structural check.
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_GT(paths[0]->Priv->Len, 1000000);
  expectWellFormed(r.Paths, "teeth");
}

}  // namespace
}  // namespace tracelib
