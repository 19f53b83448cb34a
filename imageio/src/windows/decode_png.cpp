// PNG decoding on Windows. The chunk structure, header, palette and
// transparency are read here (checksums verified); the Windows Imaging
// Component inflates and de-interlaces the image data. Its pixels are turned
// back into the file's raw samples, so pngImageFromRaw gives exactly the forms
// of the other systems' decoder whatever conversion the component applied.
#include <windows.h>
// (windows.h first: the headers below need it.)
#include <objbase.h>
#include <wincodec.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "imageio/decode.h"
#include "png_forms.h"
#include "size_limit.h"

namespace imageio {
namespace {

using tracelib::Error;
using tracelib::Image;
using tracelib::NRGBA8;
using tracelib::Result;

constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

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
    if (bytes.size() - at < 8) return truncated;
    const uint32_t length = be32(&bytes[at]);
    if (length > 0x7fffffffu) return Error("png: invalid chunk length");
    const uint8_t* type = &bytes[at + 4];
    if (bytes.size() - at - 8 < uint64_t{length} + 4) return truncated;
    const uint8_t* data = type + 4;
    const uInt crc = crc32(crc32(0, nullptr, 0), type, length + 4);
    if (crc != be32(data + length)) return Error("png: chunk checksum mismatch");
    const std::string name(reinterpret_cast<const char*>(type), 4);
    at += 12 + size_t{length};

    if (!haveHeader) {
      if (name != "IHDR" || length != 13) return Error("png: missing image header");
      PngHeader& h = info.header;
      h = {be32(data), be32(data + 4), data[8], data[9]};
      if (h.width == 0 || h.height == 0 || h.width > 0x7fffffffu || h.height > 0x7fffffffu) {
        return Error("png: invalid image size");
      }
      if (!validDepth(h.colorType, h.depth)) return Error("png: invalid bit depth for colour type");
      if (data[10] != 0 || data[11] != 0 || data[12] > 1) {
        return Error("png: invalid compression, filter or interlace method");
      }
      haveHeader = true;
      continue;
    }
    const uint8_t colorType = info.header.colorType;
    if (name == "PLTE") {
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
      haveData = true;
    } else if (name == "IEND") {
      break;
    } else if (name == "IHDR") {
      return Error("png: duplicate image header");
    }
  }
  if (info.header.colorType == kPngIndexed && !havePalette) return Error("png: missing palette");
  if (!haveData) return Error("png: missing image data");
  return info;
}

// How a pixel format of the imaging component lays out its channels.
struct WicLayout {
  const GUID* format;
  int bits;                 // per channel
  int channels;             // per pixel
  bool indexed;             // the one channel is a palette index
  std::array<int, 4> rgba;  // channel of R, G, B, A (-1: none); grey reads R
};

const std::array<WicLayout, 16> kLayouts = {{
    {&GUID_WICPixelFormatBlackWhite, 1, 1, false, {0, 0, 0, -1}},
    {&GUID_WICPixelFormat2bppGray, 2, 1, false, {0, 0, 0, -1}},
    {&GUID_WICPixelFormat4bppGray, 4, 1, false, {0, 0, 0, -1}},
    {&GUID_WICPixelFormat8bppGray, 8, 1, false, {0, 0, 0, -1}},
    {&GUID_WICPixelFormat16bppGray, 16, 1, false, {0, 0, 0, -1}},
    {&GUID_WICPixelFormat1bppIndexed, 1, 1, true, {0, 0, 0, -1}},
    {&GUID_WICPixelFormat2bppIndexed, 2, 1, true, {0, 0, 0, -1}},
    {&GUID_WICPixelFormat4bppIndexed, 4, 1, true, {0, 0, 0, -1}},
    {&GUID_WICPixelFormat8bppIndexed, 8, 1, true, {0, 0, 0, -1}},
    {&GUID_WICPixelFormat24bppBGR, 8, 3, false, {2, 1, 0, -1}},
    {&GUID_WICPixelFormat24bppRGB, 8, 3, false, {0, 1, 2, -1}},
    {&GUID_WICPixelFormat32bppBGRA, 8, 4, false, {2, 1, 0, 3}},
    {&GUID_WICPixelFormat32bppRGBA, 8, 4, false, {0, 1, 2, 3}},
    {&GUID_WICPixelFormat48bppRGB, 16, 3, false, {0, 1, 2, -1}},
    {&GUID_WICPixelFormat64bppRGBA, 16, 4, false, {0, 1, 2, 3}},
    {&GUID_WICPixelFormat64bppBGRA, 16, 4, false, {2, 1, 0, 3}},
}};

// Sample i of a row of packed (below 8 bits, high bit first) or whole samples;
// 16-bit samples of the imaging component are little-endian.
unsigned wicSample(const uint8_t* row, uint64_t i, int bits) {
  switch (bits) {
    case 16:
      return unsigned{row[2 * i]} | (unsigned{row[2 * i + 1]} << 8);
    case 8:
      return row[i];
    default: {
      const uint64_t bit = i * static_cast<uint64_t>(bits);
      const int shift = 8 - bits - static_cast<int>(bit % 8);
      return (row[bit / 8] >> shift) & ((1u << bits) - 1);
    }
  }
}

// Stores sample i of a raw PNG row: big-endian, packed high bit first.
void putRawSample(uint8_t* row, uint64_t i, int depth, unsigned v) {
  switch (depth) {
    case 16:
      row[2 * i] = static_cast<uint8_t>(v >> 8);
      row[2 * i + 1] = static_cast<uint8_t>(v);
      break;
    case 8:
      row[i] = static_cast<uint8_t>(v);
      break;
    default: {
      const uint64_t bit = i * static_cast<uint64_t>(depth);
      const int shift = 8 - depth - static_cast<int>(bit % 8);
      row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (v << shift));
    }
  }
}

// A sample of `from` bits as the file's `to` bits. The component widens low
// depths by bit replication and keeps 16 bits whole, so this is exact.
unsigned rescale(unsigned v, int from, int to) {
  if (from == to) return v;
  const unsigned fromMax = (1u << from) - 1, toMax = (1u << to) - 1;
  return (v * toMax + fromMax / 2) / fromMax;
}

template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

Error wicError(const char* step, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
  return Error(std::string("png: ") + step + " failed (" + code + ")");
}

// The frame's pixels in the component's native form.
struct WicPixels {
  const WicLayout* layout = nullptr;
  size_t stride = 0;
  std::vector<uint8_t> bytes;
};

Result<WicPixels> decodeWithWic(std::span<const uint8_t> bytes, const PngHeader& header) {
  // COM for this thread, for the length of this call only.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  struct Uninit {
    bool active;
    ~Uninit() {
      if (active) CoUninitialize();
    }
  } uninit{SUCCEEDED(init)};

  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(factory.out()));
  if (FAILED(hr)) return wicError("imaging component", hr);
  ComPtr<IWICStream> stream;
  hr = factory->CreateStream(stream.out());
  if (SUCCEEDED(hr)) {
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                      static_cast<DWORD>(bytes.size()));
  }
  if (FAILED(hr)) return wicError("reading", hr);
  ComPtr<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.out());
  if (SUCCEEDED(hr)) hr = decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand);
  ComPtr<IWICBitmapFrameDecode> frame;
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.out());
  if (FAILED(hr)) return wicError("decoding", hr);

  UINT w = 0, h = 0;
  WICPixelFormatGUID format{};
  if (FAILED(hr = frame->GetSize(&w, &h)) || FAILED(hr = frame->GetPixelFormat(&format))) {
    return wicError("decoding", hr);
  }
  if (w != header.width || h != header.height) return Error("png: decoded size differs");
  WicPixels out;
  for (const WicLayout& l : kLayouts) {
    if (IsEqualGUID(*l.format, format)) out.layout = &l;
  }
  if (out.layout == nullptr) return Error("png: unsupported pixel form from the system decoder");
  out.stride =
      (uint64_t{w} * static_cast<uint64_t>(out.layout->bits * out.layout->channels) + 7) / 8;
  const uint64_t total = uint64_t{out.stride} * h;
  if (out.stride > 0xffffffffu || total > 0xffffffffu) return Error("png: image too large");
  out.bytes.resize(static_cast<size_t>(total));
  hr = frame->CopyPixels(nullptr, static_cast<UINT>(out.stride), static_cast<UINT>(total),
                         out.bytes.data());
  if (FAILED(hr)) return wicError("decoding", hr);
  return out;
}

// The component's pixels as the file's raw samples.
Result<std::vector<uint8_t>> rawSamples(const WicPixels& px, const PngHeader& header) {
  const WicLayout& l = *px.layout;
  const int depth = header.depth;
  std::array<int, 4> wanted{};  // the layout channels giving the file's samples
  int samples = 1;
  switch (header.colorType) {
    case kPngGray:
    case kPngIndexed:
      wanted = {l.rgba[0]};
      break;
    case kPngGrayAlpha:
      wanted = {l.rgba[0], l.rgba[3]};
      samples = 2;
      break;
    case kPngRgb:
      wanted = {l.rgba[0], l.rgba[1], l.rgba[2]};
      samples = 3;
      break;
    default:
      wanted = l.rgba;
      samples = 4;
      break;
  }
  const bool indexFile = header.colorType == kPngIndexed;
  for (int s = 0; s < samples; ++s) {
    if (wanted[static_cast<size_t>(s)] < 0 || (indexFile && !l.indexed)) {
      return Error("png: unexpected pixel form from the system decoder");
    }
  }
  const size_t rowBytes = static_cast<size_t>(pngRowBytes(header));
  std::vector<uint8_t> raw(rowBytes * header.height, 0);
  for (uint32_t y = 0; y < header.height; ++y) {
    const uint8_t* in = px.bytes.data() + size_t{y} * px.stride;
    uint8_t* out = raw.data() + size_t{y} * rowBytes;
    for (uint32_t x = 0; x < header.width; ++x) {
      for (int s = 0; s < samples; ++s) {
        const uint64_t i = uint64_t{x} * static_cast<uint64_t>(l.channels) +
                           static_cast<uint64_t>(wanted[static_cast<size_t>(s)]);
        unsigned v = wicSample(in, i, l.bits);
        // Indices (also a grey image with a transparent grey, which the
        // component gives as a palette over the grey values) are kept as they are.
        if (!l.indexed) v = rescale(v, l.bits, depth);
        putRawSample(out, uint64_t{x} * static_cast<uint64_t>(samples) + static_cast<uint64_t>(s),
                     depth, v);
      }
    }
  }
  return raw;
}

}  // namespace

Result<Image> decodePng(std::span<const uint8_t> bytes, uint64_t maxPixels,
                        const DecodeGate& gate) {
  Result<ChunkInfo> info = readChunks(bytes);
  if (!info) return info.error();
  const PngHeader& header = info.value().header;
  const uint64_t pixels = uint64_t{header.width} * header.height;
  if (pixels > maxPixels) {
    return imageTooLarge("png", header.width, header.height, maxPixels);
  }
  const uint64_t rawSize = pngRowBytes(header) * header.height;
  if (rawSize / kMaxInflateRatio > bytes.size()) {
    return Error("png: too little image data for " + std::to_string(header.width) + "x" +
                 std::to_string(header.height) + " pixels (file truncated or header corrupt)");
  }
  if (gate) {
    const tracelib::PixelFormat form = pngDecodedForm(header, info.value().colors.hasKey);
    const uint64_t imageSize = uint64_t{header.width} * header.height *
                               static_cast<uint64_t>(tracelib::bytesPerPixel(form));
    if (auto err = gate(DecodeSize{header.width, header.height, form, rawSize + imageSize})) {
      return *err;
    }
  }
  Result<WicPixels> pixelsRead = decodeWithWic(bytes, header);
  if (!pixelsRead) return pixelsRead.error();
  Result<std::vector<uint8_t>> raw = rawSamples(pixelsRead.value(), header);
  if (!raw) return raw.error();
  return pngImageFromRaw(header, info.value().colors, raw.value());
}

// The imaging component hands over whole images only.
struct PngRowDecoder::State {};

PngRowDecoder::PngRowDecoder() = default;
PngRowDecoder::~PngRowDecoder() = default;

Result<bool> PngRowDecoder::open(std::span<const uint8_t>, double, uint64_t, const DecodeGate&,
                                 tracelib::Bitmap&) {
  return false;
}

tracelib::Status PngRowDecoder::decodeRows(tracelib::Bitmap&,
                                           const std::function<void(int64_t)>&) {
  return Error("png: rows cannot be decoded one by one here");
}

Result<std::optional<tracelib::Bitmap>> decodePngBitmap(std::span<const uint8_t>, double,
                                                        uint64_t, const DecodeGate&) {
  return std::optional<tracelib::Bitmap>{};
}

}  // namespace imageio
