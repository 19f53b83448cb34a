/*
 * Keeps a name-to-backend registry and renders trace results through it. Each entry point looks up
 * the backend, then renderPage fills in default settings, copies the backend's capabilities into
 * the configuration and computes the page geometry. It then runs Init, the drawing step and Term
 * on a stream that keeps the first write failure, and turns std::bad_alloc into an out-of-memory
 * error. Unknown backend names come back in error texts as quoted, escaped strings. RenderFile
 * wraps Render with opening and closing a file descriptor.
 */
#include "backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>
#include <utility>

#include "backend_svg.h"
#include "backend_svg_strokes.h"

namespace tracelib {

namespace detail {

// A duplicate name prints a message to stderr and aborts the process, so each name can be
// registered only once.
void BackendRegistry::registerBackend(backend b) {
  if (entries_.count(b.Name) != 0) {
    std::fprintf(stderr, "already registered: %s\n", b.Name.c_str());
    std::abort();
  }
  // The key is a separate copy of the name because b itself is moved into the entry.
  std::string key = b.Name;
  entries_.emplace(std::move(key), std::move(b));
}

const backend* BackendRegistry::find(std::string_view name) const {
  // Returns nullptr for an unregistered name; the callers turn that into the "unsupported backend"
  // error.
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

BackendRegistry& backendRegistry() {
  // Built once, on the first call; function-local static initialisation is thread-safe. Only "svg"
  // is registered here, with its page and stroke drawers.
  static BackendRegistry registry = [] {
    BackendRegistry r;
    r.registerBackend(
        {"svg", BackendInfo{false, true}, nullptr, page_svg, nullptr, nullptr, page_svg_strokes});
    return r;
  }();
  return registry;
}

const BackendRegistry& backends() { return backendRegistry(); }

namespace {

constexpr char hexDigits[] = "0123456789abcdef";
// Control characters with a one-letter escape, and their letters.
constexpr std::string_view controlChars = "\a\b\f\n\r\t\v";
constexpr std::string_view controlLetters = "abfnrtv";

// Always two lowercase hex digits; for example, byte 0x1f becomes \x1f.
void appendByteEscape(std::string& out, unsigned char b) {
  out += "\\x";
  out += hexDigits[b >> 4];
  out += hexDigits[b & 15];
}

// Length of the valid UTF-8 sequence at s[i] and its code point, or 0.
size_t decodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  // For example, 0xc3 0xa9 gives len 2 and cp = (0x03 << 6) | 0x29 = 0xe9. Lead bytes 0x80-0xc1
  // and 0xf5-0xff return 0.
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len = 0;  // sequence length by lead byte; overlong leads are excluded
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    len = 2;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    len = 3;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    len = 4;
  } else {
    return 0;
  }
  constexpr char32_t leadMask[] = {0, 0, 0x1f, 0x0f, 0x07};
  constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  cp = b0 & leadMask[len];
  // A sequence cut off by the end of the string is rejected before any of its continuation bytes
  // are read.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3f);
  }
  // Rejects overlong forms (0xe0 0x80 0x80 decodes to 0, below 0x800), values above U+10FFFF and
  // UTF-16 surrogates.
  if (cp < smallest[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

// Invisible or line-breaking code points beyond ASCII are escaped too.
bool isInvisible(char32_t cp) {
  // C1 controls, soft hyphen, line and paragraph separators, and the byte-order mark.
  return (cp >= 0x80 && cp <= 0x9f) || cp == 0xad || cp == 0x2028 || cp == 0x2029 || cp == 0xfeff;
}

std::string systemText(int err) { return std::generic_category().message(err); }

// Forwards to the caller's stream and keeps its first failure, so that the
// backends (which report nothing) cannot lose it.
class CheckedOutput : public OutputStream {
 public:
  explicit CheckedOutput(OutputStream& inner) : inner_(inner) {}
  Status Write(std::string_view bytes) override {
    // After the first failure the inner stream is not written again, and every later call returns
    // that same status.
    if (failure_) return failure_;
    failure_ = inner_.Write(bytes);
    return failure_;
  }
  Status WriteOwned(std::string&& bytes) override {
    if (failure_) return failure_;
    failure_ = inner_.WriteOwned(std::move(bytes));
    return failure_;
  }
  Status Flush() override {
    // Flush runs only if nothing has failed yet, so its result never hides an earlier write error.
    if (!failure_) failure_ = inner_.Flush();
    return failure_;
  }

 private:
  OutputStream& inner_;
  Status failure_;
};

}  // namespace

std::string quoteName(std::string_view name) {
  std::string out = "\"";
  for (size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x80) {
      const size_t control = controlChars.find(static_cast<char>(b));
      if (b == '"' || b == '\\') {
        out += '\\';
        out += static_cast<char>(b);
      } else if (control != std::string_view::npos) {
        out += '\\';
        out += controlLetters[control];
      } else if (b < 0x20 || b == 0x7f) {
        appendByteEscape(out, b);
      } else {
        out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t len = decodeUtf8(name, i, cp);
    if (len == 0) {
      appendByteEscape(out, b);
      ++i;
    } else if (isInvisible(cp)) {
      out += "\\u";
      // Four hex digits are enough because every code point isInvisible accepts is at most 0xffff.
      for (int shift = 12; shift >= 0; shift -= 4) out += hexDigits[(cp >> shift) & 15];
      i += len;
    } else {
      out.append(name.substr(i, len));
      i += len;
    }
  }
  out += '"';
  return out;
}

namespace {

Status unsupportedBackend(std::string_view name) {
  return Error(Errc::UnsupportedBackend, "unsupported backend: " + quoteName(name));
}

// What every page shares: settings, the backend's capabilities, the page
// geometry (measured on geometryPaths) and Init/Term around draw, on a stream
// that keeps its first failure.
template <class Draw>
Status renderPage(const backend& b, RenderConf* conf, OutputStream& out, const Path* geometryPaths,
                  int width, int height, Draw draw) {
  try {
    RenderConf defaults;
    // With no conf, a local default is used and discarded afterwards. Otherwise the caller's conf
    // is modified, because its Backend is replaced below.
    if (conf == nullptr) {
      defaults = NewRenderConf();
      conf = &defaults;
    }
    // A fresh copy is made, so changes the caller makes through conf->Backend cannot reach the
    // registry entry.
    conf->Backend = std::make_shared<BackendInfo>(b.Info);
    imgInfo info;
    info.Pixwidth = width;
    info.Pixheight = height;
    // The geometry is computed before Init runs and comes only from geometryPaths, which may be
    // null.
    calc_dimensions(*conf, info, geometryPaths);

    CheckedOutput checked(out);
    if (b.Init) b.Init(*conf, checked);
    draw(*conf, checked, info);
    if (b.Term) b.Term(*conf, checked);
    // The result is the first failure of any write or of the final flush, or no error.
    return checked.Flush();
  } catch (const std::bad_alloc&) {
    return OutOfMemoryError();
  }
}

}  // namespace

Status renderWith(const BackendRegistry& registry, std::string_view name, RenderConf* conf,
                  OutputStream& out, const Path* paths, int width, int height) {
  const backend* b = registry.find(name);
  if (b == nullptr) return unsupportedBackend(name);
  return renderPage(*b, conf, out, paths, width, height,
                    [&](const RenderConf& c, OutputStream& o, const imgInfo& info) {
                      b->Render(c, o, paths, info);
                    });
}

Status renderLayersWith(const BackendRegistry& registry, std::string_view name, RenderConf* conf,
                        OutputStream& out, std::span<const RenderLayer> layers, int width,
                        int height) {
  const backend* b = registry.find(name);
  if (b == nullptr) return unsupportedBackend(name);
  // With no layers, the geometry is measured on no paths.
  const Path* first = layers.empty() ? nullptr : layers.front().Paths;
  // Backends with a layer drawer take any number of layers; all others accept exactly one.
  if (b->Layers) {
    return renderPage(*b, conf, out, first, width, height,
                      [&](const RenderConf& c, OutputStream& o, const imgInfo& info) {
                        b->Layers(c, o, layers, info);
                      });
  }
  if (layers.size() != 1) {
    return Error(Errc::UnsupportedBackend,
                 "backend draws one layer per document: " + quoteName(name));
  }
  return renderPage(*b, conf, out, first, width, height,
                    [&](const RenderConf& c, OutputStream& o, const imgInfo& info) {
                      // A copy is made, so the layer's colour never changes the caller's
                      // configuration.
                      RenderConf colored = c;
                      colored.Color = layers.front().Color;
                      b->Render(colored, o, first, info);
                    });
}

Status renderStrokesWith(const BackendRegistry& registry, std::string_view name, RenderConf* conf,
                         OutputStream& out, std::span<const Stroke> strokes,
                         const StrokeStyle& style, int width, int height) {
  const backend* b = registry.find(name);
  if (b == nullptr) return unsupportedBackend(name);
  if (!b->Strokes) {
    return Error(Errc::UnsupportedBackend, "backend draws no strokes: " + quoteName(name));
  }
  // Stroke pages measure their geometry with no paths.
  return renderPage(*b, conf, out, nullptr, width, height,
                    [&](const RenderConf& c, OutputStream& o, const imgInfo& info) {
                      b->Strokes(c, o, strokes, style, info);
                    });
}

}  // namespace detail

namespace {
// Close-on-exec where it exists; binary mode where text mode exists (Windows).
#if defined(O_BINARY)
constexpr int kOpenFlags = O_BINARY | O_NOINHERIT;
#else
constexpr int kOpenFlags = O_CLOEXEC;
#endif
}  // namespace

RenderConf NewRenderConf() { return RenderConf{}; }

Status Render(std::string_view backend, RenderConf* conf, OutputStream& out, const Path* paths,
              int width, int height) {
  return detail::renderWith(detail::backends(), backend, conf, out, paths, width, height);
}

Status RenderLayers(std::string_view backend, RenderConf* conf, OutputStream& out,
                    std::span<const RenderLayer> layers, int width, int height) {
  return detail::renderLayersWith(detail::backends(), backend, conf, out, layers, width, height);
}

Status RenderStrokes(std::string_view backend, RenderConf* conf, OutputStream& out,
                     std::span<const Stroke> strokes, const StrokeStyle& style, int width,
                     int height) {
  return detail::renderStrokesWith(detail::backends(), backend, conf, out, strokes, style, width,
                                   height);
}

Status CheckBackend(std::string_view backend) {
  if (detail::backends().find(backend) != nullptr) return std::nullopt;
  return detail::unsupportedBackend(backend);
}

Status RenderFile(std::string_view backend, RenderConf* conf, const std::string& filename,
                  const Path* paths, int width, int height) {
  // The mode 0666 is reduced by the process umask. O_TRUNC discards any earlier contents before
  // rendering starts.
  const int fd = ::open(filename.c_str(), O_RDWR | O_CREAT | O_TRUNC | kOpenFlags, 0666);
  if (fd < 0) {
    return Error(Errc::InputOutput, "open " + filename + ": " + detail::systemText(errno));
  }
  FdOutput file(fd, filename);
  Status err = Render(backend, conf, file, paths, width, height);
  // A close failure is reported only when rendering succeeded, so the first error wins. EINTR from
  // close is not treated as a failure, and close is not retried.
  if (::close(fd) != 0 && errno != EINTR && !err) {
    err = Error(Errc::InputOutput, "close " + filename + ": " + detail::systemText(errno));
  }
  return err;
}

}  // namespace tracelib
