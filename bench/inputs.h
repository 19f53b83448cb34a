// Generated bitmaps shared by the benchmarks (deterministic).
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "tracelib/bitmap.h"

namespace benchinputs {

using tracelib::Bitmap;

// Rows are packed 64 pixels per Word, and Dy is the number of words per row, rounded up. For
// example, w = 2480 gives 39 words, which is 2496 bits, so 16 bits of each row are padding. Every
// bit starts cleared.
inline Bitmap blank(int64_t w, int64_t h) {
  Bitmap bm;
  bm.W = w;
  bm.H = h;
  bm.Dy = (w + 63) / 64;
  bm.Map.assign(static_cast<size_t>(bm.Dy * h), 0);
  return bm;
}

inline void set(Bitmap& bm, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= bm.W || y >= bm.H) return;
  // Pixel x is bit 63 - x % 64 of its word, so the leftmost pixel is the most significant bit.
  // Coordinates outside the bitmap are ignored, which lets shapes be drawn partly past the edges.
  bm.Map[y * bm.Dy + x / 64] |= tracelib::Word{1} << (63 - x % 64);
}

// An A4 page at 300 dpi filled with glyph-like shapes of a 10-point font:
// rings, bars, arcs and dots on a 25 x 42 pixel grid of character cells.
inline Bitmap textPage() {
  Bitmap bm = blank(2480, 3508);
  // The fixed seed makes every call return the same page.
  std::mt19937 rng(11);
  const int cellW = 25;
  const int cellH = 42;
  // The loops stop while three cells still remain before each edge, which leaves a margin around
  // the text block.
  for (int row = 0; (row + 3) * cellH < bm.H; ++row) {
    for (int col = 0; (col + 3) * cellW < bm.W; ++col) {
      // Kinds 0 to 5 choose a glyph shape; kind 6 and every ninth column leave a blank cell.
      const int kind = static_cast<int>(rng() % 7);
      if (kind == 6 || (col % 9 == 8)) continue;  // spaces
      const double cx = (col + 1.5) * cellW;
      // Rows are placed downward from the top of the bitmap, highest y first. Row 0 is centred at
      // cy = 3508 - 1.5 * 42 = 3445.
      const double cy = bm.H - (row + 1.5) * cellH;
      for (int dy = -cellH / 2; dy < cellH / 2; ++dy) {
        for (int dx = -cellW / 2; dx < cellW / 2; ++dx) {
          const double x = dx + 0.5;
          const double y = dy + 0.5;
          // r is an elliptical radius centred 5 pixels below the cell centre. Where a glyph uses
          // the band 0.72 < r < 1, that band forms its round bowl.
          const double r = std::hypot(x / 9.0, (y + 5) / 11.0);
          bool black = false;
          switch (kind) {
            case 0:
              black = r > 0.72 && r < 1.0;
              break;  // o
            case 1:
              black = std::fabs(x + 5) < 2.2 && y > -16 && y < 17;
              break;  // l
            case 2:
              black =
                  (r > 0.72 && r < 1.0 && x < 3) || (std::fabs(x - 6) < 2.2 && y > -16 && y < 6);
              break;  // a
            case 3:
              black =
                  (r > 0.72 && r < 1.0 && y < -5) || (std::fabs(x + 7) < 2.2 && y > -16 && y < 6);
              break;  // u
            case 4:
              black = (std::fabs(x) < 2.2 && y > -16 && y < 2) || std::hypot(x, y - 9) < 3.0;
              break;  // i
            default:
              black = (std::fabs(y + 5) < 1.8 && std::fabs(x) < 8) ||
                      (r > 0.72 && r < 1.0 && (x < 4 || y < -5));
              break;  // e
          }
          if (black) set(bm, static_cast<int64_t>(cx + dx), static_cast<int64_t>(cy + dy));
        }
      }
    }
  }
  return bm;
}

inline Bitmap noise() {
  Bitmap bm = blank(2000, 2000);
  std::mt19937_64 rng(5);
  // Each 64-pixel word gets 64 random bits from the seeded generator, so roughly half the pixels
  // are set.
  for (tracelib::Word& w : bm.Map) w = rng();
  return bm;
}

// A large blob with a wavy outline.
inline Bitmap smoothShape() {
  Bitmap bm = blank(4000, 4000);
  for (int64_t y = 0; y < bm.H; ++y) {
    for (int64_t x = 0; x < bm.W; ++x) {
      const double dx = static_cast<double>(x) - 2000;
      const double dy = static_cast<double>(y) - 2000;
      const double a = std::atan2(dy, dx);
      // The edge radius is 1500 plus a 5-lobe wave of 250 and a 13-ripple wave of 80. It therefore
      // never exceeds 1830, and the blob stays inside the 4000-pixel square centred at 2000.
      if (std::hypot(dx, dy) < 1500 + 250 * std::sin(5 * a) + 80 * std::cos(13 * a)) set(bm, x, y);
    }
  }
  return bm;
}

// Thick strokes of random lines and rings on an n x n canvas: long slanted
// edges, the hard case for the straight-run limits.
inline Bitmap lineArt(int64_t n) {
  Bitmap bm = blank(n, n);
  std::mt19937_64 rng(42);
  auto uniform = [&](double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(rng);
  };
  // All sizes scale with n: at n = 4000, stroke radii fall between 2 and 9 and ring radii between
  // 40 and 400.
  const double scale = static_cast<double>(n) / 2000.0;
  auto disc = [&](double cx, double cy, double r) {
    for (auto y = static_cast<int64_t>(cy - r); y <= static_cast<int64_t>(cy + r); ++y) {
      for (auto x = static_cast<int64_t>(cx - r); x <= static_cast<int64_t>(cx + r); ++x) {
        const double dx = static_cast<double>(x) + 0.5 - cx;
        const double dy = static_cast<double>(y) + 0.5 - cy;
        if (dx * dx + dy * dy <= r * r) set(bm, x, y);
      }
    }
  };
  // Of the 120 strokes, every third one is a ring around (x0, y0) and the rest are segments to
  // (x1, y1). The end point and radius are drawn for every stroke, so the random sequence does not
  // depend on the stroke kind.
  for (int i = 0; i < 120; ++i) {
    const double r = uniform(1.0, 4.5) * scale;
    const double x0 = uniform(0, static_cast<double>(n)), y0 = uniform(0, static_cast<double>(n));
    const bool ring = i % 3 == 0;
    const double x1 = uniform(0, static_cast<double>(n)), y1 = uniform(0, static_cast<double>(n));
    const double radius = uniform(20, 200) * scale;
    const double length = ring ? 2 * M_PI * radius : std::hypot(x1 - x0, y1 - y0);
    // Discs are spaced at most half a radius apart, and never closer than 0.5, so neighbouring
    // discs overlap. For example, r = 2 over a length of 100 gives 100 steps.
    const int steps = std::max(2, static_cast<int>(length / std::max(0.5, r * 0.5)));
    for (int s = 0; s <= steps; ++s) {
      const double t = static_cast<double>(s) / steps;
      if (ring) {
        disc(x0 + radius * std::cos(2 * M_PI * t), y0 + radius * std::sin(2 * M_PI * t), r);
      } else {
        disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, r);
      }
    }
  }
  return bm;
}

// A right triangle whose hypotenuse is a staircase of unit steps.
inline Bitmap staircase(int64_t steps) {
  Bitmap bm = blank(steps, steps);
  for (int64_t y = 0; y < steps; ++y) {
    // Row y sets pixels 0 through y, so each row is one pixel longer than the one before, which
    // makes unit steps along the diagonal.
    for (int64_t x = 0; x <= y; ++x) set(bm, x, y);
  }
  return bm;
}

}  // namespace benchinputs
