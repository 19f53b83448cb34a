// Decomposing the caller's bitmap itself must find exactly the paths a
// working copy gives: the signs come from saved rows instead of the
// untouched bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "decompose.h"
#include "test_bitmaps.h"
#include "test_executor.h"
#include "tracelib/trace.h"

namespace tracelib {
namespace {

// Everything decomposition decides: each path's sign, area and points, and
// the tree, as indices in list order.
struct Decomposition {
  std::vector<int64_t> signs;
  std::vector<int64_t> areas;
  std::vector<std::vector<Point>> points;
  std::vector<int> children;
  std::vector<int> siblings;

  bool operator==(const Decomposition&) const = default;
};

Decomposition describe(const PathList& list) {
  Decomposition d;
  std::map<const Path*, int> index;
  for (const Path* p = list.first(); p != nullptr; p = p->Next) {
    index.emplace(p, static_cast<int>(index.size()));
  }
  const auto at = [&](const Path* p) { return p == nullptr ? -1 : index.at(p); };
  for (const Path* p = list.first(); p != nullptr; p = p->Next) {
    d.signs.push_back(p->Sign);
    d.areas.push_back(p->Area);
    d.points.push_back(p->Priv->Pt);
    d.children.push_back(at(p->Childlist));
    d.siblings.push_back(at(p->Sibling));
  }
  return d;
}

// Nested frames as tall as the bitmap, with specks inside: regions that
// span many rows keep rows saved while many paths are found.
Bitmap nestedFrames(int64_t w, int64_t h) {
  return testing::bitmapFromFunction(w, h, [&](int64_t x, int64_t y) {
    const int64_t ring = std::min({x, y, w - 1 - x, h - 1 - y});
    return ring % 6 < 2 || (ring % 6 == 4 && (x + 3 * y) % 7 == 0);
  });
}

TEST(TraceInPlaceTest, DecomposingTheBitmapItselfFindsTheSamePaths) {
  std::mt19937_64 rng(20261218);
  std::vector<Bitmap> bitmaps{nestedFrames(150, 300), nestedFrames(301, 97)};
  for (int i = 0; i < 120; ++i) {
    // Short and tall ones: the saved rows outgrow their first room of 64.
    const int64_t w = std::uniform_int_distribution<int64_t>(1, 200)(rng);
    const int64_t h = std::uniform_int_distribution<int64_t>(1, i % 3 == 0 ? 400 : 40)(rng);
    std::bernoulli_distribution black(std::uniform_real_distribution<double>(0.05, 0.95)(rng));
    bitmaps.push_back(
        testing::bitmapFromFunction(w, h, [&](int64_t, int64_t) { return black(rng); }));
    Bitmap& bm = bitmaps.back();
    // Set spare bits must be ignored as by the copy.
    if (w % 64 != 0 && i % 4 == 1) {
      for (int64_t y = 0; y < h; ++y) bm.Map[y * bm.Dy + w / 64] |= ~Word{0} >> (w % 64);
    }
  }
  for (size_t b = 0; b < bitmaps.size(); ++b) {
    for (int64_t policy = 0; policy <= 6; ++policy) {
      const Bitmap& bm = bitmaps[b];
      SCOPED_TRACE(::testing::Message()
                   << "bitmap " << b << " (" << bm.W << "x" << bm.H << ") policy " << policy);
      Config config = DefaultConfig();
      config.TurdSize = static_cast<int64_t>(b % 3);
      config.TurnPolicy = policy;
      PathList copied;
      ASSERT_EQ(detail::bm_to_pathlist(bm, copied, config, nullptr), 0);
      Bitmap consumed = bm;
      PathList inPlace;
      ASSERT_EQ(detail::bm_to_pathlist(consumed, inPlace, config, nullptr, &consumed), 0);
      ASSERT_EQ(describe(inPlace), describe(copied));
    }
  }
}

// The public entry point on every driver: in order with progress reports,
// and overlapped on threads; a bitmap with spare words per row is traced
// through a copy.
TEST(TraceInPlaceTest, GivesTraceCurvesOnEveryDriver) {
  const Bitmap frames = nestedFrames(180, 140);
  const Bitmap padded = [&] {
    Bitmap out = frames;
    out.Dy = frames.Dy + 1;
    out.Map.assign(static_cast<size_t>(out.Dy * out.H), 0);
    for (int64_t y = 0; y < frames.H; ++y) {
      std::copy_n(frames.Map.begin() + y * frames.Dy, frames.Dy, out.Map.begin() + y * out.Dy);
    }
    return out;
  }();
  Config inOrder = DefaultConfig();
  inOrder.Progress.Callback = [](double, void*) {};
  Config overlapped = DefaultConfig();
  overlapped.Lean = true;
  overlapped.OverlapStages = true;
  overlapped.Parallel = testing::threadExecutor(3);
  for (const Config* config : {&inOrder, &overlapped}) {
    for (const Bitmap* source : {&frames, &padded}) {
      const TraceResult expected = Trace(*source, config);
      ASSERT_FALSE(expected.Err);
      Bitmap consumed = *source;
      const TraceResult got = TraceInPlace(consumed, config);
      ASSERT_FALSE(got.Err);
      EXPECT_EQ(consumed.W, source->W);
      EXPECT_EQ(consumed.H, source->H);
      const Path* e = expected.Paths.first();
      const Path* g = got.Paths.first();
      for (; e != nullptr && g != nullptr; e = e->Next, g = g->Next) {
        ASSERT_EQ(g->Sign, e->Sign);
        ASSERT_EQ(g->Curve.N, e->Curve.N);
        ASSERT_TRUE(std::equal(e->Curve.C.begin(), e->Curve.C.end(), g->Curve.C.begin()));
        ASSERT_TRUE(std::equal(e->Curve.Tag.begin(), e->Curve.Tag.end(), g->Curve.Tag.begin()));
      }
      EXPECT_EQ(e, nullptr);
      EXPECT_EQ(g, nullptr);
    }
  }
}

}  // namespace
}  // namespace tracelib
