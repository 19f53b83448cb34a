// Colour mode, phases B and C: pixel assignment and the layer list.
#include "layers.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "black_level.h"
#include "color_pixels.h"
#include "morphology.h"

namespace curvelle {
namespace {

using tracelib::Bitmap;
using tracelib::Word;

// Marks a pixel that joins no colour bitmap; real indices start at 0.
constexpr int32_t kNoColor = -1;

// What one pixel colour contributes; the same for every pixel of that colour.
struct PixelDecision {
  bool black = false;
  RGB dark;                  // added to the base sums when black
  int32_t index = kNoColor;  // colour bitmap, or kNoColor
};

// With an empty colour list no pixel joins a colour layer; otherwise the nearest colour's
// position, which is also its bitmap's position in colorBitmaps.
int32_t closestIndex(RGB c, const std::vector<RGB>& colors) {
  if (colors.empty()) return kNoColor;
  return static_cast<int32_t>(getClosestColorIndex(c.R, c.G, c.B, colors));
}

// Decided once per palette entry; a colour layer needs at least half the 16-bit alpha.
PixelDecision decidePaletteEntry(const tracelib::NRGBA8& entry, const std::vector<RGB>& colors,
                                 double blacklevel) {
  const tracelib::RGBA64Color c = tracelib::toRGBA64(entry);
  PixelDecision d;
  d.black = isBlack(c, blacklevel);
  d.dark = eightBitOf(c);
  if (c.A >= kHalfAlpha16) d.index = closestIndex(eightBitOf(c), colors);
  return d;
}

// Images stored as NRGBA test the stored 8-bit alpha against half and match the unpremultiplied
// colour; any other format matches the premultiplied colour once its alpha reaches a quarter.
PixelDecision decidePixel(bool nrgba, PixelKey key, const std::vector<RGB>& colors,
                          double blacklevel) {
  const tracelib::RGBA64Color c = premultipliedOf(nrgba, key);
  PixelDecision d;
  d.black = isBlack(c, blacklevel);
  d.dark = eightBitOf(c);
  if (nrgba) {
    const tracelib::NRGBA8 s = storedOf(key);
    if (s.A >= kHalfAlpha8) d.index = closestIndex({s.R, s.G, s.B}, colors);
  } else if (c.A >= kQuarterAlpha16) {
    d.index = closestIndex(eightBitOf(c), colors);
  }
  return d;
}

// Applies a decision to the pixel at image column c, row r.
class Assigner {
 public:
  // Caches height and row stride, which every apply call needs.
  explicit Assigner(PixelAssignment& out) : out_(out), h_(out.base.H), dy_(out.base.Dy) {}

  void apply(const PixelDecision& d, int64_t c, int64_t r) {
    // Bitmap rows run bottom-up, Dy words per row, 64 pixels per word from the top bit. With H =
    // 10 and Dy = 2, pixel c = 70, r = 0 lands in word 9 * 2 + 1 = 19 under mask 1 << 57.
    const size_t word = static_cast<size_t>((h_ - 1 - r) * dy_ + c / 64);
    const Word mask = Word{1} << (63 - c % 64);
    // A pixel may go into the base bitmap and a colour bitmap at once; the sums feed the base
    // layer's average colour.
    if (d.black) {
      out_.base.Map[word] |= mask;
      out_.baseSumR += d.dark.R;
      out_.baseSumG += d.dark.G;
      out_.baseSumB += d.dark.B;
      ++out_.baseCount;
    }
    if (d.index != kNoColor) out_.colorBitmaps[static_cast<size_t>(d.index)].Map[word] |= mask;
  }

 private:
  PixelAssignment& out_;
  int64_t h_;
  int64_t dy_;
};

}  // namespace

tracelib::Result<PixelAssignment> assignPixels(const tracelib::Image& image,
                                               const std::vector<RGB>& colors, double blacklevel) {
  const int64_t w = image.Bounds.width();
  const int64_t h = image.Bounds.height();
  PixelAssignment out;
  // Any failed allocation returns its error at once; no partial assignment is returned.
  auto base = tracelib::NewBitmap(w, h);
  if (!base) return base.error();
  out.base = std::move(base).value();
  out.colorBitmaps.reserve(colors.size());
  for (size_t i = 0; i < colors.size(); ++i) {
    auto bm = tracelib::NewBitmap(w, h);
    if (!bm) return bm.error();
    out.colorBitmaps.push_back(std::move(bm).value());
  }
  Assigner assigner(out);

  if (image.Format == tracelib::PixelFormat::Paletted) {
    // Indices past the palette read as transparent: no layer at all.
    std::array<PixelDecision, 256> decisions{};
    // Entries past 256 can never be indexed, so they are not decided.
    for (size_t i = 0; i < image.Palette.size() && i < decisions.size(); ++i) {
      decisions[i] = decidePaletteEntry(image.Palette[i], colors, blacklevel);
    }
    const tracelib::Rect& b = image.Bounds;
    for (int64_t r = 0; r < h; ++r) {
      for (int64_t c = 0; c < w; ++c) {
        // IndexAt takes image coordinates offset by the bounds' minimum, while the bitmaps use
        // 0-based c and r.
        assigner.apply(decisions[image.IndexAt(b.MinX + c, b.MinY + r)], c, r);
      }
    }
    return out;
  }

  const bool nrgba = storesNRGBA(image);
  // Remembers at most kMaxRememberedColors decisions; colours beyond that are decided again each
  // time they start a run.
  std::unordered_map<PixelKey, PixelDecision> known;
  PixelKey lastKey = 0;
  // Starting with key 0 already decided lets a leading run of key 0 skip the lookup.
  PixelDecision last = decidePixel(nrgba, lastKey, colors, blacklevel);
  forEachPixelKey(image, [&](int64_t c, int64_t r, PixelKey key) {
    // A run of equal keys reuses the last decision without touching the map.
    if (key != lastKey) {
      lastKey = key;
      const auto it = known.find(key);
      if (it != known.end()) {
        last = it->second;
      } else {
        last = decidePixel(nrgba, key, colors, blacklevel);
        if (known.size() < kMaxRememberedColors) known.emplace(key, last);
      }
    }
    assigner.apply(last, c, r);
  });
  return out;
}

LayerList buildLayers(PixelAssignment assignment, const ClusterTable& table, bool forceBlack) {
  RGB baseColor{0, 0, 0};
  // Averages the dark colours by integer division: pixels (10,20,30) and (20,20,31) sum to
  // (30,40,61), giving (15,20,30). With forceBlack or no base pixels it stays black.
  if (!forceBlack && assignment.baseCount > 0) {
    const auto n = static_cast<uint64_t>(assignment.baseCount);
    baseColor = {static_cast<uint8_t>(assignment.baseSumR / n),
                 static_cast<uint8_t>(assignment.baseSumG / n),
                 static_cast<uint8_t>(assignment.baseSumB / n)};
  }

  // The silhouette starts as a copy of the base, since the base is still needed as a layer of its
  // own.
  Bitmap painted = assignment.base;
  for (const Bitmap& bm : assignment.colorBitmaps) unionInto(painted, bm);

  LayerList list;
  list.paintedArea = countSetPixels(painted);
  if (list.paintedArea > 0) {
    // The white layer covers every painted pixel, whether base or colour.
    list.layers.push_back({{}, kWhite, list.paintedArea, std::move(painted), false});
  }
  if (const int64_t area = countSetPixels(assignment.base); area > 0) {
    // The assignment is owned by value, so moving its bitmaps out leaves the caller's data
    // untouched.
    list.layers.push_back({{}, baseColor, area, std::move(assignment.base), true});
  }
  for (size_t i = 0; i < assignment.colorBitmaps.size(); ++i) {
    Bitmap& bm = assignment.colorBitmaps[i];
    if (const int64_t area = countSetPixels(bm); area > 0) {
      // Colour bitmap i takes the representative of cluster i, so the table must list clusters in
      // the order the colours were given to assignPixels; unused colours make no layer.
      list.layers.push_back({{}, table.clusters()[i].rep, area, std::move(bm), false});
    }
  }
  sortLayers(list.layers);
  return list;
}

void sortLayers(std::vector<layerData>& layers) {
  // Rank goes by colour, so a colour layer whose representative equals kWhite ranks with the white
  // layer.
  auto rank = [](const layerData& l) { return l.color == kWhite ? 0 : l.isBase ? 1 : 2; };
  std::stable_sort(layers.begin(), layers.end(), [&](const layerData& a, const layerData& b) {
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb) return ra < rb;
    // Only rank 2 is ordered by area; ties within ranks 0 and 1 compare false, and the stable sort
    // keeps their order.
    return ra == 2 && a.area > b.area;
  });
}

}  // namespace curvelle
