/*
 * Implements WicFrame on top of the Imaging Component. open builds a factory, a memory stream, a
 * decoder and the first frame, then records the frame's size, the frame count and the layout of
 * its native pixel form. copyPixels, palette and metadataNumber then read from those objects.
 * kLayouts maps each native form that is read to its bits, its channels and its channel order.
 */
#include "wic_frame.h"

#include <cstdio>

namespace imageio {

using tracelib::Error;
using tracelib::NRGBA8;
using tracelib::Result;

namespace {

// Each row gives bits per channel, channels per pixel, whether the form is indexed, and where R,
// G, B and A sit. The BGR forms put red at channel 2, and the CMYK rows set the cmyk flag.
const std::array<WicLayout, 18> kLayouts = {{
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
    {&GUID_WICPixelFormat32bppCMYK, 8, 4, false, {0, 1, 2, -1}, true},
    {&GUID_WICPixelFormat64bppCMYK, 16, 4, false, {0, 1, 2, -1}, true},
}};

}  // namespace

// A linear search through the table; it returns nullptr for any form not listed.
const WicLayout* findWicLayout(const WICPixelFormatGUID& format) {
  for (const WicLayout& l : kLayouts) {
    if (IsEqualGUID(*l.format, format)) return &l;
  }
  return nullptr;
}

// For packed samples the first sample takes the high bits. With 2-bit samples and i = 5, bit is 10
// and shift is 8 - 2 - 2 = 4, so the result is (row[1] >> 4) & 3.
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

Error wicError(std::string_view format, const char* step, HRESULT hr) {
  char code[16];
  // The HRESULT is written as 8 hex digits after "0x"; with the terminator that is 11 bytes,
  // within the 16 given.
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
  return Error(std::string(format) + ": " + step + " failed (" + code + ")");
}

// Only a successful call, including S_FALSE for an already-initialised thread, is matched by
// CoUninitialize. A thread already in another apartment model fails here and is left alone.
WicFrame::ComSession::ComSession()
    : started(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}

WicFrame::ComSession::~ComSession() {
  if (started) CoUninitialize();
}

WicFrame::WicFrame(std::string_view format, std::string_view name)
    : format_(format), name_(name) {}

tracelib::Status WicFrame::open(std::span<const uint8_t> bytes, const GUID& container) {
  // InitializeFromMemory takes a 32-bit size.
  if (bytes.size() > 0xffffffffu) return Error(format_ + ": file too large");
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(factory_.out()));
  if (FAILED(hr)) return wicError(format_, "imaging component", hr);
  hr = factory_->CreateStream(stream_.out());
  if (SUCCEEDED(hr)) {
    hr = stream_->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                       static_cast<DWORD>(bytes.size()));
  }
  if (FAILED(hr)) return wicError(format_, "reading", hr);
  hr = factory_->CreateDecoder(container, nullptr, decoder_.out());
  // A missing codec gets its own message naming the format, rather than the bare code.
  if (hr == WINCODEC_ERR_COMPONENTNOTFOUND) {
    return Error(format_ + ": no " + name_ + " decoder is installed on this system");
  }
  // Each later step runs only if every earlier one succeeded, so the first failure is reported as
  // one "decoding" error. Metadata is read only when it is asked for.
  if (SUCCEEDED(hr)) hr = decoder_->Initialize(stream_.get(), WICDecodeMetadataCacheOnDemand);
  UINT frames = 0;
  if (SUCCEEDED(hr)) hr = decoder_->GetFrameCount(&frames);
  // A file with no frames gets its own message rather than a GetFrame failure.
  if (SUCCEEDED(hr) && frames == 0) return Error(format_ + ": no image in the file");
  if (SUCCEEDED(hr)) hr = decoder_->GetFrame(0, frame_.out());
  UINT w = 0, h = 0;
  WICPixelFormatGUID form{};
  if (SUCCEEDED(hr)) hr = frame_->GetSize(&w, &h);
  if (SUCCEEDED(hr)) hr = frame_->GetPixelFormat(&form);
  if (FAILED(hr)) return wicError(format_, "decoding", hr);
  if (w == 0 || h == 0) {
    return Error(format_ + ": invalid dimensions " + std::to_string(w) + "x" + std::to_string(h));
  }
  width_ = w;
  height_ = h;
  frames_ = frames;
  // An unknown form still opens successfully; copyPixels refuses it later, and decodeGif checks
  // layout() for this.
  layout_ = findWicLayout(form);
  return {};
}

uint64_t WicFrame::pixelBytes() const {
  if (layout_ == nullptr) return 0;
  // Each row is rounded up to whole bytes. At 1 bit and width 10 that is (10 + 7) / 8 = 2 bytes;
  // for 24-bit RGB at width 10 it is 30 bytes.
  const uint64_t stride =
      (uint64_t{width_} * static_cast<uint64_t>(layout_->bits * layout_->channels) + 7) / 8;
  return stride * height_;
}

Result<WicPixels> WicFrame::copyPixels() const {
  if (layout_ == nullptr) return Error(format_ + ": unsupported pixel form from the system decoder");
  WicPixels out;
  out.layout = layout_;
  // height_ is non-zero once open has succeeded.
  out.stride = static_cast<size_t>(pixelBytes() / height_);
  const uint64_t total = pixelBytes();
  // CopyPixels takes 32-bit sizes.
  if (total > 0xffffffffu) return Error(format_ + ": image too large");
  out.bytes.resize(static_cast<size_t>(total));
  const HRESULT hr = frame_->CopyPixels(nullptr, static_cast<UINT>(out.stride),
                                        static_cast<UINT>(total), out.bytes.data());
  if (FAILED(hr)) return wicError(format_, "decoding", hr);
  return out;
}

Result<std::vector<NRGBA8>> WicFrame::palette() const {
  ComPtr<IWICPalette> pal;
  HRESULT hr = factory_->CreatePalette(pal.out());
  if (SUCCEEDED(hr)) hr = frame_->CopyPalette(pal.get());
  UINT count = 0;
  if (SUCCEEDED(hr)) hr = pal->GetColorCount(&count);
  if (FAILED(hr)) return wicError(format_, "reading the palette", hr);
  // An indexed form holds at most 256 colours, and an empty palette is refused.
  if (count == 0 || count > 256) return Error(format_ + ": invalid palette");
  std::vector<WICColor> argb(count);
  hr = pal->GetColors(count, argb.data(), &count);
  if (FAILED(hr)) return wicError(format_, "reading the palette", hr);
  std::vector<NRGBA8> colours;
  for (UINT i = 0; i < count; ++i) {
    const WICColor c = argb[i];
    // WICColor is ARGB, with alpha in the top byte, then red, green and blue; these are reordered
    // into R, G, B, A.
    colours.push_back({static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                       static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 24)});
  }
  return colours;
}

std::optional<uint64_t> WicFrame::metadataNumber(const wchar_t* path, bool ofFile) const {
  ComPtr<IWICMetadataQueryReader> reader;
  // File-level metadata, such as a GIF's logical screen, comes from the decoder, and the rest
  // comes from the frame.
  const HRESULT hr = ofFile ? decoder_->GetMetadataQueryReader(reader.out())
                            : frame_->GetMetadataQueryReader(reader.out());
  if (FAILED(hr) || reader.get() == nullptr) return std::nullopt;
  PROPVARIANT value;
  PropVariantInit(&value);
  if (FAILED(reader->GetMetadataByName(path, &value))) return std::nullopt;
  std::optional<uint64_t> number;
  // Only unsigned integers and booleans give a number; signed, string or other types give nothing.
  switch (value.vt) {
    case VT_UI1:
      number = value.bVal;
      break;
    case VT_UI2:
      number = value.uiVal;
      break;
    case VT_UI4:
      number = value.ulVal;
      break;
    case VT_UI8:
      number = value.uhVal.QuadPart;
      break;
    case VT_BOOL:
      // VARIANT_TRUE is -1, so any value other than VARIANT_FALSE is read as 1.
      number = value.boolVal != VARIANT_FALSE ? 1 : 0;
      break;
    default:
      break;
  }
  // Frees anything the reader allocated inside the PROPVARIANT.
  PropVariantClear(&value);
  return number;
}

}  // namespace imageio
