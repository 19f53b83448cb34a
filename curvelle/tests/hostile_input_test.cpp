// Inputs made to exhaust memory or time: each run ends with its document or a
// clear error, quickly, and within a memory bound measured on the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host_shell.h"
#include "run_program.h"

namespace curvelle {
namespace {

using testing::Invocation;
using testing::kRssFactor;
using testing::Outcome;
using testing::ScratchDir;

void putBe32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
}

std::string chunk(const std::string& type, const std::string& data) {
  std::string c;
  putBe32(c, static_cast<uint32_t>(data.size()));
  c += type + data;
  const std::string typed = type + data;
  putBe32(c, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                         static_cast<uInt>(typed.size()))));
  return c;
}

std::string deflate(const std::string& raw) {
  uLongf size = compressBound(raw.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            raw.size(), 9);
  out.resize(size);
  return out;
}

// A PNG with the given header fields, extra chunks before the image data and
// the scanlines (filter bytes included) compressed, or raw image data as is.
std::string png(uint32_t w, uint32_t h, int depth, int colorType, const std::string& extra,
                const std::string& imageData) {
  std::string ihdr;
  putBe32(ihdr, w);
  putBe32(ihdr, h);
  ihdr += {static_cast<char>(depth), static_cast<char>(colorType), 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + extra +
         chunk("IDAT", imageData) + chunk("IEND", "");
}

// Vertical one-pixel stripes, as a 1-bit grey PNG.
std::string stripes(uint32_t side) {
  std::string row(1 + side / 8, static_cast<char>(0xaa));
  row[0] = 0;  // filter: none
  std::string raw;
  raw.reserve(row.size() * side);
  for (uint32_t y = 0; y < side; ++y) raw += row;
  return png(side, side, 1, 0, "", deflate(raw));
}

// The same stripes joined along the bottom row: one path of about side²
// boundary points, whose working record alone needs hundreds of MiB.
std::string comb(uint32_t side) {
  std::string row(1 + side / 8, static_cast<char>(0xaa));
  row[0] = 0;  // filter: none
  std::string raw;
  raw.reserve(row.size() * side);
  for (uint32_t y = 0; y + 1 < side; ++y) raw += row;
  raw += std::string(row.size(), '\0');
  return png(side, side, 1, 0, "", deflate(raw));
}

std::string le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

// An 8-bit RLE BMP of w x h with a two-colour palette and the given stream.
std::string rleBmp(uint32_t w, uint32_t h, const std::string& stream) {
  const std::string palette = std::string("\0\0\0\0", 4) + std::string("\xff\xff\xff\0", 4);
  const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size());
  std::string b = "BM" + le(offset + static_cast<uint32_t>(stream.size()), 4) + le(0, 4) +
                  le(offset, 4);
  b += le(40, 4) + le(w, 4) + le(h, 4) + le(1, 2) + le(8, 2) + le(1, 4) +
       le(static_cast<uint32_t>(stream.size()), 4) + le(0, 4) + le(0, 4) + le(2, 4) + le(0, 4);
  return b + palette + stream;
}

// A small grey JPEG made by ImageMagick whose frame header then claims
// side x side pixels.
std::string jpegClaiming(const ScratchDir& d, uint16_t side) {
  EXPECT_EQ(testing::runHostShell(d.path(), "convert -size 64x64 xc:gray50 small.jpg"), 0);
  std::string b = d.read("small.jpg");
  const size_t sof = b.find("\xff\xc0");
  if (sof == std::string::npos || sof + 9 > b.size()) return b;
  for (size_t k : {sof + 5, sof + 7}) b[k] = static_cast<char>(side >> 8);
  for (size_t k : {sof + 6, sof + 8}) b[k] = static_cast<char>(side);
  return b;
}

// A GIF of a 1 x 1 black frame at the top left of a w x h screen, repeated
// `frames` times.
std::string gifOfFrames(uint32_t w, uint32_t h, int frames) {
  std::string b = "GIF89a";
  b += le(w, 2);
  b += le(h, 2);
  b += std::string("\x80\0\0\0\0\0\xff\xff\xff", 9);  // black and white
  for (int i = 0; i < frames; ++i) {
    // Clear, index 0, end in 3-bit LZW codes.
    b.push_back('\x2c');
    b += le(0, 4);
    b += le(1, 2);
    b += le(1, 2);
    b += std::string("\0\x02\x02\x44\x01\0", 6);
  }
  b.push_back('\x3b');
  return b;
}

// A little-endian 1-bit TIFF of w x h pixels in `strips` strips of
// rows/strips rows, each claiming `claimed` bytes of `data` (stored once,
// shared by every strip); tables past the end when `tables` is false.
std::string bilevelTiff(uint32_t w, uint32_t h, uint32_t strips, uint16_t compression,
                        const std::string& data, uint32_t claimed, bool tables = true) {
  const uint32_t dataAt = 8;
  const uint32_t ifd = dataAt + static_cast<uint32_t>(data.size());
  const uint32_t tablesAt = ifd + 2 + 9 * 12 + 4;
  const bool inlined = strips == 1;
  std::string b = "II" + le(42, 2) + le(ifd, 4) + data + le(9, 2);
  auto entry = [&b](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    b += le(tag, 2) + le(type, 2) + le(count, 4) + le(value, 4);
  };
  entry(256, 4, 1, w);
  entry(257, 4, 1, h);
  entry(258, 3, 1, 1);
  entry(259, 3, 1, compression);
  entry(262, 3, 1, 0);  // white is zero
  entry(273, 4, strips, inlined ? dataAt : tablesAt);
  entry(277, 3, 1, 1);
  entry(278, 4, 1, (h + strips - 1) / strips);
  entry(279, 4, strips, inlined ? claimed : tablesAt + 4 * strips);
  b += le(0, 4);
  if (!inlined && tables) {
    for (uint32_t i = 0; i < strips; ++i) b += le(dataAt, 4);
    for (uint32_t i = 0; i < strips; ++i) b += le(claimed, 4);
  }
  return b;
}

// A small WebP made by ImageMagick, cut to `keep` of its bytes or, when
// `side` is given, whose lossless header then claims side x side pixels.
std::string webpFrom(const ScratchDir& d, size_t keep, uint16_t side = 0) {
  EXPECT_EQ(testing::runHostShell(
                d.path(), "convert -size 64x64 xc:gray50 -define webp:lossless=true small.webp"),
            0);
  std::string b = d.read("small.webp");
  const size_t vp8l = b.find("VP8L");
  if (side != 0 && vp8l != std::string::npos && vp8l + 13 <= b.size()) {
    // 14-bit width-1 and height-1 after the signature byte, then alpha and version.
    const uint32_t m = side - 1u;
    const uint32_t bits = m | m << 14 | (static_cast<uint8_t>(b[vp8l + 12]) >> 4 & 0x0fu) << 28;
    for (int k = 0; k < 4; ++k) b[vp8l + 9 + k] = static_cast<char>(bits >> (8 * k));
  }
  return b.substr(0, std::min(keep, b.size()));
}

// A progressive JPEG made by ImageMagick whose last scan is repeated until
// the file holds `scans` more of them.
std::string jpegOfScans(const ScratchDir& d, int scans) {
  EXPECT_EQ(
      testing::runHostShell(d.path(), "convert -size 64x64 gradient: -interlace JPEG small.jpg"),
      0);
  const std::string b = d.read("small.jpg");
  const size_t last = b.rfind("\xff\xda");
  const size_t end = b.rfind("\xff\xd9");
  if (last == std::string::npos || end == std::string::npos || end < last) return b;
  const std::string scan = b.substr(last, end - last);
  std::string out = b.substr(0, end);
  out.reserve(out.size() + scan.size() * static_cast<size_t>(scans) + 2);
  for (int i = 0; i < scans; ++i) out += scan;
  return out + b.substr(end);
}

// Standard input named so reads from a pipe that a writer fills with zeros.
const char* const kZeroPipe = "zeros.fifo";

struct Hostile {
  friend void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }
  const char* name;
  // Writes the inputs into dir and says how to run the program on them.
  Invocation (*prepare)(const ScratchDir& dir);
  int status;
  const char* error;  // part of standard error; empty for success
  long rssMiB;        // bound on the program's peak resident memory
};

const Hostile kHostile[] = {
    {"endless_zeros_through_a_pipe",
     [](const ScratchDir&) { return Invocation{.stdinFile = kZeroPipe}; }, 1,
     "unsupported image format: curvelle reads PNG, BMP, JPEG, TIFF, GIF, WebP and PBM/PGM/PPM",
     64},
    {"endless_zeros_as_a_file", [](const ScratchDir&) { return Invocation{.args = {"/dev/zero"}}; },
     1, "unsupported image format: curvelle reads PNG, BMP, JPEG, TIFF, GIF, WebP and PBM/PGM/PPM",
     64},
    {"image_beyond_the_input_limit",
     [](const ScratchDir& d) {
       d.write("big.bmp", testing::makeBmp(1200, 1000, [](int, int) { return false; }));
       return Invocation{.args = {"big.bmp"}, .env = {"CURVELLE_INPUT_LIMIT=2M"}};
     },
     1, "input is larger than the limit of 2 MiB", 64},
    {"text_chunks_inflating_to_320_MiB",
     [](const ScratchDir& d) {
       const std::string text = std::string("Comment\0\0", 9) + deflate(std::string(64 << 20, 'x'));
       std::string extra;
       for (int i = 0; i < 5; ++i) extra += chunk("zTXt", text) + chunk("iCCP", text);
       d.write("in.png", png(1, 1, 8, 0, extra, deflate(std::string(2, '\0'))));
       return Invocation{.args = {"in.png"}};
     },
     0, "", 64},
    {"sixteen_bit_header_with_a_padding_chunk",
     [](const ScratchDir& d) {
       const std::string padding = chunk("paDd", std::string(2200000, '\0'));
       d.write("in.png", png(16000, 16000, 16, 6, padding, deflate(std::string(9, '\0'))));
       return Invocation{.args = {"in.png"}};
     },
     1, "png: too little image data for 16000x16000 pixels", 64},
    {"comb_beyond_the_memory_limit",
     [](const ScratchDir& d) {
       d.write("in.png", comb(4096));
       return Invocation{.args = {"in.png"}, .env = {"CURVELLE_MEMORY_LIMIT=64"}};
     },
     1, "out of memory: the image needs about", 96},
    {"rle_bmp_declaring_2_to_the_28_pixels",
     [](const ScratchDir& d) {
       d.write("in.bmp", rleBmp(1, 1u << 28, std::string("\x01\x01\x00\x01", 4)));
       return Invocation{.args = {"in.bmp"}, .env = {"CURVELLE_MEMORY_LIMIT=256"}};
     },
     1, "more than the limit of 256 MiB", 64},
    {"two_stripe_files_sharing_a_budget_that_fits_one",
     [](const ScratchDir& d) {
       d.write("a.png", stripes(2048));
       d.write("b.png", stripes(2048));
       return Invocation{.args = {"a.png", "b.png"}, .env = {"CURVELLE_MEMORY_LIMIT=600"}};
     },
     0, "", 600},
    {"pgm_declaring_16000_squared_16_bit_samples_in_a_few_bytes",
     [](const ScratchDir& d) {
       d.write("in.pgm", "P5 16000 16000 65535\n" + std::string(64, '\0'));
       return Invocation{.args = {"in.pgm"}};
     },
     1, "pnm: file truncated in the pixel data", 64},
    {"plain_pbm_declaring_2_to_the_28_pixels_of_one_digit",
     [](const ScratchDir& d) {
       d.write("in.pbm", "P1 16384 16384\n1");
       return Invocation{.args = {"in.pbm"}};
     },
     1, "pnm: file truncated in the pixel data", 64},
    {"jpeg_declaring_16000_squared_in_a_few_bytes",
     [](const ScratchDir& d) {
       d.write("in.jpg", jpegClaiming(d, 16000));
       return Invocation{.args = {"in.jpg"}};
     },
     1, "jpeg: file truncated: 16000x16000 pixels need more than", 64},
    {"gif_of_ten_thousand_frames",
     [](const ScratchDir& d) {
       d.write("in.gif", gifOfFrames(64, 64, 10000));
       return Invocation{.args = {"in.gif"}};
     },
     0, "", 64},
    {"gif_screen_of_2_to_the_28_pixels_around_one_pixel",
     [](const ScratchDir& d) {
       d.write("in.gif", gifOfFrames(16384, 16384, 1));
       return Invocation{.args = {"in.gif"}, .env = {"CURVELLE_MEMORY_LIMIT=128"}};
     },
     1, "more than the limit of 128 MiB", 64},
    {"progressive_jpeg_of_five_thousand_scans",
     [](const ScratchDir& d) {
       d.write("in.jpg", jpegOfScans(d, 5000));
       return Invocation{.args = {"in.jpg"}};
     },
     1, "jpeg: more than 1000 scans", 64},
    {"tiff_cut_in_its_strip",
     [](const ScratchDir& d) {
       const std::string white = deflate(std::string(64 * 64 / 8, '\0'));
       d.write("in.tif", bilevelTiff(64, 64, 1, 8, white, 4096));
       return Invocation{.args = {"in.tif"}};
     },
     1, "tiff: file truncated: strip 0 lies beyond the end of the file", 64},
    {"tiff_declaring_16000_squared_in_a_few_bytes",
     [](const ScratchDir& d) {
       d.write("in.tif", bilevelTiff(16000, 16000, 1, 1, std::string(64, '\0'), 64));
       return Invocation{.args = {"in.tif"}};
     },
     1, "tiff: ", 64},
    {"tiff_deflate_bomb_of_2_to_the_28_pixels",
     [](const ScratchDir& d) {
       const std::string white = deflate(std::string(size_t{1} << 25, '\0'));
       d.write("in.tif",
               bilevelTiff(16384, 16384, 1, 8, white, static_cast<uint32_t>(white.size())));
       return Invocation{.args = {"in.tif"}, .env = {"CURVELLE_MEMORY_LIMIT=128"}};
     },
     1, "more than the limit of 128 MiB", 64},
    {"tiff_of_two_hundred_million_strips",
     [](const ScratchDir& d) {
       d.write("in.tif", bilevelTiff(1, 200000000, 200000000, 1, std::string(1, '\0'), 1, false));
       return Invocation{.args = {"in.tif"}};
     },
     1, "tiff: ", 64},
    {"webp_cut_in_half",
     [](const ScratchDir& d) {
       const std::string whole = webpFrom(d, SIZE_MAX);
       d.write("in.webp", whole.substr(0, whole.size() / 2));
       return Invocation{.args = {"in.webp"}};
     },
     1, "webp: ", 64},
    {"webp_declaring_16000_squared_in_a_few_bytes",
     [](const ScratchDir& d) {
       d.write("in.webp", webpFrom(d, SIZE_MAX, 16000));
       return Invocation{.args = {"in.webp"}, .env = {"CURVELLE_MEMORY_LIMIT=128"}};
     },
     1, "more than the limit of 128 MiB", 64},
    {"tall_rle_bmp_with_a_million_background_dilations",
     [](const ScratchDir& d) {
       // A white pixel at the bottom, the rest skipped (transparent).
       d.write("in.bmp", rleBmp(4, 1u << 16, std::string("\x01\x01\x00\x01", 4)));
       return Invocation{.args = {"-C", "-b", "1000000", "in.bmp"}};
     },
     0, "", 64},
};

// A tall 1-bit image broken part-way down: tracing has begun on its top rows
// while they are decoded, and the decoder's error must still be what is
// reported, with no document.
TEST(BrokenImages, ReportTheDecoderErrorAndWriteNothing) {
  constexpr uint32_t kSide = 2048;
  std::string row(1 + kSide / 8, static_cast<char>(0xaa));
  row[0] = 0;  // filter: none
  std::string raw;
  for (uint32_t y = 0; y < kSide; ++y) raw += row;
  std::string badFilter = raw;
  badFilter[(kSide * 3 / 4) * row.size()] = 9;  // no such filter, three quarters down
  const std::string whole = png(kSide, kSide, 1, 0, "", deflate(raw));
  const struct {
    const char* name;
    std::string file;
    const char* error;
  } cases[] = {
      {"cut in its image data", whole.substr(0, whole.size() / 2), "png: file truncated"},
      {"unknown filter", png(kSide, kSide, 1, 0, "", deflate(badFilter)),
       "png: invalid scanline filter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir;
    dir.write("in.png", c.file);
    const Outcome r = testing::runCurvelle(dir, Invocation{.args = {"-o", "out.svg", "in.png"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string("failed to decode image: ") + c.error), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.svg"));
  }
}

class HostileInputs : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileInputs, EndWithTheDocumentOrAClearErrorWithinBoundedMemory) {
  const Hostile& h = GetParam();
  const ScratchDir dir;
  const Invocation invocation = h.prepare(dir);
  std::thread writer;
  if (invocation.stdinFile == kZeroPipe) {
    ASSERT_EQ(::mkfifo((dir / kZeroPipe).c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);  // the writer stops when the reader is gone
    writer = std::thread([path = dir / kZeroPipe] {
      const int fd = ::open(path.c_str(), O_WRONLY);
      const std::string zeros(1 << 16, '\0');
      while (fd >= 0 && ::write(fd, zeros.data(), zeros.size()) > 0) {
      }
      if (fd >= 0) ::close(fd);
    });
  }
  const Outcome r = testing::runCurvelle(dir, invocation);
  if (writer.joinable()) writer.join();
  EXPECT_EQ(r.status, h.status) << r.err;
  if (*h.error != '\0') {
    EXPECT_NE(r.err.find(h.error), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.err, "");
  }
  EXPECT_LE(r.maxRssKiB, h.rssMiB * 1024 * kRssFactor);
}

INSTANTIATE_TEST_SUITE_P(Command, HostileInputs, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// Allocations that fail although the budget allowed them (the system had less
// than it said) are reported as such, never as a failed or incomplete trace.
TEST(AllocationFailures, AreReportedAsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limits below";
#endif
  const ScratchDir dir;
  dir.write("in.png", comb(2048));
  // Tracing this comb takes about 400 MiB; few malloc arenas keep the
  // program's address space at start small on machines with many processors.
  for (const char* lang : {"LANG=C", "LANG=ja_JP"}) {
    SCOPED_TRACE(lang);
    const Outcome r = testing::runCurvelle(
        dir, {.args = {"in.png"},
              .env = {"CURVELLE_MEMORY_LIMIT=100G", "MALLOC_ARENA_MAX=2", lang},
              .addressSpaceLimit = uint64_t{200} << 20});
    EXPECT_EQ(r.status, 1);
    const std::string want =
        std::string(lang) == "LANG=C" ? "Error: out of memory\n" : "メモリが不足しています\n";
    EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("in.svg"));
  }
}

}  // namespace
}  // namespace curvelle
