/*
 * Tests how bm_to_pathlist and pathlist_to_tree link decomposed paths: Next gives the list order,
 * Sibling chains the top-level paths, and Childlist holds the paths directly inside a given path.
 * Namer names each path by its first lattice point plus its sign character. describe prints those
 * three views as one string, so a whole tree can be compared at once. pathlist_to_tree is also run
 * on a relinked list and on an empty one, where it must clear the scratch bitmap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "decompose.h"
#include "test_bitmaps.h"
#include "tracelib/trace.h"

namespace tracelib {
namespace {

using testing::bitmapFromRows;

// EXPECT_EQ inside a helper records the failure but still returns the list.
PathList decompose(const Bitmap& bm, int64_t turdsize) {
  Config config = DefaultConfig();
  config.TurdSize = turdsize;
  PathList list;
  EXPECT_EQ(detail::bm_to_pathlist(bm, list, config, nullptr), 0);
  return list;
}

// Names paths by their first point, and describes the tree as text:
// "Next order | top-level chain | name[children] ...".
class Namer {
 public:
  Namer(int64_t h, std::map<std::string, std::pair<int64_t, int64_t>> firstPixels) {
    // Keys use the lattice corner with y counted from the bottom: row r from the top becomes Y = h
    // − r, so A at (0, 0) in a 5-row bitmap is (0, 5).
    for (const auto& [name, pixel] : firstPixels) names_[{pixel.first, h - pixel.second}] = name;
  }

  std::string name(const Path* p) const {
    auto it = names_.find({p->Priv->Pt[0].X, p->Priv->Pt[0].Y});
    // A first point with no name shows as ?, so an unexpected path stays visible.
    std::string out = it == names_.end() ? std::string("?") : it->second;
    out.push_back(static_cast<char>(p->Sign));
    return out;
  }

  std::string describe(const Path* first) const {
    std::string out;
    for (const Path* p = first; p != nullptr; p = p->Next) out.append(name(p)).append(" ");
    out.append("|");
    for (const Path* p = first; p != nullptr; p = p->Sibling) out.append(" ").append(name(p));
    out.append(" |");
    // The third section lists each path that has children, in Next order, followed by its direct
    // children along Sibling.
    for (const Path* p = first; p != nullptr; p = p->Next) {
      if (p->Childlist == nullptr) continue;
      out.append(" ").append(name(p)).append("[");
      for (const Path* c = p->Childlist; c != nullptr; c = c->Sibling) out.append(name(c));
      out.append("]");
    }
    return out;
  }

 private:
  std::map<std::pair<int64_t, int64_t>, std::string> names_;
};

TEST(PathTreeTest, ContainmentCases) {
  struct Case {
    const char* name;
    Bitmap bm;
    std::map<std::string, std::pair<int64_t, int64_t>> firstPixels;  // (column, row from top)
    std::string want;
  };
  // In ring with dot, hole B lies in A and dot C lies in B, so each path is a child only of the
  // one directly around it; the three separate pixels of the last case give three top-level paths
  // and no children.
  const Case cases[] = {
      {"one path", bitmapFromRows({"..", ".#"}), {{"A", {1, 1}}}, "A+ | A+ |"},
      {"ring with dot",
       bitmapFromRows({
           "#####",
           "#...#",
           "#.#.#",
           "#...#",
           "#####",
       }),
       {{"A", {0, 0}}, {"B", {1, 1}}, {"C", {2, 2}}},
       "A+ B- C+ | A+ | A+[B-] B-[C+]"},
      {"three shapes",
       bitmapFromRows({
           "#######.#####...",
           "#.....#.#...#...",
           "#.###.#.#.#.#...",
           "#.#.#.#.#...#...",
           "#.###.#.#####...",
           "#.....#.........",
           "#######.........",
           "................",
           "..####..........",
           "..#..#..........",
           "..####..........",
       }),
       {{"L", {0, 0}},
        {"Lh", {1, 1}},
        {"F", {2, 2}},
        {"Fh", {3, 3}},
        {"R", {8, 0}},
        {"Rh", {9, 1}},
        {"P", {10, 2}},
        {"D", {2, 8}},
        {"Dh", {3, 9}}},
       "L+ Lh- R+ Rh- D+ Dh- F+ Fh- P+ | L+ R+ D+ | L+[Lh-] Lh-[F+] R+[Rh-] Rh-[P+] D+[Dh-] "
       "F+[Fh-]"},
      {"side by side and below",
       bitmapFromRows({
           "#.#",
           "...",
           ".#.",
       }),
       {{"A", {0, 0}}, {"B", {2, 0}}, {"C", {1, 2}}},
       "A+ B+ C+ | A+ B+ C+ |"},
  };
  for (const Case& c : cases) {
    PathList list = decompose(c.bm, 0);
    EXPECT_EQ(Namer(c.bm.H, c.firstPixels).describe(list.first()), c.want) << c.name;
  }
}

TEST(PathTreeTest, PathsInsideADroppedHoleBecomeChildrenOfTheOuterPath) {
  const Bitmap bm = bitmapFromRows({
      "#######",
      "#.....#",
      "#.#.#.#",
      "#.....#",
      "#######",
  });
  const Namer namer(bm.H, {{"A", {0, 0}}, {"B", {1, 1}}, {"C", {2, 2}}, {"D", {4, 2}}});
  PathList list = decompose(bm, 0);
  ASSERT_EQ(namer.describe(list.first()), "A+ B- C+ D+ | A+ | A+[B-] B-[C+D+]");

  // An island is always smaller than the hole around it, so the turd size alone
  // cannot drop the hole but keep the island: relink without the hole instead.
  std::vector<Path*> kept;
  for (Path* p = list.first(); p != nullptr; p = p->Next) {
    // Keeps the outlines only, dropping the hole B.
    if (p->Sign == '+') kept.push_back(p);
  }
  // Y counts from the bottom, so larger Y first puts the top row first, then left to right: A, C,
  // D.
  std::sort(kept.begin(), kept.end(), [](const Path* a, const Path* b) {
    const Point pa = a->Priv->Pt[0];
    const Point pb = b->Priv->Pt[0];
    return pa.Y != pb.Y ? pa.Y > pb.Y : pa.X < pb.X;
  });
  for (size_t i = 0; i < kept.size(); ++i)
    kept[i]->Next = i + 1 < kept.size() ? kept[i + 1] : nullptr;

  // An all-black scratch bitmap shows whether pathlist_to_tree leaves it cleared.
  Bitmap scratch = testing::bitmapFromFunction(bm.W, bm.H, [](int64_t, int64_t) { return true; });
  detail::pathlist_to_tree(kept.front(), scratch);
  EXPECT_EQ(namer.describe(kept.front()), "A+ C+ D+ | A+ | A+[C+D+]");
  EXPECT_TRUE(std::all_of(scratch.Map.begin(), scratch.Map.end(), [](Word w) { return w == 0; }));
}

TEST(PathTreeTest, EmptyListOnlyClearsTheBitmap) {
  Bitmap scratch = testing::bitmapFromFunction(70, 2, [](int64_t, int64_t) { return true; });
  detail::pathlist_to_tree(nullptr, scratch);
  // 70 columns need two 64-bit words per row, so two rows make four words.
  EXPECT_EQ(scratch.Map, (std::vector<Word>(4, 0)));
}

TEST(PathTreeTest, DeepNestingFormsOneChainInDiscoveryOrder) {
  // Concentric one-pixel rings of alternating colour: 201 levels.
  const int64_t size = 401;
  const Bitmap bm = testing::bitmapFromFunction(size, size, [&](int64_t x, int64_t y) {
    // Colours by distance to the nearest border, with even distances black, so size 401 gives
    // rings at distances 0 to 200.
    return std::min({x, y, size - 1 - x, size - 1 - y}) % 2 == 0;
  });
  PathList list = decompose(bm, 0);
  int64_t depth = 0;
  const Path* expectedNext = list.first();
  for (const Path* p = list.first(); p != nullptr; p = p->Childlist, ++depth) {
    ASSERT_EQ(p, expectedNext) << "depth " << depth;
    // Ring d starts at column d, and its top edge is row d from the top, so Y = size − d.
    EXPECT_EQ(p->Priv->Pt[0], (Point{depth, size - depth}));
    EXPECT_EQ(p->Sign, depth % 2 == 0 ? '+' : '-');
    EXPECT_EQ(p->Sibling, nullptr);
    expectedNext = p->Next;
  }
  EXPECT_EQ(expectedNext, nullptr);
  // size / 2 + 1 = 201 levels, each the only child of the one before, with Next following the same
  // chain.
  EXPECT_EQ(depth, size / 2 + 1);
}

}  // namespace
}  // namespace tracelib
