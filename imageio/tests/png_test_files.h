// Hand-made PNG files for what convert does not write: a PNG from chunks,
// its image data in stored (uncompressed) deflate blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imageio::decode_testing {

inline uint32_t crc32(const std::vector<uint8_t>& data, size_t from) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = from; i < data.size(); ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

inline void putBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

inline void addChunk(std::vector<uint8_t>& png, const char* type,
                     const std::vector<uint8_t>& data) {
  putBe32(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  putBe32(png, crc32(png, start));
}

inline std::vector<uint8_t> zlibStored(const std::vector<uint8_t>& raw) {
  const auto n = static_cast<uint16_t>(raw.size());
  // Byte by byte: gcc's bounds warning misfires on inserting ranges here.
  std::vector<uint8_t> z;
  z.reserve(raw.size() + 11);
  for (uint8_t v : {0x78, 0x01, 0x01}) z.push_back(v);
  const unsigned ones = ~unsigned{n} & 0xffffu;
  for (unsigned v : {unsigned{n}, unsigned{n} >> 8, ones, ones >> 8}) {
    z.push_back(static_cast<uint8_t>(v));
  }
  for (uint8_t v : raw) z.push_back(v);
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  putBe32(z, (b << 16) | a);
  return z;
}

struct Chunk {
  const char* type;
  std::vector<uint8_t> data;
};

// The signature, IHDR of a non-interlaced image, then the chunks as given.
inline std::vector<uint8_t> pngOfChunks(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType,
                                        const std::vector<Chunk>& chunks) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  putBe32(ihdr, w);
  putBe32(ihdr, h);
  ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, 0});
  addChunk(png, "IHDR", ihdr);
  for (const Chunk& c : chunks) addChunk(png, c.type, c.data);
  return png;
}

// rows: the filtered scanlines (each starting with its filter byte).
inline std::vector<uint8_t> makePng(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType,
                                    const std::vector<Chunk>& before,
                                    const std::vector<uint8_t>& rows) {
  std::vector<Chunk> chunks = before;
  chunks.push_back({"IDAT", zlibStored(rows)});
  chunks.push_back({"IEND", {}});
  return pngOfChunks(w, h, depth, colourType, chunks);
}

}  // namespace imageio::decode_testing
