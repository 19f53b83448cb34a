// JPEG decoding through libjpeg-turbo: baseline and progressive, grey, YCbCr,
// RGB and CMYK/YCCK. Grey stays 8-bit grey, everything else becomes opaque
// 8-bit RGB; the EXIF orientation is applied so photographs come out upright.
//
// libjpeg reports errors by a longjmp out of its calls: the function that
// calls it holds no object with a destructor between setjmp and the calls.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "imageio/decode.h"
#include "orientation.h"
#include "size_limit.h"

// After <cstddef> and <cstdio>: jpeglib.h uses size_t and FILE undeclared.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace imageio {
namespace {

using tracelib::Error;
using tracelib::Image;
using tracelib::PixelFormat;
using tracelib::Result;

// A progressive file may hold any number of scans, each a pass over the
// whole image: more than any encoder writes means a file made to stall us.
constexpr int kMaxScans = 1000;

struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->text);
  std::longjmp(err->jump, 1);
}

// A truncated file is an error, not a picture with a grey bottom. Other
// damage libjpeg reports as a warning and gets over, as viewers do.
void onWarning(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) onError(cinfo);
}

void onProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->text, sizeof err->text, "more than %d scans", kMaxScans);
    std::longjmp(err->jump, 1);
  }
}

// What the decoder learnt from the header.
struct Shape {
  uint64_t width = 0;
  uint64_t height = 0;
  bool grey = false;
  int orientation = 1;
  uint64_t libraryBytes = 0;  // libjpeg's own buffers at most, roughly
  uint64_t leastDataBytes = 0;
};

// Reads the header and chooses the output colour space. Returns false with
// err->text set on failure; the decompressor is then destroyed by the caller.
bool readHeader(jpeg_decompress_struct& cinfo, ErrorManager& err, std::span<const uint8_t> bytes,
                Shape& shape) {
  if (setjmp(err.jump)) return false;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
  jpeg_read_header(&cinfo, TRUE);
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 + 1) {
      const int o = exifOrientation({m->data, m->data_length});
      if (o != 1) {
        shape.orientation = o;
        break;
      }
    }
  }
  shape.width = cinfo.image_width;
  shape.height = cinfo.image_height;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo.out_color_space = JCS_GRAYSCALE;
      shape.grey = true;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo.out_color_space = JCS_CMYK;
      break;
    default:
      cinfo.out_color_space = JCS_RGB;
      break;
  }
  // The first scan codes every block of at least one component, each in a
  // Huffman code of one bit or more: a small file cannot claim a huge image.
  // Arithmetic coding can spend less than a bit on a block: no bound there.
  if (!cinfo.arith_code) {
    uint64_t leastBlocks = UINT64_MAX;
    for (int i = 0; i < cinfo.num_components; ++i) {
      const jpeg_component_info& c = cinfo.comp_info[i];
      leastBlocks =
          std::min<uint64_t>(leastBlocks, uint64_t{c.width_in_blocks} * c.height_in_blocks);
    }
    shape.leastDataBytes = leastBlocks / 8;
  }
  // A progressive file keeps every coefficient (2 bytes each) until the end.
  const uint64_t samples = shape.width * shape.height * static_cast<uint64_t>(cinfo.num_components);
  shape.libraryBytes = (jpeg_has_multiple_scans(&cinfo) ? 2 * samples : 0) +
                       16 * shape.width * static_cast<uint64_t>(cinfo.num_components) * 16;
  return true;
}

// Adobe's CMYK files store the inks inverted (255: none); the colour is
// the paper's white scaled by what the inks leave.
inline uint8_t inkLeft(unsigned c, unsigned k) { return static_cast<uint8_t>((c * k + 127) / 255); }

bool decodePixels(jpeg_decompress_struct& cinfo, ErrorManager& err, Image& img,
                  std::vector<uint8_t>& row) {
  if (setjmp(err.jump)) return false;
  jpeg_start_decompress(&cinfo);
  const unsigned channels = static_cast<unsigned>(cinfo.output_components);
  row.resize(static_cast<size_t>(cinfo.output_width) * channels);
  JSAMPROW rows[1] = {row.data()};
  const bool cmyk = cinfo.out_color_space == JCS_CMYK;
  const bool inverted = cmyk && cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    const size_t y = cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, rows, 1);
    uint8_t* out = &img.Pix[y * img.Stride];
    if (img.Format == PixelFormat::Gray) {
      std::copy(row.begin(), row.end(), out);
      continue;
    }
    for (size_t x = 0; x < cinfo.output_width; ++x) {
      const uint8_t* p = &row[x * channels];
      uint8_t* q = out + 4 * x;
      if (cmyk) {
        const unsigned k = inverted ? p[3] : 255u - p[3];
        for (int c = 0; c < 3; ++c) q[c] = inkLeft(inverted ? p[c] : 255u - p[c], k);
      } else {
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
      }
      q[3] = 0xff;
    }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

Result<Image> decodeJpeg(std::span<const uint8_t> bytes, uint64_t maxPixels,
                         const DecodeGate& gate) {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = onError;
  err.base.emit_message = onWarning;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = onProgress;

  Shape shape;
  if (!readHeader(cinfo, err, bytes, shape)) {
    jpeg_destroy_decompress(&cinfo);
    return Error(std::string("jpeg: ") + err.text);
  }
  const uint64_t w = shape.width, h = shape.height;
  if (w * h > maxPixels) {
    jpeg_destroy_decompress(&cinfo);
    return imageTooLarge("jpeg", w, h, maxPixels);
  }
  if (bytes.size() < shape.leastDataBytes) {
    jpeg_destroy_decompress(&cinfo);
    return Error("jpeg: file truncated: " + std::to_string(w) + "x" + std::to_string(h) +
                 " pixels need more than " + std::to_string(bytes.size()) + " bytes");
  }
  const PixelFormat form = shape.grey ? PixelFormat::Gray : PixelFormat::RGBA;
  const uint64_t imageBytes = w * h * static_cast<uint64_t>(tracelib::bytesPerPixel(form));
  if (gate) {
    // Turning the image upright holds it twice.
    const uint64_t peak = imageBytes * (shape.orientation == 1 ? 1 : 2) + shape.libraryBytes;
    const bool swap = swapsSides(shape.orientation);
    if (auto refused = gate(DecodeSize{swap ? h : w, swap ? w : h, form, peak})) {
      jpeg_destroy_decompress(&cinfo);
      return *refused;
    }
  }
  Image img = Image::make(form, {0, 0, static_cast<int64_t>(w), static_cast<int64_t>(h)});
  std::vector<uint8_t> row;
  cinfo.progress = &progress;
  const bool done = decodePixels(cinfo, err, img, row);
  jpeg_destroy_decompress(&cinfo);
  if (!done) return Error(std::string("jpeg: ") + err.text);
  return applyOrientation(std::move(img), shape.orientation);
}

}  // namespace imageio
