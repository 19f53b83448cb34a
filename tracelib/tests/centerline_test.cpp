/*
 * Traces synthetic line drawings, rasterised at several widths and angles, with TraceCenterline.
 * Each result must have the expected number of strokes and free ends, must lie near the true
 * centre lines when measured both ways, and must report widths near the drawn one. Further cases
 * add ragged edges and specks. They check that lent threads, including a scheduler that throws
 * partway, give strokes identical to the sequential run, and that a very deep black area leaves
 * nearby lines unchanged. Empty, blank, full, noisy and tiny inputs must not fail. Mean and worst
 * errors are printed as a summary.
 */
#include "tracelib/centerline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>

#include "line_art.h"
#include "test_executor.h"

namespace tracelib {
namespace {

using testing::arc;
using testing::distanceToLines;
using testing::drawLines;
using testing::LineArt;
using testing::Polyline;
using testing::rotated;
using testing::strokeSamples;

constexpr int64_t kSide = 160;

// The two numbers are the expected stroke count and free-end count. The H's uprights are split
// where the crossbar meets them, giving five strokes but only four free ends, and the closed
// circle has no ends.
std::vector<LineArt> drawings() {
  return {
      {"line", {{{30, 40}, {130, 110}}}, 1, 2},
      {"arc", {arc({80, 20}, 70, 30, 150)}, 1, 2},
      {"circle", {arc({80, 80}, 50, 0, 360)}, 1, 0},
      {"square corners", {{{30, 30}, {30, 130}, {130, 130}, {130, 60}, {70, 60}}}, 1, 2},
      {"zigzag", {{{20, 60}, {60, 120}, {100, 60}, {140, 120}}}, 1, 2},
      {"T", {{{20, 120}, {140, 120}}, {{80, 120}, {80, 20}}}, 3, 3},
      {"X", {{{25, 25}, {135, 135}}, {{25, 135}, {135, 25}}}, 4, 4},
      {"Y", {{{80, 80}, {80, 15}}, {{80, 80}, {135, 130}}, {{80, 80}, {25, 130}}}, 3, 3},
      {"letter E", {{{125, 140}, {40, 140}, {40, 20}, {125, 20}}, {{40, 80}, {110, 80}}}, 3, 3},
      {"letter H", {{{35, 20}, {35, 140}}, {{125, 20}, {125, 140}}, {{35, 80}, {125, 80}}}, 5, 4},
      // Acute corners: 30 and 45 degrees, and the 32 to 45 degree corners of
      // letters drawn as strokes.
      {"V 30 degrees", {{{51.5, 131.3}, {80, 25}, {108.5, 131.3}}}, 1, 2},
      {"V 45 degrees", {{{37.9, 126.6}, {80, 25}, {122.1, 126.6}}}, 1, 2},
      {"letter N", {{{45, 30}, {45, 130}, {115, 30}, {115, 130}}}, 1, 2},
      {"letter W", {{{30, 125}, {55, 35}, {80, 115}, {105, 35}, {130, 125}}}, 1, 2},
      {"letter Z", {{{35, 125}, {125, 125}, {35, 35}, {125, 35}}}, 1, 2},
  };
}

// Ends: end points of open strokes that no other stroke shares.
int countEnds(const std::vector<Stroke>& strokes) {
  // Endpoints are matched by exact coordinates, so strokes meeting at a junction must share
  // bit-identical points. The T's three strokes all count their shared point, which leaves only
  // the three far tips as ends.
  std::map<std::pair<double, double>, int> seen;
  for (const Stroke& s : strokes) {
    if (s.Closed) continue;
    // A stroke without segments ends where it starts, so its point is counted twice and never
    // makes an end.
    const DPoint last = s.Segments.empty() ? s.Start : s.Segments.back().End;
    ++seen[{s.Start.X, s.Start.Y}];
    ++seen[{last.X, last.Y}];
  }
  int ends = 0;
  for (const auto& [point, count] : seen) ends += count == 1 ? 1 : 0;
  return ends;
}

double distanceToSamples(DPoint p, const std::vector<Polyline>& samples) {
  return distanceToLines(p, samples);
}

// Running sum, count and maximum for the summary line printed at the end.
struct Figures {
  double sum = 0;
  int64_t count = 0;
  double worst = 0;
  void add(double d) {
    sum += d;
    ++count;
    worst = std::max(worst, d);
  }
};

TEST(CenterlineTrace, FollowsTheCentreOfDrawnLinesWithTheirCountsAndWidths) {
  Figures outputToTruth, truthToOutput, widthError;
  for (const LineArt& art : drawings()) {
    for (const double width : {2.0, 4.0, 7.0, 12.0}) {
      for (const double angle : {0.0, 23.0}) {
        SCOPED_TRACE(art.Name + " width " + std::to_string(width) + " angle " +
                     std::to_string(angle));
        // Rotating about (80, 80), the centre of the 160-pixel canvas, keeps the drawings inside
        // it.
        const std::vector<Polyline> truth = rotated(art.Lines, {80, 80}, angle);
        const Bitmap bm = drawLines(truth, width, kSide, kSide);
        const CenterlineResult r = TraceCenterline(bm);
        ASSERT_FALSE(r.Err);
        EXPECT_EQ(static_cast<int>(r.Strokes.size()), art.Strokes);
        EXPECT_EQ(countEnds(r.Strokes), art.Ends);
        std::vector<Polyline> output;
        for (const Stroke& s : r.Strokes) {
          output.push_back(strokeSamples(s));
          EXPECT_NEAR(s.Width, width, 1.0);
          widthError.add(std::fabs(s.Width - width));
          for (const DPoint p : output.back()) {
            const double d = distanceToLines(p, truth);
            outputToTruth.add(d);
            // Every output sample must lie within 0.75 px of a true line. The reverse check below
            // bounds the distance from the truth to the output by 1 px, so no part of a line goes
            // missing.
            EXPECT_LE(d, 0.75) << "output point " << p.X << ' ' << p.Y;
          }
        }
        for (const Polyline& line : truth) {
          for (size_t k = 0; k + 1 < line.size(); ++k) {
            const double len = std::hypot(line[k + 1].X - line[k].X, line[k + 1].Y - line[k].Y);
            // About one sample per pixel of segment length, and at least one step. A 100.5 px
            // segment gets 100 steps, which gives 101 points including both ends.
            const int steps = std::max(1, static_cast<int>(len));
            for (int i = 0; i <= steps; ++i) {
              const double t = static_cast<double>(i) / steps;
              const DPoint p{line[k].X + t * (line[k + 1].X - line[k].X),
                             line[k].Y + t * (line[k + 1].Y - line[k].Y)};
              const double d = distanceToSamples(p, output);
              truthToOutput.add(d);
              EXPECT_LE(d, 1.0) << "centre point " << p.X << ' ' << p.Y;
            }
          }
        }
      }
    }
  }
  std::printf(
      "output to centre: mean %.3f worst %.3f px; centre to output: mean %.3f worst "
      "%.3f px; width error: mean %.3f worst %.3f px\n",
      outputToTruth.sum / static_cast<double>(outputToTruth.count), outputToTruth.worst,
      truthToOutput.sum / static_cast<double>(truthToOutput.count), truthToOutput.worst,
      widthError.sum / static_cast<double>(widthError.count), widthError.worst);
}

// Ragged edges, specks and pinholes: every pixel next to an edge flips with
// probability 1/3, single pixels are scattered around, and the drawing is
// still one stroke per line with its ends.
TEST(CenterlineTrace, RaggedEdgesAndSpecksMakeNoSpurs) {
  std::mt19937 random(33);
  for (const LineArt& art : drawings()) {
    for (const double width : {4.0, 8.0, 12.0}) {
      SCOPED_TRACE(art.Name + " width " + std::to_string(width));
      Bitmap bm = drawLines(rotated(art.Lines, {80, 80}, 0), width, kSide, kSide);
      const Bitmap clean = bm;
      for (int64_t y = 1; y + 1 < kSide; ++y) {
        for (int64_t x = 1; x + 1 < kSide; ++x) {
          // A pixel is on an edge when it differs from its right or lower neighbour. The loop
          // skips the outer frame so those neighbours always exist.
          const bool edge =
              clean.Get(x, y) != clean.Get(x + 1, y) || clean.Get(x, y) != clean.Get(x, y + 1);
          if (edge && random() % 3 == 0) bm.Put(x, y, !clean.Get(x, y));
        }
      }
      // Forty random toggles either add specks in the white or punch pinholes in the strokes.
      for (int k = 0; k < 40; ++k) {
        const auto x = static_cast<int64_t>(random() % kSide),
                   y = static_cast<int64_t>(random() % kSide);
        bm.Put(x, y, !bm.Get(x, y));
      }
      const CenterlineResult r = TraceCenterline(bm);
      ASSERT_FALSE(r.Err);
      EXPECT_EQ(static_cast<int>(r.Strokes.size()), art.Strokes);
      EXPECT_EQ(countEnds(r.Strokes), art.Ends);
    }
  }
}

void expectSameStrokes(const std::vector<Stroke>& a, const std::vector<Stroke>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) {
    SCOPED_TRACE("stroke " + std::to_string(k));
    EXPECT_EQ(a[k].Start, b[k].Start);
    EXPECT_EQ(a[k].Closed, b[k].Closed);
    EXPECT_EQ(a[k].Width, b[k].Width);
    ASSERT_EQ(a[k].Segments.size(), b[k].Segments.size());
    for (size_t j = 0; j < a[k].Segments.size(); ++j) {
      const StrokeSegment &p = a[k].Segments[j], &q = b[k].Segments[j];
      EXPECT_TRUE(p.C1 == q.C1 && p.C2 == q.C2 && p.End == q.End) << "segment " << j;
    }
  }
}

// Threads lent to the tracer change nothing: the drawings side by side on one
// page, rotated, with noise and a filled area (wide distances), traced
// alone and on three threads (small specks are then found another way).
TEST(CenterlineTrace, ParallelStagesGiveTheSequentialStrokes) {
  const std::vector<LineArt> all = drawings();
  // Fifteen drawings in four columns need four rows, so the page is 640 by 740, with the extra 100
  // rows holding the filled band. Each drawing gets a width from 2 to 12 and a rotation of 17·k
  // degrees.
  const int64_t columns = 4, rows = (static_cast<int64_t>(all.size()) + columns - 1) / columns;
  Bitmap page = NewBitmap(columns * kSide, rows * kSide + 100).value();
  std::mt19937 random(5);
  for (size_t k = 0; k < all.size(); ++k) {
    const double width = 2.0 + static_cast<double>(k % 6) * 2;
    const Bitmap bm = drawLines(rotated(all[k].Lines, {80, 80}, 17.0 * static_cast<double>(k)),
                                width, kSide, kSide);
    const int64_t left = static_cast<int64_t>(k) % columns * kSide,
                  top = static_cast<int64_t>(k) / columns * kSide;
    for (int64_t y = 0; y < kSide; ++y) {
      for (int64_t x = 0; x < kSide; ++x) {
        if (bm.Get(x, y) || random() % 50 == 0) page.Put(left + x, top + y, true);
      }
    }
  }
  // A filled area with pinholes, and specks of four pixels.
  for (int64_t y = rows * kSide + 10; y < rows * kSide + 90; ++y) {
    for (int64_t x = 20; x < columns * kSide - 20; ++x) page.Put(x, y, random() % 40 != 0);
  }
  for (int k = 0; k < 200; ++k) {
    const auto x = static_cast<int64_t>(random() % static_cast<unsigned>(page.W - 1)),
               y = static_cast<int64_t>(random() % static_cast<unsigned>(page.H - 1));
    for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) page.Put(x + dx, y + dy, true);
  }
  // White corners shut off by black: background, not pinholes.
  for (int64_t k = 0; k < 4; ++k) {
    page.Put(k, 3, true);
    page.Put(3, k, true);
    page.Put(page.W - 1 - k, page.H - 4, true);
    page.Put(page.W - 4, page.H - 1 - k, true);
  }
  // A picture hardly larger than its specks: the white on either side of a
  // band touches the frame, so it is no pinhole.
  Bitmap tiny = NewBitmap(12, 10).value();
  for (int64_t y = 3; y < 9; ++y) {
    for (int64_t x = 0; x < 12; ++x) tiny.Put(x, y, true);
  }
  // Each turd size is run on both pictures, so the threaded path is compared where specks are kept
  // and where they are dropped.
  for (const int64_t turdSize : {2, 5, 64}) {
    SCOPED_TRACE("turd size " + std::to_string(turdSize));
    for (const Bitmap* bm : {&page, &tiny}) {
      CenterlineConfig config;
      config.TurdSize = turdSize;
      const CenterlineResult alone = TraceCenterline(*bm, &config);
      // Only Parallel differs between the two runs, so any mismatch comes from the threaded
      // stages.
      config.Parallel = testing::threadExecutor(3);
      const CenterlineResult shared = TraceCenterline(*bm, &config);
      ASSERT_FALSE(alone.Err);
      ASSERT_FALSE(shared.Err);
      // The noisy page must give more strokes than it has drawings, and the tiny picture at least
      // one.
      EXPECT_GT(alone.Strokes.size(), bm == &page ? all.size() : 0);
      expectSameStrokes(alone.Strokes, shared.Strokes);
    }
  }
  // A scheduler that runs some of the work and then gives up: the tracer
  // does the rest itself.
  CenterlineConfig config;
  config.Parallel = [](int64_t n, const std::function<void(int64_t)>& body) {
    for (int64_t i = 0; i < n; i += 2) body(i);
    throw std::runtime_error("scheduler stopped");
  };
  const CenterlineResult partly = TraceCenterline(page, &config);
  ASSERT_FALSE(partly.Err);
  // The partly scheduled run is compared with a default run, so the work the tracer finishes
  // itself must give bit-identical strokes.
  expectSameStrokes(TraceCenterline(page).Strokes, partly.Strokes);
}

// A black area more than 255 pixels deep makes the tracer keep wider
// distances for the whole picture: the lines beside it keep their strokes.
TEST(CenterlineTrace, DeepBlackAreasLeaveTheLinesBesideThemAlone) {
  const std::vector<LineArt> all = drawings();
  const Bitmap art = drawLines(all[6].Lines, 6.0, kSide, kSide);  // the X
  // The X sits in the left 160 columns and the square starts at column 180. Strokes starting left
  // of 160 are taken as the X's, and the widest of the rest stands for the square.
  auto traced = [&](int64_t square) {
    Bitmap page = NewBitmap(kSide + 560, 560).value();
    for (int64_t y = 0; y < kSide; ++y) {
      for (int64_t x = 0; x < kSide; ++x) page.Put(x, y, art.Get(x, y));
    }
    for (int64_t y = 20; y < 20 + square; ++y) {
      for (int64_t x = kSide + 20; x < kSide + 20 + square; ++x) page.Put(x, y, true);
    }
    std::pair<std::vector<Stroke>, double> linesAndSquareWidth;
    for (const Stroke& s : TraceCenterline(page).Strokes) {
      if (s.Start.X < static_cast<double>(kSide)) {
        linesAndSquareWidth.first.push_back(s);
      } else {
        linesAndSquareWidth.second = std::max(linesAndSquareWidth.second, s.Width);
      }
    }
    return linesAndSquareWidth;
  };
  // With no square the X gives its four arms as four strokes.
  const std::vector<Stroke> alone = traced(0).first;
  EXPECT_EQ(alone.size(), 4u);
  // Squares 255 and 258 pixels deep at their centres: the deeper one is
  // measured as deep as it is.
  for (const auto& [square, widest] : {std::pair{509, 508.0}, {515, 514.0}}) {
    SCOPED_TRACE("square " + std::to_string(square));
    const auto [lines, squareWidth] = traced(square);
    // The X's strokes must match exactly, not just closely, with or without the deep square beside
    // them.
    expectSameStrokes(alone, lines);
    EXPECT_NEAR(squareWidth, widest, 1.0);
  }
}

// Inputs without lines: nothing to draw, never a failure or a hang.
TEST(CenterlineTrace, DegenerateInputsGiveFewOrNoStrokes) {
  // A default-constructed bitmap has no pixels and must give no strokes.
  EXPECT_TRUE(TraceCenterline(Bitmap{}).Strokes.empty());
  const Bitmap white = NewBitmap(50, 30).value();
  EXPECT_TRUE(TraceCenterline(white).Strokes.empty());
  Bitmap black = NewBitmap(70, 1).value();
  for (int64_t x = 0; x < 70; ++x) black.Put(x, 0, true);
  const CenterlineResult row = TraceCenterline(black);
  ASSERT_EQ(row.Strokes.size(), 1u);  // a one-pixel row is a line
  Bitmap full = NewBitmap(90, 60).value();
  for (int64_t y = 0; y < 60; ++y) {
    for (int64_t x = 0; x < 90; ++x) full.Put(x, y, true);
  }
  // A filled area becomes its own centre line: a handful of strokes.
  const CenterlineResult filled = TraceCenterline(full);
  EXPECT_FALSE(filled.Err);
  EXPECT_LE(filled.Strokes.size(), 5u);
  std::mt19937 random(7);
  Bitmap noise = NewBitmap(200, 200).value();
  for (int64_t y = 0; y < 200; ++y) {
    for (int64_t x = 0; x < 200; ++x) noise.Put(x, y, random() % 2 == 0);
  }
  EXPECT_FALSE(TraceCenterline(noise).Err);
  Bitmap dot = NewBitmap(9, 9).value();
  for (int64_t y = 3; y < 6; ++y) {
    for (int64_t x = 3; x < 6; ++x) dot.Put(x, y, true);
  }
  const CenterlineResult one = TraceCenterline(dot);
  ASSERT_EQ(one.Strokes.size(), 1u);
  // Pixels 3..5 cover 3 to 6 in each axis, so the dot's centre is at 4.5. Its single stroke must
  // start within 0.75 of that point.
  EXPECT_NEAR(one.Strokes[0].Start.X, 4.5, 0.75);
  EXPECT_NEAR(one.Strokes[0].Start.Y, 4.5, 0.75);
}

}  // namespace
}  // namespace tracelib
