#include "png_scanlines.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "tracelib/large_buffers.h"

namespace imageio {
namespace {

constexpr uint64_t kChunkLengthLimit = 0x7fffffff;

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The checksum covers the type and the payload.
bool checksumHolds(std::span<const uint8_t> file, size_t at, size_t length) {
  const uint32_t crc = static_cast<uint32_t>(libdeflate_crc32(0, file.data() + at + 4, length + 4));
  return crc == be32(file.data() + at + 8 + length);
}

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int pa = std::abs(int{b} - int{c});
  const int pb = std::abs(int{a} - int{c});
  const int pc = std::abs(int{a} + int{b} - 2 * int{c});
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

std::optional<PngImageData> findPlainImageData(std::span<const uint8_t> file,
                                               const PngHeader& header) {
  if (file.size() < 8) return std::nullopt;
  PngImageData data;
  size_t at = 8;
  while (at < file.size()) {
    if (file.size() - at < 12) return std::nullopt;
    const uint64_t length = be32(file.data() + at);
    if (length > kChunkLengthLimit || length > file.size() - at - 12) return std::nullopt;
    const std::string_view type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    const size_t size = static_cast<size_t>(length);
    if (type == "IDAT") {
      if (!checksumHolds(file, at, size)) return std::nullopt;
      data.chunks.emplace_back(at + 8, size);
      data.totalBytes += size;
    } else if (type == "IEND") {
      // Only a clean end right after the image data, closing the file.
      if (data.chunks.empty() || size != 0 || at + 12 != file.size() ||
          !checksumHolds(file, at, 0)) {
        return std::nullopt;
      }
      const uint64_t scanlines = (pngRowBytes(header) + 1) * uint64_t{header.height};
      data.workingBytes = scanlines + (data.chunks.size() > 1 ? data.totalBytes : 0);
      return data;
    } else if (!data.chunks.empty()) {
      // Between and after the image-data chunks libspng sees only the
      // critical chunks and tRNS (see ChunkFilter); the others are skipped.
      const bool critical = type[0] >= 'A' && type[0] <= 'Z';
      if (critical || type == "tRNS") return std::nullopt;
    }
    at += size + 12;
  }
  return std::nullopt;  // no IEND
}

std::optional<PngScanlines> PngScanlines::inflate(std::span<const uint8_t> file,
                                                  const PngImageData& data,
                                                  const PngHeader& header) {
  try {
    PngScanlines out;
    out.rowBytes_ = static_cast<size_t>(pngRowBytes(header));
    out.pixelBytes_ =
        static_cast<size_t>(pngRowBytes(PngHeader{1, 1, header.depth, header.colorType}));
    const size_t size = (out.rowBytes_ + 1) * size_t{header.height};
    // Written whole by the inflater: no need to clear it first.
    out.bytes_.reset(new uint8_t[size]);
    tracelib::PrepareLargeBuffer(out.bytes_.get(), size);
    out.zeroRow_.assign(out.rowBytes_, 0);

    std::vector<uint8_t> joined;
    std::span<const uint8_t> stream = file.subspan(data.chunks.front().first, data.totalBytes);
    if (data.chunks.size() > 1) {
      tracelib::ReserveLarge(joined, data.totalBytes);
      for (const auto& [offset, length] : data.chunks) {
        joined.insert(joined.end(), file.begin() + static_cast<ptrdiff_t>(offset),
                      file.begin() + static_cast<ptrdiff_t>(offset + length));
      }
      stream = joined;
    }

    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(
        libdeflate_alloc_decompressor());
    if (!inflater) return std::nullopt;
    size_t consumed = 0;
    // Without an output count the stream must fill the buffer exactly; data
    // after the stream's end is left to libspng's judgement too.
    const libdeflate_result rc = libdeflate_zlib_decompress_ex(
        inflater.get(), stream.data(), stream.size(), out.bytes_.get(), size, &consumed, nullptr);
    if (rc != LIBDEFLATE_SUCCESS || consumed != stream.size()) return std::nullopt;
    for (uint32_t y = 0; y < header.height; ++y) {
      if (out.bytes_[y * (out.rowBytes_ + 1)] > 4) return std::nullopt;
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

const uint8_t* PngScanlines::unfilterRow(uint32_t y) {
  const size_t stride = rowBytes_ + 1;
  uint8_t* row = bytes_.get() + y * stride + 1;
  const uint8_t* prior = y == 0 ? zeroRow_.data() : row - stride;
  const size_t n = rowBytes_;
  const size_t bpp = pixelBytes_;
  const size_t head = std::min(bpp, n);  // bytes with no left neighbour
  switch (row[-1]) {
    case 1:  // Sub
      if (bpp == 1) {
        // The left byte stays in a register instead of going through memory.
        uint8_t left = 0;
        for (size_t i = 0; i < n; ++i) row[i] = left = static_cast<uint8_t>(row[i] + left);
      } else {
        for (size_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      }
      break;
    case 2:  // Up
      for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      break;
    case 3:  // Average
      for (size_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
      for (size_t i = bpp; i < n; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + ((unsigned{row[i - bpp]} + prior[i]) >> 1));
      }
      break;
    case 4:  // Paeth
      for (size_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      if (bpp == 1) {
        uint8_t left = n > 0 ? row[0] : 0;
        for (size_t i = 1; i < n; ++i) {
          // Where the row above is flat the left byte wins outright; in a
          // page of text that is nearly everywhere.
          const uint8_t up = prior[i], upLeft = prior[i - 1];
          row[i] = left =
              static_cast<uint8_t>(row[i] + (up == upLeft ? left : paeth(left, up, upLeft)));
        }
      } else {
        for (size_t i = bpp; i < n; ++i) {
          row[i] = static_cast<uint8_t>(row[i] + paeth(row[i - bpp], prior[i], prior[i - bpp]));
        }
      }
      break;
    default:  // None
      break;
  }
  return row;
}

}  // namespace imageio
