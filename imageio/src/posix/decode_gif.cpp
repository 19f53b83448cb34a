// GIF decoding through giflib: the first frame on the logical screen, as
// palette indices with the palette; the transparent index of the frame's
// graphic control block gets alpha 0, as a PNG's tRNS does. Later frames are
// never read, so a file of thousands of frames costs no more than one.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageio/decode.h"
#include "gif_screen.h"
#include "size_limit.h"

namespace imageio {
namespace {

using tracelib::Error;
using tracelib::Image;
using tracelib::NRGBA8;
using tracelib::PixelFormat;
using tracelib::Result;

// The in-memory source that giflib pulls from through readBytes. pos counts the bytes consumed so
// far, which decodeGif later uses to know how much data follows the frame descriptor.
struct Reader {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
};

int readBytes(GifFileType* gif, GifByteType* out, int wanted) {
  auto* r = static_cast<Reader*>(gif->UserData);
  // pos never passes the span's size, so this subtraction cannot wrap. For example, with 10 bytes
  // left and 16 wanted, 10 are copied and 10 returned.
  const size_t n = std::min(static_cast<size_t>(wanted), r->bytes.size() - r->pos);
  std::memcpy(out, r->bytes.data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

// Deleter for GifHandle. The close status is dropped because a failure there leaves nothing to act
// on.
struct CloseGif {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};
using GifHandle = std::unique_ptr<GifFileType, CloseGif>;

Error gifError(int code) {
  const char* text = GifErrorString(code);
  // GifErrorString may give null for a code it does not know, hence the fallback text.
  return Error(std::string("gif: ") + (text != nullptr ? text : "damaged file"));
}

// Reads records up to the first image descriptor; the transparent index of
// a graphic control block before it, or -1.
Result<int> findFirstImage(GifFileType* gif) {
  int transparent = -1;
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  while (true) {
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gifError(gif->Error);
    // The transparent index returned is the one from the last graphic control block seen before
    // the first image descriptor, since each later block overwrites it.
    if (type == IMAGE_DESC_RECORD_TYPE) return transparent;
    if (type == TERMINATE_RECORD_TYPE) return Error("gif: no image in the file");
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return gifError(gif->Error);
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
      GraphicsControlBlock gcb;
      // block[0] is the length byte of the sub-block and its data follows it.
      if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
        transparent = gcb.TransparentColor;
      }
    }
    // Reads the rest of the extension's sub-blocks, so the next DGifGetRecordType starts at a
    // record boundary.
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gifError(gif->Error);
    }
  }
}

}  // namespace

Result<Image> decodeGif(std::span<const uint8_t> bytes, uint64_t maxPixels,
                        const DecodeGate& gate) {
  Reader reader{bytes};
  int err = 0;
  GifHandle gif(DGifOpen(&reader, readBytes, &err));
  if (!gif) return gifError(err);
  // Negative screen sizes clamp to 0 and are then refused as invalid dimensions.
  const uint64_t w = static_cast<uint64_t>(std::max(gif->SWidth, 0));
  const uint64_t h = static_cast<uint64_t>(std::max(gif->SHeight, 0));
  if (w == 0 || h == 0) {
    return Error("gif: invalid dimensions " + std::to_string(w) + "x" + std::to_string(h));
  }
  // Both sides are below 2^31, so their product cannot overflow 64 bits. The limit is checked
  // before any record is read.
  if (w * h > maxPixels) {
    return imageTooLarge("gif", w, h, maxPixels);
  }
  auto transparent = findFirstImage(gif.get());
  if (!transparent) return transparent.error();
  if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gifError(gif->Error);

  const GifImageDesc& frame = gif->Image;
  // Widened to 64 bits so that fx + fw and fy + fh cannot overflow.
  const int64_t fx = frame.Left, fy = frame.Top, fw = frame.Width, fh = frame.Height;
  if (fw <= 0 || fh <= 0 || fx < 0 || fy < 0 || fx + fw > static_cast<int64_t>(w) ||
      fy + fh > static_cast<int64_t>(h)) {
    return Error("gif: the first frame lies outside the screen");
  }
  // The frame's local colour table takes precedence over the screen's global one.
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (map == nullptr || map->ColorCount <= 0 || map->ColorCount > 256) {
    return Error("gif: no colour table");
  }
  // gifTooShort gets the frame size, the bytes left after the descriptor and the file size. Any
  // error it gives is returned as is.
  if (auto cut = gifTooShort(static_cast<uint64_t>(fw), static_cast<uint64_t>(fh),
                             bytes.size() - reader.pos, bytes.size())) {
    return *cut;
  }

  std::vector<NRGBA8> palette;
  for (int i = 0; i < map->ColorCount; ++i) {
    const GifColorType& c = map->Colors[i];
    palette.push_back({c.Red, c.Green, c.Blue, 255});
  }
  const bool covers = fw == static_cast<int64_t>(w) && fh == static_cast<int64_t>(h);
  // around is the index written to the screen pixels that the frame leaves uncovered.
  const uint8_t around = markTransparency(palette, transparent.value(), covers);

  if (gate) {
    // Paletted pixels take one byte each, so the whole image needs w*h bytes.
    if (auto refused = gate(DecodeSize{w, h, PixelFormat::Paletted, w * h})) return *refused;
  }
  Image img =
      Image::make(PixelFormat::Paletted, {0, 0, static_cast<int64_t>(w), static_cast<int64_t>(h)});
  img.Palette = std::move(palette);
  // When the frame covers the screen, DGifGetLine writes every pixel, so no fill is needed.
  if (!covers) std::fill(img.Pix.begin(), img.Pix.end(), around);

  // Interlaced frames store rows in four passes.
  static constexpr int kStart[] = {0, 4, 2, 1};
  // With fh = 10, pass 0 reads rows 0 and 8, pass 1 reads row 4, pass 2 reads rows 2 and 6, and
  // pass 3 reads rows 1, 3, 5, 7 and 9, giving every row once.
  static constexpr int kStep[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int64_t start = frame.Interlace ? kStart[pass] : 0;
    const int64_t step = frame.Interlace ? kStep[pass] : 1;
    for (int64_t y = start; y < fh; y += step) {
      // The frame's rows land at its offset (fx, fy) within the screen-sized image.
      uint8_t* row = &img.Pix[static_cast<size_t>(fy + y) * img.Stride + static_cast<size_t>(fx)];
      if (DGifGetLine(gif.get(), row, static_cast<int>(fw)) == GIF_ERROR) {
        return gifError(gif->Error);
      }
    }
  }
  // Indices beyond a short colour table would read as opaque black: refuse.
  const size_t entries = img.Palette.size();
  // The scan covers every pixel, including those filled with around.
  if (std::any_of(img.Pix.begin(), img.Pix.end(), [entries](uint8_t i) { return i >= entries; })) {
    return Error("gif: pixel index outside the colour table");
  }
  // No later record is read. GifHandle closes the file when this returns.
  return img;
}

}  // namespace imageio
