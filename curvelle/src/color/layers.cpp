// Colour mode, phases B and C: pixel assignment and the layer list.
#include "layers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <utility>

#include "color_pixels.h"
#include "color_search.h"
#include "imageio/black_level.h"
#include "morphology.h"

namespace curvelle {
namespace {

using tracelib::Bitmap;
using tracelib::Word;

// What one pixel colour contributes; the same for every pixel of that colour.
struct PixelDecision {
  // Set when imageio::isBlack accepts the premultiplied colour, whatever the pixel's alpha.
  bool black = false;
  RGB dark;                  // added to the base sums when black
  int32_t index = kNoLabel;  // colour of the list, or kNoLabel
  bool painted = false;      // in the silhouette: a colour, or white kept white
};

// The colour-assignment step for a pixel that may be assigned.
void assignColour(PixelDecision& d, RGB c, NearestColorGrid& colors, bool whiteTakes) {
  // When no list colour lies within the cluster distance of white, white pixels take no colour but
  // still count as painted, so keepWhite later finds them as white kept white.
  if (c == kWhite && !whiteTakes) {
    d.painted = true;
    return;
  }
  // With an empty list the decision stays unpainted with kNoLabel.
  if (colors.empty()) return;
  d.index = static_cast<int32_t>(colors.nearest(c));
  d.painted = true;
}

// Palette entries are stored non-premultiplied; the black test and the colour both use the
// premultiplied high bytes, and a colour is assigned only at half alpha (0x8000) or more.
PixelDecision decidePaletteEntry(const tracelib::NRGBA8& entry, NearestColorGrid& colors,
                                 bool whiteTakes, double blacklevel) {
  const tracelib::RGBA64Color c = tracelib::toRGBA64(entry);
  PixelDecision d;
  d.black = imageio::isBlack(c, blacklevel);
  d.dark = eightBitOf(c);
  if (c.A >= kHalfAlpha16) assignColour(d, eightBitOf(c), colors, whiteTakes);
  return d;
}

// NRGBA keys take their colour from the stored channels and need alpha 128 or more; every other
// form uses the premultiplied high bytes and needs only a quarter alpha (0x4000).
PixelDecision decidePixel(bool nrgba, PixelKey key, NearestColorGrid& colors, bool whiteTakes,
                          double blacklevel) {
  const tracelib::RGBA64Color c = premultipliedOf(nrgba, key);
  PixelDecision d;
  d.black = imageio::isBlack(c, blacklevel);
  d.dark = eightBitOf(c);
  if (nrgba) {
    const tracelib::NRGBA8 s = storedOf(key);
    if (s.A >= kHalfAlpha8) assignColour(d, {s.R, s.G, s.B}, colors, whiteTakes);
  } else if (c.A >= kQuarterAlpha16) {
    assignColour(d, eightBitOf(c), colors, whiteTakes);
  }
  return d;
}

// Applies a decision to the pixel at image column c, row r.
class Assigner {
 public:
  explicit Assigner(PixelAssignment& out)
      : out_(out), w_(out.labels.w), h_(out.base.H), dy_(out.base.Dy) {}

  void apply(const PixelDecision& d, int64_t c, int64_t r) {
    // Bitmaps keep rows bottom-up, with the first column of a word in its highest bit: at h = 10,
    // pixel (70, 0) lands in row 9, word 9 * Dy + 1, bit 63 - 6 = 57.
    const size_t word = static_cast<size_t>((h_ - 1 - r) * dy_ + c / 64);
    const Word mask = Word{1} << (63 - c % 64);
    if (d.black) {
      out_.base.Map[word] |= mask;
      out_.baseSumR += d.dark.R;
      out_.baseSumG += d.dark.G;
      out_.baseSumB += d.dark.B;
      ++out_.baseCount;
    }
    // Black pixels are painted too, so the white layer covers the whole silhouette, base included.
    if (d.black || d.painted) out_.painted.Map[word] |= mask;
    if (d.index != kNoLabel) {
      const auto index = static_cast<size_t>(d.index);
      // labels is row-major from the top, one byte per pixel, unlike the bitmaps' bottom-up rows.
      out_.labels.labels[static_cast<size_t>(r * w_ + c)] = static_cast<uint8_t>(index);
      out_.labels.colored.Map[word] |= mask;
      // The box and the cell flags let labelBitmap read only the regions where this label occurs.
      out_.labels.boxes[index].add(c, r);
      out_.labels.cells.add(c, r, index);
      ++out_.colorAreas[index];
    }
  }

 private:
  PixelAssignment& out_;
  int64_t w_;
  int64_t h_;
  int64_t dy_;
};

// Finds the painted pixels that are in no colour and not dark: the white kept
// white.
tracelib::Result<PixelAssignment> keepWhite(PixelAssignment out) {
  auto made = tracelib::NewBitmap(out.painted.W, out.painted.H);
  if (!made) return made.error();
  Bitmap kept = std::move(made).value();
  bool any = false;
  for (size_t i = 0; i < kept.Map.size(); ++i) {
    // Painted but neither coloured nor black: white kept white.
    kept.Map[i] = out.painted.Map[i] & ~out.labels.colored.Map[i] & ~out.base.Map[i];
    any = any || kept.Map[i] != 0;
  }
  // keptWhite stays empty when no pixel qualifies; cleanAndTrace tests Map.empty() before masking
  // with it.
  if (any) out.labels.keptWhite = std::move(kept);
  return out;
}

// Eight labels at p compared with the label repeated in wantBytes, eight bytes
// at a time: one bit per label, the first label in the highest bit.
inline Word eightFlags(const uint8_t* p, uint64_t wantBytes) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  // On big-endian hosts the swap puts the first label in the lowest byte, as a little-endian load
  // does, so the gather below orders the bits the same way on both.
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  const uint64_t x = v ^ wantBytes;
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7f;
  // 0x80 in every byte of x that is zero, 0 in the others (no carries cross
  // bytes); the multiplication gathers those bits, first byte highest.
  const uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7) >> 7;
  // Byte i's flag sits at bit 8i and meets the multiplier's byte 7 - i at bit 63 - i; the shift
  // brings it to bit 7 - i. Matches at labels 0 and 2 give 0xA0.
  return (zero * 0x8040201008040201) >> 56;
}

}  // namespace

// One bit per label for each cell of 64 columns by kCellRows rows, stride_ words per cell: 70
// labels take 2 words, and w = 100 gives 2 columns.
LabelCells::LabelCells(int64_t w, int64_t h, size_t labelCount)
    : columns_((w + 63) / 64), stride_((labelCount + 63) / 64) {
  const auto rows = static_cast<size_t>((h + kCellRows - 1) / kCellRows);
  sets_.assign(rows * static_cast<size_t>(columns_) * stride_, 0);
}

// The same count the constructor allocates, in bytes, so processColor can reserve it before
// assignPixels runs.
uint64_t LabelCells::bytesFor(uint64_t w, uint64_t h, uint64_t labelCount) {
  const uint64_t rows = (h + kCellRows - 1) / kCellRows;
  return rows * ((w + 63) / 64) * ((labelCount + 63) / 64) * sizeof(uint64_t);
}

bool whiteTakesAColour(const std::vector<RGB>& colors) {
  return std::any_of(colors.begin(), colors.end(),
                     [](RGB key) { return colorDistance(kWhite, key) < kClusterDistance; });
}

// A label past the boxes yields an all-clear bitmap of the image's size.
tracelib::Result<Bitmap> labelBitmap(const LabelImage& image, size_t label) {
  auto made = tracelib::NewBitmap(image.w, image.h);
  if (!made) return made.error();
  Bitmap bm = std::move(made).value();
  if (label >= image.boxes.size()) return bm;
  const LabelBox& box = image.boxes[label];
  const auto want = static_cast<uint8_t>(label);
  const uint64_t wantBytes = uint64_t{want} * 0x0101010101010101u;
  // Only cells inside the label's box whose flag is set are read; all other words stay zero.
  const int64_t lastCellRow = box.maxRow / LabelCells::kCellRows;
  for (int64_t cy = box.minRow / LabelCells::kCellRows; cy <= lastCellRow; ++cy) {
    const int64_t firstRow = std::max(box.minRow, cy * LabelCells::kCellRows);
    const int64_t endRow = std::min(box.maxRow + 1, (cy + 1) * LabelCells::kCellRows);
    for (int64_t x = box.minCol / 64; x <= box.maxCol / 64; ++x) {
      if (!image.cells.has(x, cy, label)) continue;
      // A partial last word is compared byte by byte, so no read runs past the row's end.
      const bool wholeWord = image.w - x * 64 >= 64;
      for (int64_t r = firstRow; r < endRow; ++r) {
        const uint8_t* at = &image.labels[static_cast<size_t>(r * image.w + x * 64)];
        const auto word = static_cast<size_t>((image.h - 1 - r) * bm.Dy + x);
        Word bits = 0;
        if (wholeWord) {
          // Group g fills bits 63 - 8g down to 56 - 8g, so column x * 64 + k lands on bit 63 - k,
          // as Assigner sets it.
          for (int g = 0; g < 8; ++g) bits |= eightFlags(at + 8 * g, wantBytes) << (56 - 8 * g);
        } else {
          for (int64_t k = 0; k < image.w - x * 64; ++k) bits |= Word{at[k] == want} << (63 - k);
        }
        // Uncoloured pixels keep the initial label byte 0; masking with colored stops label 0 from
        // claiming them.
        bm.Map[word] = bits & image.colored.Map[word];
      }
    }
  }
  return bm;
}

tracelib::Result<PixelAssignment> assignPixels(const tracelib::Image& image,
                                               const std::vector<RGB>& colors, double blacklevel) {
  const int64_t w = image.Bounds.width();
  const int64_t h = image.Bounds.height();
  PixelAssignment out;
  for (Bitmap* bm : {&out.base, &out.painted, &out.labels.colored}) {
    auto made = tracelib::NewBitmap(w, h);
    if (!made) return made.error();
    *bm = std::move(made).value();
  }
  out.labels.w = w;
  out.labels.h = h;
  // The label bytes are allocated only when there are colours to label.
  if (!colors.empty()) out.labels.labels.assign(static_cast<size_t>(w * h), 0);
  out.labels.boxes.assign(colors.size(), LabelBox{});
  out.labels.cells = LabelCells(w, h, colors.size());
  out.colorAreas.assign(colors.size(), 0);
  const bool whiteTakes = whiteTakesAColour(colors);
  NearestColorGrid nearest(colors);
  Assigner assigner(out);

  if (image.Format == tracelib::PixelFormat::Paletted) {
    // Indices past the palette read as transparent: no layer at all.
    std::array<PixelDecision, 256> decisions{};
    for (size_t i = 0; i < image.Palette.size() && i < decisions.size(); ++i) {
      decisions[i] = decidePaletteEntry(image.Palette[i], nearest, whiteTakes, blacklevel);
    }
    for (int64_t r = 0; r < h; ++r) {
      const uint8_t* row = image.Pix.data() + static_cast<size_t>(r) * image.Stride;
      for (int64_t c = 0; c < w; ++c) assigner.apply(decisions[row[c]], c, r);
    }
    return keepWhite(std::move(out));
  }

  const bool nrgba = storesNRGBA(image);
  // The cache starts from key 0's decision, so the first pixel always compares against a valid
  // one; a run of equal keys reuses it, which stays correct because equal keys decide alike.
  PixelKey lastKey = 0;
  PixelDecision last = decidePixel(nrgba, lastKey, nearest, whiteTakes, blacklevel);
  forEachPixelKey(image, [&](int64_t c, int64_t r, PixelKey key) {
    if (key != lastKey) {
      lastKey = key;
      last = decidePixel(nrgba, key, nearest, whiteTakes, blacklevel);
    }
    assigner.apply(last, c, r);
  });
  return keepWhite(std::move(out));
}

LayerList buildLayers(PixelAssignment assignment, const ClusterTable& table, bool forceBlack) {
  RGB baseColor{0, 0, 0};
  // The base colour is the mean of the dark pixels' premultiplied 8-bit channels, truncated: red
  // values 10 and 21 give 15. Without dark pixels, or with forceBlack, it stays black.
  if (!forceBlack && assignment.baseCount > 0) {
    const auto n = static_cast<uint64_t>(assignment.baseCount);
    baseColor = {static_cast<uint8_t>(assignment.baseSumR / n),
                 static_cast<uint8_t>(assignment.baseSumG / n),
                 static_cast<uint8_t>(assignment.baseSumB / n)};
  }

  LayerList list;
  list.paintedArea = countSetPixels(assignment.painted);
  // The white layer is the whole painted silhouette, its bitmap moved in; it has no label.
  if (list.paintedArea > 0) {
    list.layers.push_back(
        {{}, kWhite, list.paintedArea, std::move(assignment.painted), false, kNoLabel});
  }
  if (const int64_t area = countSetPixels(assignment.base); area > 0) {
    list.layers.push_back({{}, baseColor, area, std::move(assignment.base), true, kNoLabel});
  }
  for (size_t i = 0; i < assignment.colorAreas.size(); ++i) {
    if (const int64_t area = assignment.colorAreas[i]; area > 0) {
      // Colour layers start without a bitmap; layerBitmap cuts each one from the labels when its
      // task starts.
      list.layers.push_back(
          {{}, table.clusters()[i].rep, area, Bitmap{}, false, static_cast<int32_t>(i)});
    }
  }
  list.labels = std::move(assignment.labels);
  sortLayers(list.layers);
  return list;
}

tracelib::Status layerBitmap(layerData& layer, const LabelImage& labels) {
  // Layers with no label, or that already hold a bitmap (white and base), are left untouched.
  if (layer.label == kNoLabel || !layer.bm.Map.empty()) return std::nullopt;
  auto bm = labelBitmap(labels, static_cast<size_t>(layer.label));
  if (!bm) return bm.error();
  layer.bm = std::move(bm).value();
  return std::nullopt;
}

void sortLayers(std::vector<layerData>& layers) {
  // White-coloured layers come first, then the base, then the colours by area, largest first;
  // equal ranks and equal areas keep their order through the stable sort.
  auto rank = [](const layerData& l) { return l.color == kWhite ? 0 : l.isBase ? 1 : 2; };
  std::stable_sort(layers.begin(), layers.end(), [&](const layerData& a, const layerData& b) {
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb) return ra < rb;
    return ra == 2 && a.area > b.area;
  });
}

}  // namespace curvelle
