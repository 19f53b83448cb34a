// Draws deterministic line art (thick Bezier strokes, rings and polylines) of
// N x N pixels and writes it as an 8-bit grey PNG: make_lineart <N> <out.png>.
// ImageMagick runs out of its cache limits on the largest sizes.
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// px holds n * n grey bytes row by row; 255 is white paper and 0 is ink.
struct Canvas {
  int64_t n;
  std::vector<uint8_t> px;

  void disc(double cx, double cy, double r) {
    // The disc's bounding box is clamped to the canvas, so discs near an edge are clipped. Pixels
    // are tested at their centres, x + 0.5 and y + 0.5.
    const int64_t x0 = std::max<int64_t>(0, static_cast<int64_t>(cx - r));
    const int64_t x1 = std::min<int64_t>(n - 1, static_cast<int64_t>(cx + r));
    const int64_t y0 = std::max<int64_t>(0, static_cast<int64_t>(cy - r));
    const int64_t y1 = std::min<int64_t>(n - 1, static_cast<int64_t>(cy + r));
    for (int64_t y = y0; y <= y1; ++y) {
      for (int64_t x = x0; x <= x1; ++x) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        if (dx * dx + dy * dy <= r * r) px[y * n + x] = 0;
      }
    }
  }

  // Stamps discs along a sampled curve, close enough to leave no gaps.
  template <class F>
  void stroke(F point, double length, double r) {
    // Samples are spaced at most half a radius apart, with a floor of 0.5, so the stamped discs
    // overlap and leave no gaps.
    const int steps = std::max(2, static_cast<int>(length / std::max(0.5, r * 0.5)));
    for (int i = 0; i <= steps; ++i) {
      const auto [x, y] = point(static_cast<double>(i) / steps);
      disc(x, y, r);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_lineart <N> <out.png>\n");
    return 2;
  }
  const int64_t n = std::stoll(argv[1]);
  // The canvas starts fully white.
  Canvas canvas{n, std::vector<uint8_t>(static_cast<size_t>(n * n), 255)};
  // The fixed seed means the same N always produces the same picture.
  std::mt19937_64 rng(42);
  const double scale = static_cast<double>(n) / 2000.0;
  auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  // Each of the 260 strokes picks its kind from one draw: below 0.5 a cubic Bezier, below 0.8 a
  // ring, otherwise a straight line.
  for (int i = 0; i < 260; ++i) {
    const double r = uniform(1.0, 4.5) * scale;
    const double kind = uniform(0, 1);
    if (kind < 0.5) {
      // p holds four control points as x, y pairs.
      double p[8];
      for (double& v : p) v = uniform(0, static_cast<double>(n));
      auto bezier = [&](double t) {
        const double u = 1 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        return std::pair{a * p[0] + b * p[2] + c * p[4] + d * p[6],
                         a * p[1] + b * p[3] + c * p[5] + d * p[7]};
      };
      // A length of 3n only sets the number of samples. At n = 2000 with r = 2, that is 6000 / 1 =
      // 6000 samples.
      canvas.stroke(bezier, 3.0 * static_cast<double>(n), r);
    } else if (kind < 0.8) {
      const double cx = uniform(0, static_cast<double>(n)), cy = uniform(0, static_cast<double>(n));
      const double radius = uniform(20, 200) * scale;
      auto ring = [&](double t) {
        return std::pair{cx + radius * std::cos(2 * M_PI * t), cy + radius * std::sin(2 * M_PI * t)};
      };
      canvas.stroke(ring, 2 * M_PI * radius, r);
    } else {
      const double x0 = uniform(0, static_cast<double>(n)), y0 = uniform(0, static_cast<double>(n));
      const double x1 = uniform(0, static_cast<double>(n)), y1 = uniform(0, static_cast<double>(n));
      auto line = [&](double t) { return std::pair{x0 + (x1 - x0) * t, y0 + (y1 - y0) * t}; };
      canvas.stroke(line, std::hypot(x1 - x0, y1 - y0), r);
    }
  }

  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  // The encoder writes into a memory buffer, which is then written to the file in a single fwrite.
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(n);
  ihdr.height = static_cast<uint32_t>(n);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  spng_set_ihdr(ctx, &ihdr);
  int err = spng_encode_image(ctx, canvas.px.data(), canvas.px.size(), SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  // The buffer is requested only after a successful encode; otherwise png stays null and err keeps
  // the encode error.
  void* png = err == 0 ? spng_get_png_buffer(ctx, &size, &err) : nullptr;
  if (png == nullptr) {
    std::fprintf(stderr, "make_lineart: %s\n", spng_strerror(err));
    spng_ctx_free(ctx);
    return 1;
  }
  FILE* f = std::fopen(argv[2], "wb");
  const bool ok = f != nullptr && std::fwrite(png, 1, size, f) == size && std::fclose(f) == 0;
  // The buffer returned by spng_get_png_buffer belongs to the caller, so it is released with free.
  std::free(png);
  spng_ctx_free(ctx);
  if (!ok) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
