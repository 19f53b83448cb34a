// The backend registry: output formats under a name.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "geometry.h"
#include "tracelib/path.h"
#include "tracelib/render.h"

namespace tracelib::detail {

using backendStateFunc = std::function<int(const RenderConf&, OutputStream&)>;
using backendRenderFunc =
    std::function<int(const RenderConf&, OutputStream&, const Path*, const imgInfo&)>;

struct backend {
  std::string Name;
  BackendInfo Info;
  backendStateFunc Init;  // may be empty
  backendRenderFunc Render;
  backendStateFunc Term;  // may be empty
};

class BackendRegistry {
 public:
  // A second registration of one name is a programming error: the program
  // stops with "already registered: " and the name.
  void registerBackend(backend b);
  // Null when the name is not registered.
  const backend* find(std::string_view name) const;

 private:
  std::map<std::string, backend, std::less<>> entries_;
};

// The library's registry, holding "svg"; filled on first use, read-only after.
const BackendRegistry& backends();

// Render through the given registry.
Status renderWith(const BackendRegistry& registry, std::string_view name, RenderConf* conf,
                  OutputStream& out, const Path* paths, int width, int height);

// name as a double-quoted string with backslash escapes.
std::string quoteName(std::string_view name);

}  // namespace tracelib::detail
