/*
 * Checks bm_to_pathlist against facts recomputed from the pixels, not against fixed outputs.
 * randomSample draws bitmaps and turn policies from a seeded generator, so every run sees the same
 * 150 cases. The first test checks four things: each path is a closed unit-step lattice loop,
 * signed areas add up to the black-pixel count, XOR-filling every path's interior gives back the
 * bitmap, and the Next, Sibling and Childlist links match a containment tree rebuilt by brute
 * force. The second test replays lean outlines and compares them point for point with the full
 * paths from the same bitmap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "decompose.h"
#include "test_bitmaps.h"
#include "tracelib/trace.h"

namespace tracelib {
namespace {

// Pairs a bitmap with the turn policy it is decomposed under.
struct Sample {
  Bitmap bm;
  int64_t policy;
};

// Random bitmaps of varied size and density; some carry set spare bits.
Sample randomSample(std::mt19937_64& rng) {
  // Widths up to 140 span as many as three 64-bit words, so rows cross word boundaries; heights
  // stay small so 150 iterations stay cheap.
  const int64_t w = std::uniform_int_distribution<int64_t>(1, 140)(rng);
  const int64_t h = std::uniform_int_distribution<int64_t>(1, 30)(rng);
  const double density = std::uniform_real_distribution<double>(0.05, 0.95)(rng);
  std::bernoulli_distribution black(density);
  // Brace initialisation evaluates left to right, so the pixels are drawn before the policy and
  // the random sequence is the same on every compiler.
  Sample s{testing::bitmapFromFunction(w, h, [&](int64_t, int64_t) { return black(rng); }),
           std::uniform_int_distribution<int64_t>(0, 6)(rng)};
  if (w % 64 != 0 && std::bernoulli_distribution(0.3)(rng)) {
    // ~Word{0} >> (w % 64) sets the low 64 - w % 64 bits of the row's last word; for w = 70 that
    // is word 1, low 58 bits. These are the spare bits the comment above means.
    for (int64_t y = 0; y < h; ++y) s.bm.Map[y * s.bm.Dy + w / 64] |= ~Word{0} >> (w % 64);
  }
  return s;
}

// The pixels inside a path, rendered on their own.
Bitmap interior(const Bitmap& like, const Path& p) {
  // Starts all white, so after xor_path the result holds exactly the pixels enclosed by p.
  Bitmap out = testing::bitmapFromFunction(like.W, like.H, [](int64_t, int64_t) { return false; });
  detail::xor_path(out, p);
  return out;
}

TEST(DecomposePropertyTest, RandomBitmapsDecomposeIntoConsistentPathsAndTree) {
  std::mt19937_64 rng(20261216);
  for (int iteration = 0; iteration < 150; ++iteration) {
    const Sample s = randomSample(rng);
    const Bitmap& bm = s.bm;
    SCOPED_TRACE(::testing::Message() << "iteration " << iteration << ": " << bm.W << "x" << bm.H
                                      << " policy " << s.policy);
    const std::vector<Word> before = bm.Map;
    Config config = DefaultConfig();
    // Turd size 0 keeps even single-pixel paths, so the area and parity checks cover every black
    // pixel.
    config.TurdSize = 0;
    config.TurnPolicy = s.policy;
    PathList list;
    ASSERT_EQ(detail::bm_to_pathlist(bm, list, config, nullptr), 0);
    // Compares whole words, spare bits included, so the decomposition must not have touched the
    // caller's storage.
    ASSERT_EQ(bm.Map, before) << "the caller's bitmap changed";

    int64_t blackPixels = 0;
    for (int64_t y = 0; y < bm.H; ++y) {
      for (int64_t x = 0; x < bm.W; ++x) blackPixels += bm.Get(x, y) ? 1 : 0;
    }

    std::vector<const Path*> paths;
    int64_t signedArea = 0;
    Bitmap parity = testing::bitmapFromFunction(bm.W, bm.H, [](int64_t, int64_t) { return false; });
    for (const Path* p = list.first(); p != nullptr; p = p->Next) {
      paths.push_back(p);
      const std::vector<Point>& pt = p->Priv->Pt;
      // Four steps is the smallest closed lattice loop, the outline of one pixel.
      ASSERT_GE(p->Priv->Len, 4);
      ASSERT_EQ(pt.size(), static_cast<size_t>(p->Priv->Len));
      for (size_t i = 0; i < pt.size(); ++i) {
        const Point a = pt[i];
        const Point b = pt[(i + 1) % pt.size()];
        ASSERT_EQ(std::llabs(a.X - b.X) + std::llabs(a.Y - b.Y), 1) << "step " << i;
        ASSERT_TRUE(a.X >= 0 && a.X <= bm.W && a.Y >= 0 && a.Y <= bm.H);
      }
      // Black regions count their area and holes subtract theirs; the 3x3 square with a hole in
      // decompose_test gives 9 - 1 = 8 black pixels.
      signedArea += p->Sign == '+' ? p->Area : -p->Area;
      detail::xor_path(parity, *p);
    }
    EXPECT_EQ(signedArea, blackPixels);
    // No path may appear twice in the Next chain.
    ASSERT_EQ(std::set<const Path*>(paths.begin(), paths.end()).size(), paths.size());

    // Inverting every path's inside reproduces the picture.
    for (int64_t y = 0; y < bm.H; ++y) {
      for (int64_t x = 0; x < bm.W; ++x) ASSERT_EQ(parity.Get(x, y), bm.Get(x, y)) << x << "," << y;
    }

    // Reference tree: a path's parent is the smallest path holding its first pixel.
    std::vector<Bitmap> inside;
    for (const Path* p : paths) inside.push_back(interior(bm, *p));
    std::map<const Path*, const Path*> parent;
    for (const Path* q : paths) {
      const Point f = q->Priv->Pt[0];
      const Path* best = nullptr;
      for (size_t i = 0; i < paths.size(); ++i) {
        // Each path starts at a top-left corner and first steps down, so (f.X, f.Y - 1) is the
        // pixel just below and right of that corner. Of the paths enclosing it, the one with the
        // smallest area is the innermost, so it is the parent.
        if (paths[i] == q || !inside[i].Get(f.X, f.Y - 1)) continue;
        if (best == nullptr || paths[i]->Area < best->Area) best = paths[i];
      }
      parent[q] = best;
    }
    // Discovery order: higher starting row first, then smaller x.
    const auto discovered = [](const Path* a, const Path* b) {
      const Point pa = a->Priv->Pt[0];
      const Point pb = b->Priv->Pt[0];
      return pa.Y != pb.Y ? pa.Y > pb.Y : pa.X < pb.X;
    };
    std::map<const Path*, std::vector<const Path*>> children;
    for (const Path* q : paths) children[parent[q]].push_back(q);
    for (auto& [p, kids] : children) std::sort(kids.begin(), kids.end(), discovered);

    std::vector<const Path*> top;
    // The list head and its Sibling links must give exactly the parentless paths, in discovery
    // order.
    for (const Path* p = list.first(); p != nullptr; p = p->Sibling) top.push_back(p);
    EXPECT_EQ(top, children[nullptr]);
    std::map<const Path*, int> depth;
    for (const Path* q : paths) {
      // Depth counts ancestors, so top-level paths have depth 0.
      for (const Path* a = parent[q]; a != nullptr; a = parent[a]) ++depth[q];
    }
    for (size_t i = 0; i < paths.size(); ++i) {
      const Path* p = paths[i];
      std::vector<const Path*> kids;
      for (const Path* c = p->Childlist; c != nullptr; c = c->Sibling) {
        kids.push_back(c);
        // A child always has the opposite sign to its parent: holes inside black, islands inside
        // holes.
        EXPECT_NE(c->Sign, p->Sign);
      }
      ASSERT_EQ(kids, children[p]);
      // Paths at even depth are followed at once by their children.
      if (depth[p] % 2 == 0) {
        // The k-th child must sit at Next position i + 1 + k, straight after its parent.
        for (size_t k = 0; k < kids.size(); ++k) ASSERT_EQ(paths.at(i + 1 + k), kids[k]);
      }
    }
  }
}

TEST(DecomposePropertyTest, LeanOutlinesReplayThePathsAcrossSharedAndOwnChunks) {
  // A comb whose boundary needs a chunk of its own (~75K steps), and stripes
  // of varied heights whose outlines fill several shared chunks.
  const Bitmap bm = testing::bitmapFromFunction(1024, 600, [](int64_t x, int64_t y) {
    // Two full bottom rows join the even-column teeth into one comb. About 150 teeth, each with
    // two sides of roughly 250 steps, give an outline of about 75000 steps.
    if (x < 300) return y < 2 || (x % 2 == 0 && y < 255 - x % 7);
    // Even columns from 320 to 1022 are separate one-pixel stripes hanging from the top: (1024 -
    // 320) / 2 = 352 of them, which with the comb gives the 353 paths expected below.
    return x >= 320 && x % 2 == 0 && y >= 600 - (200 + (x * 37) % 400);
  });
  Config config = DefaultConfig();
  PathList full;
  ASSERT_EQ(detail::bm_to_pathlist(bm, full, config, nullptr), 0);
  // Only Lean differs, so both lists come from the same scan and should match path for path.
  config.Lean = true;
  PathList lean;
  ASSERT_EQ(detail::bm_to_pathlist(bm, lean, config, nullptr), 0);

  Bitmap parity = testing::bitmapFromFunction(bm.W, bm.H, [](int64_t, int64_t) { return false; });
  const Path* f = full.first();
  int64_t longest = 0;
  size_t count = 0;
  for (const Path* p = lean.first(); p != nullptr; p = p->Next, f = f->Next, ++count) {
    ASSERT_NE(f, nullptr);
    // Lean paths carry no Priv; their points exist only as encoded Outline steps.
    ASSERT_EQ(p->Priv, nullptr);
    ASSERT_NE(p->Outline.Steps, nullptr);
    std::vector<Point> pts;
    detail::forEachOutlinePoint(p->Outline, [&](Point pt) { pts.push_back(pt); });
    ASSERT_EQ(pts, f->Priv->Pt) << "path " << count;
    for (size_t i = 0; i < pts.size(); ++i) {
      const Point a = pts[i];
      const Point b = pts[(i + 1) % pts.size()];
      ASSERT_EQ(std::llabs(a.X - b.X) + std::llabs(a.Y - b.Y), 1) << "path " << count;
    }
    longest = std::max<int64_t>(longest, p->Outline.Len);
    detail::xor_path(parity, *p);
  }
  // Both lists must end at the same time.
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(count, 1 + 352u);
  // Shows the comb's outline really reached the size the comment above relies on.
  EXPECT_GT(longest, 70000);
  // Compares whole words, so every bit outside the path interiors, spare bits included, must match
  // bm.
  EXPECT_EQ(parity.Map, bm.Map) << "the outlines' insides do not give back the picture";
}

}  // namespace
}  // namespace tracelib
