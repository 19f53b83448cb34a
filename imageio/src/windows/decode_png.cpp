// PNG decoding on Windows. The chunk structure, header, palette and
// transparency are read here (checksums verified); the Windows Imaging
// Component inflates and de-interlaces the image data. Its pixels are turned
// back into the file's raw samples, so pngImageFromRaw gives exactly the forms
// of the other systems' decoder whatever conversion the component applied.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "imageio/decode.h"
#include "png_forms.h"
#include "size_limit.h"
#include "wic_image.h"

namespace imageio {
namespace {

using tracelib::Error;
using tracelib::Image;
using tracelib::NRGBA8;
using tracelib::Result;

// The eight bytes every PNG file begins with; readChunks compares them before it reads any chunk.
constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// PNG stores every multi-byte number big-endian, most significant byte first.
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The bit depths PNG allows for each colour type; an unknown colour type gives false, as does RGB
// at depth 4.
bool validDepth(uint8_t colorType, uint8_t depth) {
  switch (colorType) {
    case kPngGray:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPngIndexed:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case kPngRgb:
    case kPngGrayAlpha:
    case kPngRgba:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// What the chunk walk hands to decodePng: the header fields, and the palette or colour key that
// pngImageFromRaw applies.
struct ChunkInfo {
  PngHeader header;
  PngColors colors;
};

// Walks every chunk up to IEND, checking lengths, checksums and the order and
// content of the chunks the forms depend on.
Result<ChunkInfo> readChunks(std::span<const uint8_t> bytes) {
  const Error truncated("png: file truncated");
  if (bytes.size() < kSignature.size() ||
      !std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) {
    return Error("png: not a PNG file");
  }
  ChunkInfo info;
  bool haveHeader = false, havePalette = false, haveData = false, haveTrns = false;
  size_t at = kSignature.size();
  while (true) {
    // The chunk at `at` was already bounded by a previous check, so `at` never passes the end and
    // this subtraction cannot wrap; 8 bytes are the length and type fields.
    if (bytes.size() - at < 8) return truncated;
    const uint32_t length = be32(&bytes[at]);
    // PNG caps chunk lengths at 2^31 - 1.
    if (length > 0x7fffffffu) return Error("png: invalid chunk length");
    const uint8_t* type = &bytes[at + 4];
    // Done in 64 bits so that length + 4 cannot wrap: the payload and its 4-byte checksum must
    // follow the 8 bytes already counted.
    if (bytes.size() - at - 8 < uint64_t{length} + 4) return truncated;
    const uint8_t* data = type + 4;
    // The checksum covers the type and the payload (length + 4 bytes) but not the length field;
    // crc32(0, nullptr, 0) yields zlib's starting value.
    const uInt crc = crc32(crc32(0, nullptr, 0), type, length + 4);
    if (crc != be32(data + length)) return Error("png: chunk checksum mismatch");
    const std::string name(reinterpret_cast<const char*>(type), 4);
    // Length, type, payload and checksum: for IHDR this is 12 + 13 = 25 bytes.
    at += 12 + size_t{length};

    // The first chunk must be IHDR, with its fixed 13-byte payload.
    if (!haveHeader) {
      if (name != "IHDR" || length != 13) return Error("png: missing image header");
      PngHeader& h = info.header;
      // Width, height, bit depth and colour type; payload bytes 10 to 12 are the compression,
      // filter and interlace methods, which are checked below.
      h = {be32(data), be32(data + 4), data[8], data[9]};
      if (h.width == 0 || h.height == 0 || h.width > 0x7fffffffu || h.height > 0x7fffffffu) {
        return Error("png: invalid image size");
      }
      if (!validDepth(h.colorType, h.depth)) return Error("png: invalid bit depth for colour type");
      // Only method 0 exists for compression and for filtering; interlacing is 0 (none) or 1.
      if (data[10] != 0 || data[11] != 0 || data[12] > 1) {
        return Error("png: invalid compression, filter or interlace method");
      }
      haveHeader = true;
      // Skips the checks below, so this first IHDR is never taken for a duplicate.
      continue;
    }
    const uint8_t colorType = info.header.colorType;
    if (name == "PLTE") {
      // One palette only, before the image data, with 1 to 256 entries of three bytes each: 768
      // bytes is 256 entries.
      if (havePalette || haveData || length % 3 != 0 || length == 0 || length > 768) {
        return Error("png: invalid palette");
      }
      havePalette = true;
      for (uint32_t i = 0; i < length; i += 3) {
        info.colors.palette.push_back(NRGBA8{data[i], data[i + 1], data[i + 2], 255});
      }
    } else if (name == "tRNS") {
      if (haveTrns || haveData) return Error("png: invalid transparency");
      haveTrns = true;
      if (colorType == kPngIndexed) {
        // One alpha byte per palette entry, for no more entries than the palette has; entries past
        // `length` keep alpha 255, and the palette must come first.
        if (!havePalette || length > info.colors.palette.size()) {
          return Error("png: invalid transparency");
        }
        for (uint32_t i = 0; i < length; ++i) info.colors.palette[i].A = data[i];
      } else if (colorType == kPngGray && length == 2) {
        info.colors.hasKey = true;
        info.colors.keyGray = be16(data);
      } else if (colorType == kPngRgb && length == 6) {
        info.colors.hasKey = true;
        info.colors.keyRed = be16(data);
        info.colors.keyGreen = be16(data + 2);
        info.colors.keyBlue = be16(data + 4);
      } else {
        return Error("png: invalid transparency");
      }
    } else if (name == "IDAT") {
      // The image data itself is left to the component; only its presence is noted.
      haveData = true;
    } else if (name == "IEND") {
      // Bytes after IEND are never looked at. Chunks with any other name are passed over once
      // their checksum holds.
      break;
    } else if (name == "IHDR") {
      return Error("png: duplicate image header");
    }
  }
  // A palette is required for indexed images, but only optional for the other colour types.
  if (info.header.colorType == kPngIndexed && !havePalette) return Error("png: missing palette");
  if (!haveData) return Error("png: missing image data");
  return info;
}

}  // namespace

Result<Image> decodePng(std::span<const uint8_t> bytes, uint64_t maxPixels,
                        const DecodeGate& gate) {
  // The chunks are walked first, so the size limit and the gate are applied before the component
  // sees the file.
  Result<ChunkInfo> info = readChunks(bytes);
  if (!info) return info.error();
  const PngHeader& header = info.value().header;
  // Both sides are below 2^31, so their product fits in 64 bits.
  const uint64_t pixels = uint64_t{header.width} * header.height;
  if (pixels > maxPixels) {
    return imageTooLarge("png", header.width, header.height, maxPixels);
  }
  const uint64_t rawSize = pngRowBytes(header) * header.height;
  // Compressed data expands at most kMaxInflateRatio times, so a file shorter than rawSize /
  // kMaxInflateRatio cannot hold the declared image. It is refused before anything large is
  // allocated.
  if (rawSize / kMaxInflateRatio > bytes.size()) {
    return Error("png: too little image data for " + std::to_string(header.width) + "x" +
                 std::to_string(header.height) + " pixels (file truncated or header corrupt)");
  }
  if (gate) {
    const tracelib::PixelFormat form = pngDecodedForm(header, info.value().colors.hasKey);
    const uint64_t imageSize = uint64_t{header.width} * header.height *
                               static_cast<uint64_t>(tracelib::bytesPerPixel(form));
    // The estimate is the raw samples plus the finished image, which are both held at once while
    // pngImageFromRaw runs.
    if (auto err = gate(DecodeSize{header.width, header.height, form, rawSize + imageSize})) {
      return *err;
    }
  }
  WicFrame frame("png", "PNG");
  if (auto err = frame.open(bytes, GUID_ContainerFormatPng)) return *err;
  // The component must agree with the IHDR that was checked here, or the raw samples would not
  // match the header.
  if (frame.width() != header.width || frame.height() != header.height) {
    return Error("png: decoded size differs");
  }
  Result<WicPixels> pixelsRead = frame.copyPixels();
  if (!pixelsRead) return pixelsRead.error();
  // Undoes whatever conversion the component applied, leaving the samples as the file stores them.
  Result<std::vector<uint8_t>> raw = rawSamples(pixelsRead.value(), header, "png");
  if (!raw) return raw.error();
  return pngImageFromRaw(header, info.value().colors, raw.value());
}

// The imaging component hands over whole images only.
struct PngRowDecoder::State {};

// Defaulted here, after State is defined.
PngRowDecoder::PngRowDecoder() = default;
PngRowDecoder::~PngRowDecoder() = default;

// Always false, without reading the file: this system never decodes rows one by one.
Result<bool> PngRowDecoder::open(std::span<const uint8_t>, double, uint64_t, const DecodeGate&,
                                 tracelib::Bitmap&) {
  return false;
}

// Always an error, whatever the arguments.
tracelib::Status PngRowDecoder::decodeRows(tracelib::Bitmap&, const std::function<void(int64_t)>&,
                                           const std::function<void(uint64_t)>&) {
  return Error("png: rows cannot be decoded one by one here");
}

// Always an empty optional, with no bitmap made, whatever the input.
Result<std::optional<tracelib::Bitmap>> decodePngBitmap(std::span<const uint8_t>, double,
                                                        uint64_t, const DecodeGate&) {
  return std::optional<tracelib::Bitmap>{};
}

}  // namespace imageio
