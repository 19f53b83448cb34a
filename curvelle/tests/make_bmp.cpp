// 24-bit BMP fixtures for the command tests.
#include "run_program.h"

namespace curvelle::testing {

// Each pixel where black is true becomes grey 0 and every other pixel grey 255, and makeGrayBmp
// builds the file.
std::string makeBmp(int w, int h, const std::function<bool(int x, int y)>& black) {
  return makeGrayBmp(w, h, [&black](int x, int y) { return black(x, y) ? 0 : 255; });
}

std::string makeGrayBmp(int w, int h, const std::function<uint8_t(int x, int y)>& grey) {
  // Rows of three bytes per pixel are padded to a multiple of four; for w = 5, 15 bytes round up
  // to 16.
  const int rowBytes = (w * 3 + 3) / 4 * 4;
  const uint32_t pixelBytes = static_cast<uint32_t>(rowBytes * h);
  std::string b;
  auto u16 = [&b](uint32_t v) {
    b.push_back(static_cast<char>(v & 0xff));
    b.push_back(static_cast<char>((v >> 8) & 0xff));
  };
  auto u32 = [&u16](uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  };
  b += "BM";
  u32(54 + pixelBytes);
  u32(0);
  // Pixel data starts at byte 54, after the 14-byte file header and 40-byte info header, with no
  // palette.
  u32(54);
  u32(40);
  u32(static_cast<uint32_t>(w));
  u32(static_cast<uint32_t>(h));  // positive: rows bottom-up
  u16(1);
  u16(24);
  u32(0);
  u32(pixelBytes);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  // The file stores the bottom row first, so writing row h-1 first keeps y = 0 at the top for the
  // callback.
  for (int row = h - 1; row >= 0; --row) {
    std::string line(static_cast<size_t>(rowBytes), '\0');
    for (int x = 0; x < w; ++x) {
      const auto v = static_cast<char>(grey(x, row));
      line[static_cast<size_t>(x) * 3] = v;
      line[static_cast<size_t>(x) * 3 + 1] = v;
      line[static_cast<size_t>(x) * 3 + 2] = v;
    }
    b += line;
  }
  return b;
}

}  // namespace curvelle::testing
