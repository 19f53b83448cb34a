#include "upscale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imageio/black_level.h"
#include "output.h"
#include "pipeline.h"

namespace curvelle {
namespace {

using tracelib::Word;

// What a cell test needs of a source pixel: alpha and r + g + b, both of the
// 16-bit premultiplied components. The black-level test is linear in the
// components, so interpolating the sum equals summing the interpolated ones.
struct Sample {
  uint32_t a = 0;
  uint32_t s = 0;
};

// Pixel kinds. A resampled value is clamped to the range of its cell's four
// corners: where all four are black it is black, and where all four fail the
// same half of the test it fails it too. Only the other cells need sums.
constexpr uint8_t kBlack = 1;
constexpr uint8_t kSumAbove = 2;
constexpr uint8_t kAlphaBelow = 4;

constexpr uint32_t kHalfAlpha = 0x8000;
constexpr int64_t kMaxSum = 3 * 65535;

// The largest black r + g + b as an integer; -1 when no sum is black.
int64_t sumBound(double level) {
  const double bound = imageio::blackBound(level);
  if (!(bound >= 0)) return -1;  // negative or not a number
  if (bound >= static_cast<double>(kMaxSum)) return kMaxSum;
  return static_cast<int64_t>(std::floor(bound));
}

// Sets pixels [x0, x1) of a bitmap row.
void setRun(Word* row, int64_t x0, int64_t x1) {
  if (x0 >= x1) return;
  const int64_t w0 = x0 >> 6;
  const int64_t w1 = (x1 - 1) >> 6;
  const Word head = ~Word{0} >> (x0 & 63);
  const Word tail = ~Word{0} << (63 - ((x1 - 1) & 63));
  if (w0 == w1) {
    row[w0] |= head & tail;
    return;
  }
  row[w0] |= head;
  std::fill(row + w0 + 1, row + w1, ~Word{0});
  row[w1] |= tail;
}

// Output pixels [x0, x1) of one row that are not all white: all black when
// cell < 0, otherwise interpolated in the cell between source columns
// cell - 1 and cell (each clamped to the image).
struct Run {
  int64_t x0 = 0;
  int64_t x1 = 0;
  int64_t cell = -1;
  // What an interpolated cell keeps for all its output rows: whether alpha
  // and the sum can fail within the range of its four corners at all.
  bool needA = false;
  bool needS = false;
  std::array<size_t, 4> columns{};  // the source columns the cell draws on
  size_t phase = 0;                 // the weights of its first output pixel
};

// Weight of a source sample at distance p / (2n) pixels, times (2n)³: the cubic
// convolution kernel with a = -1, sharper than Catmull-Rom's -1/2, so that a
// box-filtered edge's half-way grey lands nearer the true edge. Its weights sum
// to one for every phase; values are clamped to the cell's corners afterwards,
// so the kernel's negative lobes sharpen without overshoot.
int64_t cubicWeight(int64_t p, int64_t n) {
  const int64_t d = 2 * n;
  p = p < 0 ? -p : p;
  if (p < d) return p * p * p - 2 * p * p * d + d * d * d;
  if (p < 2 * d) return -p * p * p + 5 * p * p * d - 8 * p * d * d + 4 * d * d * d;
  return 0;
}

// The four weights of source samples i - 1 .. i + 2 for a point k / (2n) past i.
struct Weights {
  int64_t w[4];
};

Weights cubicWeights(int64_t k, int64_t n) {
  const int64_t d = 2 * n;
  return {
      {cubicWeight(d + k, n), cubicWeight(k, n), cubicWeight(d - k, n), cubicWeight(2 * d - k, n)}};
}

class Resampler {
 public:
  Resampler(const tracelib::Image& img, int64_t factor, double level, tracelib::Bitmap& bm)
      : img_(img),
        n_(factor),
        w_(img.Bounds.width()),
        h_(img.Bounds.height()),
        d2_((2 * factor) * (2 * factor) * (2 * factor) * (2 * factor) * (2 * factor) *
            (2 * factor)),
        alphaMin_(int64_t{kHalfAlpha} * d2_),
        sumMax_(sumBound(level) * d2_),
        sumBound_(sumBound(level)),
        bm_(bm) {
    for (int64_t k = 0; k <= 2 * n_; ++k) weights_.push_back(cubicWeights(k, n_));
  }

  // Cell row j lies between source rows j and j + 1 (clamped to the image);
  // j runs from -1 to h - 1 so that the replicated edges are covered too. Its
  // values also draw on rows j - 1 and j + 2.
  void cellRows(int64_t first, int64_t last) {
    std::array<Row, 4> pool;
    for (Row& r : pool) {
      r.samples.resize(static_cast<size_t>(w_));
      r.kind.resize(static_cast<size_t>(w_));
    }
    std::vector<Run> runs;
    runs.reserve(static_cast<size_t>(w_) + 1);
    Columns cols;
    cols.a.resize(static_cast<size_t>(w_));
    cols.s.resize(static_cast<size_t>(w_));
    for (int64_t j = first; j < last; ++j) {
      std::array<const Row*, 4> rows{};
      std::array<int64_t, 4> wanted{};
      for (int64_t k = 0; k < 4; ++k) wanted[k] = std::clamp<int64_t>(j - 1 + k, 0, h_ - 1);
      for (int64_t k = 0; k < 4; ++k) rows[k] = fetch(pool, wanted, wanted[k]);
      findRuns(rows[1]->kind, rows[2]->kind, runs);
      if (runs.empty()) continue;
      prepareCells(rows, runs, cols);
      const int64_t y0 = std::max<int64_t>(0, start(j));
      const int64_t y1 = std::min<int64_t>(n_ * h_, start(j + 1));
      for (int64_t y = y0; y < y1; ++y) {
        const Weights& wy = weights_[static_cast<size_t>(2 * y + 1 - n_ - 2 * n_ * j)];
        columnSums(wy, rows, cols);
        Word* row = bm_.Map.data() + (n_ * h_ - 1 - y) * bm_.Dy;
        for (const Run& r : runs) {
          if (r.cell < 0) {
            setRun(row, r.x0, r.x1);
          } else {
            interpolate(row, r, cols);
          }
        }
      }
    }
  }

  int64_t cellRowCount() const { return h_ + 1; }

 private:
  // The source columns' values interpolated down to one output row, shared
  // by the cells on either side, for the columns that some cell of the cell
  // row needs (in increasing order).
  struct Columns {
    std::vector<int64_t> a;
    std::vector<int64_t> s;
    std::vector<int64_t> needA;
    std::vector<int64_t> needS;
  };

  struct Row {
    int64_t source = -1;
    std::vector<Sample> samples;
    std::vector<uint8_t> kind;
  };

  // The pool's copy of source row r, loaded over a row no longer wanted.
  const Row* fetch(std::array<Row, 4>& pool, const std::array<int64_t, 4>& wanted,
                   int64_t r) const {
    for (const Row& row : pool) {
      if (row.source == r) return &row;
    }
    for (Row& row : pool) {
      if (std::find(wanted.begin(), wanted.end(), row.source) == wanted.end()) {
        loadRow(r, row.samples, row.kind);
        row.source = r;
        return &row;
      }
    }
    return nullptr;  // unreachable: four slots hold at most three other wanted rows
  }

  // The first output pixel whose centre maps at or past source pixel i's centre.
  int64_t start(int64_t i) const { return n_ * i + n_ / 2; }

  void loadRow(int64_t r, std::vector<Sample>& out, std::vector<uint8_t>& kind) const {
    const int64_t y = img_.Bounds.MinY + r;
    auto store = [&](int64_t x, Sample s) {
      out[static_cast<size_t>(x)] = s;
      uint8_t k = 0;
      if (s.a < kHalfAlpha) k |= kAlphaBelow;
      if (static_cast<int64_t>(s.s) > sumBound_) k |= kSumAbove;
      if (k == 0) k = kBlack;
      kind[static_cast<size_t>(x)] = k;
    };
    if (img_.Format == tracelib::PixelFormat::Gray) {
      // The common form of scans, read directly: opaque, r = g = b.
      // Two plain loops the compiler can run on whole vectors: a grey value
      // is black exactly when it is at most the largest black one.
      const uint8_t* px = img_.Pix.data() + img_.offset(img_.Bounds.MinX, y);
      const int64_t w = w_;  // a byte store could otherwise change w_
      Sample* samples = out.data();
      for (int64_t x = 0; x < w; ++x) samples[x] = Sample{0xffff, 3 * (px[x] * 0x101u)};
      const int blackMax = sumBound_ < 0 ? -1 : static_cast<int>(sumBound_ / (3 * 0x101));
      uint8_t* kinds = kind.data();
      for (int64_t x = 0; x < w; ++x) {
        kinds[x] = static_cast<uint8_t>(kBlack + (px[x] > blackMax ? 1 : 0));
      }
      return;
    }
    for (int64_t x = 0; x < w_; ++x) {
      const tracelib::RGBA64Color c = img_.RGBA64At(img_.Bounds.MinX + x, y);
      store(x, Sample{c.A, uint32_t{c.R} + c.G + c.B});
    }
  }

  // Whether the eight cells between columns p[0 .. 8] of two rows' kinds are
  // all white: each has kSumAbove or kAlphaBelow in all four corners. Eight
  // cells at a time, one byte each; adding 0x7e to a byte of 0, 2, 4 or 6
  // sets its high bit exactly when it is not 0, and carries no further.
  static bool eightWhite(const uint8_t* up, const uint8_t* low) {
    const auto load = [](const uint8_t* p) {
      uint64_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    };
    const uint64_t all = load(up) & load(up + 1) & load(low) & load(low + 1);
    constexpr uint64_t kHigh = 0x8080808080808080u;
    constexpr uint64_t kWhiteFlags = 0x0101010101010101u * (kSumAbove | kAlphaBelow);
    return (((all & kWhiteFlags) + 0x7e7e7e7e7e7e7e7eu) & kHigh) == kHigh;
  }

  void findRuns(const std::vector<uint8_t>& up, const std::vector<uint8_t>& low,
                std::vector<Run>& runs) const {
    runs.clear();
    for (int64_t i = -1; i < w_; ++i) {
      if (i >= 0 && i + 9 <= w_ &&
          eightWhite(&up[static_cast<size_t>(i)], &low[static_cast<size_t>(i)])) {
        i += 7;
        continue;
      }
      const auto cl = static_cast<size_t>(std::max<int64_t>(i, 0));
      const auto cr = static_cast<size_t>(std::min<int64_t>(i + 1, w_ - 1));
      const uint8_t all = up[cl] & up[cr] & low[cl] & low[cr];
      if ((all & (kSumAbove | kAlphaBelow)) != 0) continue;  // white throughout
      const int64_t x0 = std::max<int64_t>(0, start(i));
      const int64_t x1 = std::min<int64_t>(n_ * w_, start(i + 1));
      if (x0 >= x1) continue;
      if ((all & kBlack) != 0) {
        if (!runs.empty() && runs.back().cell < 0 && runs.back().x1 == x0) {
          runs.back().x1 = x1;
        } else {
          runs.push_back({x0, x1, -1});
        }
      } else {
        runs.push_back({x0, x1, i + 1});
      }
    }
  }

  // The column of cell i's c-th neighbour (c = 0 .. 3), clamped to the image.
  size_t column(int64_t i, int64_t c) const {
    return static_cast<size_t>(std::clamp<int64_t>(i - 1 + c, 0, w_ - 1));
  }

  // Bicubic values are clamped to the range of the cell's four corners:
  // within that range a cell whose corners all pass (or all fail) the test
  // does too, which is what lets findRuns skip them. The range, and the
  // columns whose sums the cells need, stay the same for all output rows of
  // the cell row.
  void prepareCells(const std::array<const Row*, 4>& rows, std::vector<Run>& runs,
                    Columns& cols) const {
    cols.needA.clear();
    cols.needS.clear();
    for (Run& r : runs) {
      if (r.cell < 0) continue;
      const int64_t i = r.cell - 1;
      const auto cl = static_cast<size_t>(std::max<int64_t>(i, 0));
      const auto cr = static_cast<size_t>(std::min<int64_t>(i + 1, w_ - 1));
      const Sample corners[4] = {rows[1]->samples[cl], rows[1]->samples[cr], rows[2]->samples[cl],
                                 rows[2]->samples[cr]};
      int64_t aLo = corners[0].a, sHi = corners[0].s;
      for (const Sample& c : corners) {
        aLo = std::min<int64_t>(aLo, c.a);
        sHi = std::max<int64_t>(sHi, c.s);
      }
      // Within the clamp range a component that cannot fail needs no sums
      // (alpha, on opaque images).
      r.needA = aLo * d2_ < alphaMin_;
      r.needS = sHi * d2_ > sumMax_;
      // Each output pixel lies 2 / (2n) further past the cell's left sample.
      r.phase = static_cast<size_t>(2 * r.x0 + 1 - n_ - 2 * n_ * i);
      for (int64_t c = 0; c < 4; ++c) {
        r.columns[static_cast<size_t>(c)] = column(i, c);
        const auto x = static_cast<int64_t>(r.columns[static_cast<size_t>(c)]);
        if (r.needA && (cols.needA.empty() || cols.needA.back() < x)) cols.needA.push_back(x);
        if (r.needS && (cols.needS.empty() || cols.needS.back() < x)) cols.needS.push_back(x);
      }
    }
  }

  // The needed columns' values at the output row of weights wy.
  static void columnSums(const Weights& wy, const std::array<const Row*, 4>& rows, Columns& cols) {
    for (const int64_t x : cols.needA) {
      int64_t a = 0;
      for (int64_t k = 0; k < 4; ++k) a += wy.w[k] * rows[k]->samples[static_cast<size_t>(x)].a;
      cols.a[static_cast<size_t>(x)] = a;
    }
    for (const int64_t x : cols.needS) {
      int64_t s = 0;
      for (int64_t k = 0; k < 4; ++k) s += wy.w[k] * rows[k]->samples[static_cast<size_t>(x)].s;
      cols.s[static_cast<size_t>(x)] = s;
    }
  }

  void interpolate(Word* row, const Run& r, const Columns& cols) const {
    if (r.needA) {
      interpolateCell<true>(row, r, cols);
    } else {
      interpolateCell<false>(row, r, cols);
    }
  }

  // A cell's pixels in one output row. Where alpha cannot fail (needA
  // false) the sum decides alone; where the sum cannot, alpha does.
  //
  // The clamped value passes a test exactly when the value itself does: a
  // component that needs the test has its threshold inside the corners'
  // range (all corners on one side would have left the cell out of the
  // runs, or made the test unneeded), and clamping into a range that holds
  // the threshold keeps every value on its side of it.
  template <bool needA>
  void interpolateCell(Word* row, const Run& r, const Columns& cols) const {
    int64_t colA[4] = {};
    int64_t colS[4] = {};
    for (size_t c = 0; c < 4; ++c) {
      if (needA) colA[c] = cols.a[r.columns[c]];
      if (r.needS) colS[c] = cols.s[r.columns[c]];
    }
    // Locals, as the bitmap's words may alias every 64-bit member.
    const Weights* phase = &weights_[r.phase];
    const int64_t x1 = r.x1;
    const bool needS = r.needS;
    const int64_t alphaMin = alphaMin_;
    const int64_t sumMax = sumMax_;
    for (int64_t x = r.x0; x < x1; ++x, phase += 2) {
      const Weights& wx = *phase;
      bool black = true;
      if (needA) {
        int64_t a = 0;
        for (int64_t c = 0; c < 4; ++c) a += wx.w[c] * colA[c];
        black = a >= alphaMin;
      }
      if (black && needS) {
        int64_t s = 0;
        for (int64_t c = 0; c < 4; ++c) s += wx.w[c] * colS[c];
        black = s <= sumMax;
      }
      if (black) row[x >> 6] |= (Word{1} << 63) >> (x & 63);
    }
  }

  const tracelib::Image& img_;
  int64_t n_;
  int64_t w_;
  int64_t h_;
  int64_t d2_;        // the weights' denominator, (2n)⁶
  int64_t alphaMin_;  // black alpha times d2_
  int64_t sumMax_;    // largest black sum times d2_
  int64_t sumBound_;
  std::vector<Weights> weights_;  // by the phase k of a point k / (2n) past a sample
  tracelib::Bitmap& bm_;
};

int64_t saturatingProduct(int64_t a, int64_t b) {
  int64_t p = 0;
  if (!__builtin_mul_overflow(a, b, &p)) return p;
  return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min()
                            : std::numeric_limits<int64_t>::max();
}

}  // namespace

tracelib::Status checkUpscale(const Options& options, const Printer& printer) {
  if (options.upscale < 1 || options.upscale > kMaxUpscale) {
    return tracelib::Error(
        printer.format("invalid -u/--upscale value %v: use an integer from 1 to 8",
                       std::to_string(options.upscale)));
  }
  if (options.upscale > 1 && options.color) {
    return tracelib::Error(
        printer.text("the -u/--upscale flag cannot be used with -C/--color; color layers are "
                     "built from exact colors"));
  }
  return std::nullopt;
}

tracelib::Result<tracelib::Bitmap> upscaledBitmap(const tracelib::Image& img, int64_t factor,
                                                  double level,
                                                  const tracelib::ParallelFor& parallel) {
  const int64_t w = img.Bounds.width();
  const int64_t h = img.Bounds.height();
  if (w < 0 || h < 0 || factor < 1 || factor > kMaxUpscale) {
    return tracelib::Error("invalid image");
  }
  tracelib::Result<tracelib::Bitmap> result = tracelib::NewBitmap(w * factor, h * factor);
  if (!result || w == 0 || h == 0) return result;
  Resampler resampler(img, factor, level, result.value());
  // A band writes only the output rows of its own cell rows.
  constexpr int64_t bandRows = 16;
  const int64_t cells = resampler.cellRowCount();
  const int64_t bands = (cells + bandRows - 1) / bandRows;
  auto band = [&](int64_t b) {
    resampler.cellRows(b * bandRows - 1, std::min(cells, (b + 1) * bandRows) - 1);
  };
  if (parallel && bands > 1) {
    parallel(bands, band);
  } else {
    for (int64_t b = 0; b < bands; ++b) band(b);
  }
  return result;
}

tracelib::Result<tracelib::Bitmap> reserveUpscaledBitmap(const tracelib::Image& image,
                                                         const Options& options,
                                                         const tracelib::ParallelFor& parallel,
                                                         MemoryReservation& reservation,
                                                         WorkBytes workBytes) {
  const int64_t n = options.upscale;
  const auto side = [n](int64_t pixels) { return static_cast<uint64_t>(pixels) * n; };
  if (auto err =
          reservation.resize(reservation.bytes() + bitmapBytes(side(image.Bounds.width()),
                                                               side(image.Bounds.height())))) {
    return *err;
  }
  tracelib::Result<tracelib::Bitmap> bitmap =
      upscaledBitmap(image, n, options.blacklevel, parallel);
  if (!bitmap) return bitmap;
  const tracelib::Bitmap& bm = bitmap.value();
  if (auto err = reservation.resize(
          bitmapBytes(static_cast<uint64_t>(bm.W), static_cast<uint64_t>(bm.H)) + workBytes(bm))) {
    return *err;
  }
  return bitmap;
}

tracelib::RenderConf pageOfImage(const tracelib::Image& image) {
  tracelib::RenderConf renderConf = tracelib::NewRenderConf();
  renderConf.Width_d.X = static_cast<double>(std::max<int64_t>(image.Bounds.width(), 1));
  renderConf.Height_d.X = static_cast<double>(std::max<int64_t>(image.Bounds.height(), 1));
  // In pixels on every backend: a point-based one would otherwise read inches.
  renderConf.Width_d.D = 1;
  renderConf.Height_d.D = 1;
  return renderConf;
}

tracelib::Status traceUpscaled(tracelib::Image image, const std::string& outputPath,
                               const tracelib::Config& config, const std::string& inputName,
                               const Options& options, MemoryReservation& reservation) {
  tracelib::Result<tracelib::Bitmap> bitmap = reserveUpscaledBitmap(
      image, options, config.Parallel, reservation, [](const tracelib::Bitmap& bm) {
        return traceBytes(static_cast<uint64_t>(bm.W), static_cast<uint64_t>(bm.H));
      });
  if (!bitmap) return bitmap.error();
  // Specks of the same size on the page are removed as without upscaling.
  tracelib::Config scaled = config;
  const int64_t n = options.upscale;
  scaled.TurdSize = saturatingProduct(config.TurdSize, n * n);
  tracelib::RenderConf renderConf = pageOfImage(image);
  applyOutputOptions(renderConf, options, config);
  image = tracelib::Image();  // the pixels are not needed while tracing
  return traceAndRender(outputPath, scaled, inputName, bitmap.value(), renderConf,
                        chooseFormat(options.format, outputPath), reservation);
}

}  // namespace curvelle
