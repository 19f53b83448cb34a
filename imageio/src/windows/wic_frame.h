// The first frame of an image file as the Windows Imaging Component decodes
// it, shared by the decoders that hand their format to the component: COM for
// the calling thread, the file read from memory, the frame's size and native
// pixel form, its pixels and palette, and its metadata.
#pragma once

#include <windows.h>
// (windows.h first: the headers below need it.)
#include <objbase.h>
#include <wincodec.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tracelib/error.h"
#include "tracelib/image.h"

namespace imageio {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  T** out() { return &p_; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }

 private:
  T* p_ = nullptr;
};

// How a pixel form of the component lays out its channels.
struct WicLayout {
  const GUID* format;
  int bits;                 // per channel
  int channels;             // per pixel
  bool indexed;             // the one channel is a palette index
  std::array<int, 4> rgba;  // channel of R, G, B, A (-1: none); grey reads R
  bool cmyk = false;        // channels C, M, Y, K (0: no ink)
};

// The layout of a native form; nullptr for a form we do not read.
const WicLayout* findWicLayout(const WICPixelFormatGUID& format);

// Sample i of a row of packed (below 8 bits, high bit first) or whole samples;
// 16-bit samples of the component are little-endian.
unsigned wicSample(const uint8_t* row, uint64_t i, int bits);

// "<format>: <step> failed (0x...)".
tracelib::Error wicError(std::string_view format, const char* step, HRESULT hr);

// A frame's pixels in the component's native form.
struct WicPixels {
  const WicLayout* layout = nullptr;
  size_t stride = 0;
  std::vector<uint8_t> bytes;
};

class WicFrame {
 public:
  // Errors begin with `format` ("jpeg", "tiff", ...); `name` is the
  // format's name in the error for a system without its decoder ("JPEG").
  WicFrame(std::string_view format, std::string_view name);
  WicFrame(const WicFrame&) = delete;
  WicFrame& operator=(const WicFrame&) = delete;

  // Reads the header of the first frame of `bytes` with the component's
  // decoder for `container`; `bytes` must outlive this object. Allocates
  // nothing for the pixels.
  tracelib::Status open(std::span<const uint8_t> bytes, const GUID& container);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // nullptr when the component gives a form we do not read.
  const WicLayout* layout() const { return layout_; }
  // Bytes the native pixels take (stride times height).
  uint64_t pixelBytes() const;
  // The number of frames (pages) in the file.
  uint32_t frameCount() const { return frames_; }

  tracelib::Result<WicPixels> copyPixels() const;
  // The frame's palette (for indexed forms), alpha as the component gives it.
  tracelib::Result<std::vector<tracelib::NRGBA8>> palette() const;
  // A number of the frame's (or, with ofFile, the file's) metadata at a query
  // path such as L"/imgdesc/Left"; nothing when it is absent or no number.
  std::optional<uint64_t> metadataNumber(const wchar_t* path, bool ofFile = false) const;

 private:
  // COM for this thread while the frame lives: ended after the objects below
  // are released (members are destroyed in reverse order).
  struct ComSession {
    ComSession();
    ~ComSession();
    ComSession(const ComSession&) = delete;
    ComSession& operator=(const ComSession&) = delete;
    bool started = false;
  };

  std::string format_;
  std::string name_;
  ComSession com_;
  ComPtr<IWICImagingFactory> factory_;
  ComPtr<IWICStream> stream_;
  ComPtr<IWICBitmapDecoder> decoder_;
  ComPtr<IWICBitmapFrameDecode> frame_;
  uint32_t width_ = 0, height_ = 0, frames_ = 0;
  const WicLayout* layout_ = nullptr;
};

}  // namespace imageio
