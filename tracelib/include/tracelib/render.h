// Rendering a trace result through a named backend ("svg"; "pdf" and "dxf"
// once the output formats library has registered them, tracelib/formats.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tracelib/error.h"
#include "tracelib/export.h"
#include "tracelib/parallel.h"
#include "tracelib/path.h"

namespace tracelib {

// A writable byte stream. Write and Close return the system's error text on
// failure so that a truncated document is never reported as success.
class TRACELIB_EXPORT OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual Status Write(std::string_view bytes) = 0;
  // Writes a buffer the caller no longer needs; a stream may take it over
  // instead of copying it.
  virtual Status WriteOwned(std::string&& bytes) { return Write(bytes); }
  virtual Status Flush() { return std::nullopt; }
};

// Appends to a string owned by the caller.
class TRACELIB_EXPORT StringOutput : public OutputStream {
 public:
  explicit StringOutput(std::string& buffer) : buffer_(buffer) {}
  Status Write(std::string_view bytes) override {
    buffer_.append(bytes);
    return std::nullopt;
  }
  Status WriteOwned(std::string&& bytes) override {
    if (!buffer_.empty()) return Write(bytes);
    buffer_ = std::move(bytes);  // a whole document: no second copy of it
    return std::nullopt;
  }

 private:
  std::string& buffer_;
};

// Writes to an open file descriptor (not closed by this object). name, when
// given, is named in error texts.
class TRACELIB_EXPORT FdOutput : public OutputStream {
 public:
  explicit FdOutput(int fd, std::string name = {}) : fd_(fd), name_(std::move(name)) {}
  // Retries interrupted and partial writes; fails with the system's text.
  Status Write(std::string_view bytes) override;

 private:
  int fd_;
  std::string name_;
};

inline constexpr double undefinedDim = 1e30;

struct Dim {
  double X = undefinedDim;
  double D = 0;  // 0: no unit given, the backend's default factor applies
};

struct BackendInfo {
  bool Fixed = false;
  bool Pixel = true;
};

// Options of the "svg" backend beyond the settings below.
struct SvgOptions {
  // Optional: lets the writer format separate elements at once. The document
  // is identical with or without it.
  ParallelFor Parallel;
};

// Options of the "dxf" backend (tracelib/formats.h).
struct DxfOptions {
  // Every curve as a closed polyline within 0.05 output units of it.
  bool Flatten = false;
};

struct RenderConf {
  std::shared_ptr<BackendInfo> Backend = std::make_shared<BackendInfo>();
  bool Debug = false;
  Dim Width_d;
  Dim Height_d;
  double Rx = undefinedDim;
  double Ry = undefinedDim;
  double Sx = undefinedDim;
  double Sy = undefinedDim;
  double Stretch = 1.0;
  Dim Lmar_d;
  Dim Rmar_d;
  Dim Tmar_d;
  Dim Bmar_d;
  double Angle = 0;
  int Paperwidth = 612;
  int Paperheight = 792;
  int Tight = 0;
  double Unit = 10.0;
  bool Compress = false;
  int Pslevel = 2;
  int Color = 0x000000;
  int Fillcolor = 0xffffff;
  double Gamma = 2.2;
  int Longcoding = 0;
  bool Opaque = false;
  int Grouping = 1;
  // Options that only one backend reads.
  SvgOptions Svg;
  DxfOptions Dxf;
};

// One colour layer of a layered document: its paths (may be null) and colour.
struct RenderLayer {
  const Path* Paths = nullptr;
  int Color = 0;
};

TRACELIB_EXPORT RenderConf NewRenderConf();

// conf may be null (defaults are used); when given, its Backend is replaced
// by a copy of the backend's capabilities. paths may be null (no paths).
TRACELIB_EXPORT Status Render(std::string_view backend, RenderConf* conf, OutputStream& out,
                              const Path* paths, int width, int height);

// One page holding every layer in order, each in its own colour (later layers
// drawn over earlier ones); the page geometry is that of the first layer.
// Backends that cannot stack layers in one document (such as "svg") take
// exactly one layer, in the layer's colour.
TRACELIB_EXPORT Status RenderLayers(std::string_view backend, RenderConf* conf, OutputStream& out,
                                    std::span<const RenderLayer> layers, int width, int height);

// The "unsupported backend" error of Render for a name that is not registered.
TRACELIB_EXPORT Status CheckBackend(std::string_view backend);

// Creates or truncates the file (mode 0666 before umask) and renders into it.
TRACELIB_EXPORT Status RenderFile(std::string_view backend, RenderConf* conf,
                                  const std::string& filename, const Path* paths, int width,
                                  int height);

}  // namespace tracelib
