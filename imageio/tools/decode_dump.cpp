// Decodes an image file as curvelle does and writes what came out, so that
// two builds (Linux and Windows) can be compared byte for byte: a line
// "WIDTH HEIGHT FORM\n", then every pixel, row by row, as 16-bit
// premultiplied R, G, B, A, big-endian.
// Usage: decode_dump IMAGE OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imageio/decode.h"

namespace {

const char* formName(tracelib::PixelFormat form) {
  switch (form) {
    case tracelib::PixelFormat::Gray:
      return "Gray";
    case tracelib::PixelFormat::Gray16:
      return "Gray16";
    case tracelib::PixelFormat::NRGBA:
      return "NRGBA";
    case tracelib::PixelFormat::RGBA:
      return "RGBA";
    case tracelib::PixelFormat::Paletted:
      return "Paletted";
    case tracelib::PixelFormat::RGBA64:
      return "RGBA64";
  }
  return "?";
}

void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xff));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: decode_dump IMAGE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "decode_dump: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  auto img = imageio::decodeImage(bytes);
  if (!img) {
    std::fprintf(stderr, "decode_dump: %s\n", img.error().text().c_str());
    return 1;
  }
  const tracelib::Image& image = img.value();
  const tracelib::Rect& b = image.Bounds;
  std::string out = std::to_string(b.width()) + " " + std::to_string(b.height()) + " " +
                    formName(image.Format) + "\n";
  for (int64_t y = b.MinY; y < b.MaxY; ++y) {
    for (int64_t x = b.MinX; x < b.MaxX; ++x) {
      const tracelib::RGBA64Color c = image.RGBA64At(x, y);
      for (uint16_t v : {c.R, c.G, c.B, c.A}) put16(out, v);
    }
  }
  std::ofstream file(argv[2], std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file.flush()) {
    std::fprintf(stderr, "decode_dump: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
