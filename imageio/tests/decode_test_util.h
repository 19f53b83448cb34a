// Helpers for the decoder tests: source pictures, ImageMagick-made files and
// the expected 16-bit premultiplied colours.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_shell.h"
#include "imageio/decode.h"
#include "tracelib/image.h"

namespace imageio::decode_testing {

namespace fs = std::filesystem;

struct Rgba {
  uint8_t r, g, b, a;
};

// A small picture in non-premultiplied 8-bit colour, row by row from the top.
struct Picture {
  int w = 0;
  int h = 0;
  bool gray = false;  // written as a grey source (r = g = b)
  std::vector<Rgba> px;
  Rgba at(int x, int y) const { return px[static_cast<size_t>(y * w + x)]; }
};

// Pixel (x, y) of a w x h picture cycles through the colours.
inline Picture pattern(int w, int h, const std::vector<Rgba>& colours, bool gray = false) {
  Picture pic{w, h, gray, {}};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      pic.px.push_back(colours[static_cast<size_t>(x * 3 + y * 7) % colours.size()]);
  }
  return pic;
}

// Sixteen clearly distinct opaque colours.
inline const std::vector<Rgba> kColours = {
    {0, 0, 0, 255},     {255, 255, 255, 255}, {255, 0, 0, 255},     {0, 255, 0, 255},
    {0, 0, 255, 255},   {10, 20, 30, 255},    {200, 100, 50, 255},  {128, 128, 128, 255},
    {255, 255, 0, 255}, {60, 30, 200, 255},   {250, 240, 230, 255}, {0, 128, 255, 255},
    {90, 0, 90, 255},   {33, 66, 99, 255},    {254, 1, 127, 255},   {77, 177, 7, 255}};

inline std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A fresh directory per test, removed afterwards.
class TempDir {
 public:
  TempDir() : path_(curvelle::testing::makeUniqueDirectory("curvelle-decode-")) {}
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Writes the picture as a PAM file (with alpha unless grey) that convert reads exactly.
inline void writePam(const fs::path& path, const Picture& pic) {
  std::string head = "P7\nWIDTH ";
  head.append(std::to_string(pic.w)).append("\nHEIGHT ").append(std::to_string(pic.h));
  head.append(pic.gray ? "\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n"
                       : "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
  std::vector<uint8_t> bytes(head.begin(), head.end());
  for (const Rgba& c : pic.px) {
    if (pic.gray) {
      bytes.push_back(c.r);
    } else {
      bytes.insert(bytes.end(), {c.r, c.g, c.b, c.a});
    }
  }
  writeFile(path, bytes);
}

// Runs convert on the picture with the given options, the last of them the
// output (for example "-define png:bit-depth=4 PNG8:o.png"); returns the file's bytes.
inline std::vector<uint8_t> convertPicture(const TempDir& dir, const Picture& pic,
                                           const std::string& args) {
  const fs::path src = dir.path() / "src.pam";
  writePam(src, pic);
  const std::string cmd = "convert src.pam " + args + " 2>&1";
  EXPECT_EQ(curvelle::testing::runHostShell(dir.path(), cmd), 0) << cmd;
  const std::string out = args.substr(args.rfind(' ') + 1);
  return readFile(dir.path() / out.substr(out.find(':') + 1));
}

inline tracelib::RGBA64Color premultiplied(Rgba c) {
  const uint32_t a = c.a * 0x101u;
  auto p = [a](uint8_t v) { return static_cast<uint16_t>(v * 0x101u * a / 0xffff); };
  return {p(c.r), p(c.g), p(c.b), static_cast<uint16_t>(a)};
}

inline std::string show(tracelib::RGBA64Color c) {
  std::string s = "(";
  for (uint16_t v : {c.R, c.G, c.B, c.A}) s.append(std::to_string(v)).append(",");
  s.back() = ')';
  return s;
}

// Every pixel of the decoded image equals the picture's colour.
inline void expectPixels(const tracelib::Image& img, const Picture& pic) {
  ASSERT_EQ(img.Bounds.width(), pic.w);
  ASSERT_EQ(img.Bounds.height(), pic.h);
  ASSERT_EQ(img.Pix.size(), img.Stride * static_cast<size_t>(pic.h));
  if (img.Format == tracelib::PixelFormat::Paletted) {
    for (uint8_t idx : img.Pix) ASSERT_LT(idx, img.Palette.size());
  }
  for (int y = 0; y < pic.h; ++y) {
    for (int x = 0; x < pic.w; ++x) {
      const auto got = img.RGBA64At(img.Bounds.MinX + x, img.Bounds.MinY + y);
      const auto want = premultiplied(pic.at(x, y));
      EXPECT_EQ(show(got), show(want)) << "pixel " << x << "," << y;
    }
  }
}

// ImageMagick's pixels of the file (its first frame), as 16-bit premultiplied RGBA.
inline std::vector<tracelib::RGBA64Color> referencePixels(const TempDir& dir,
                                                          const std::string& file) {
  const std::string cmd = "convert \"" + file + "[0]\" -depth 16 -endian MSB RGBA:ref.rgba 2>&1";
  EXPECT_EQ(curvelle::testing::runHostShell(dir.path(), cmd), 0) << cmd;
  const std::vector<uint8_t> raw = readFile(dir.path() / "ref.rgba");
  std::vector<tracelib::RGBA64Color> px;
  for (size_t i = 0; i + 8 <= raw.size(); i += 8) {
    auto v = [&](size_t k) { return static_cast<uint16_t>(raw[i + k] << 8 | raw[i + k + 1]); };
    const uint32_t a = v(6);
    auto p = [a](uint16_t c) { return static_cast<uint16_t>(c * a / 0xffff); };
    px.push_back({p(v(0)), p(v(2)), p(v(4)), static_cast<uint16_t>(a)});
  }
  return px;
}

// Every pixel of the decoded image equals ImageMagick's reading of the file.
inline void expectReferencePixels(const TempDir& dir, const std::string& file,
                                  const tracelib::Image& img) {
  const auto want = referencePixels(dir, file);
  const tracelib::Rect& b = img.Bounds;
  ASSERT_EQ(want.size(), static_cast<size_t>(b.width() * b.height()));
  for (int64_t y = 0; y < b.height(); ++y) {
    for (int64_t x = 0; x < b.width(); ++x) {
      EXPECT_EQ(show(img.RGBA64At(b.MinX + x, b.MinY + y)),
                show(want[static_cast<size_t>(y * b.width() + x)]))
          << "pixel " << x << "," << y;
    }
  }
}

// A damaged or hostile file and the start of the error it must end with
// (empty: it decodes), under the given pixel limit.
struct BadFile {
  const char* name;
  std::vector<uint8_t> bytes;
  std::string error;
  uint64_t maxPixels = kMaxDecodedPixels;
};

inline void expectClearErrors(const std::vector<BadFile>& cases) {
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = decodeImage(c.bytes, c.maxPixels);
    if (c.error.empty()) {
      ASSERT_TRUE(img.ok()) << img.error().text();
      continue;
    }
    ASSERT_FALSE(img.ok());
    EXPECT_EQ(img.error().text().rfind(c.error, 0), 0u) << img.error().text();
  }
}

}  // namespace imageio::decode_testing
