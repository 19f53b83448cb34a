// Placeholder until colour mode lands.
#include "color_layers.h"

namespace curvelle {

tracelib::Status processColor(const tracelib::Image& /*image*/, const std::string& /*outputPath*/,
                              const tracelib::Config& /*config*/, const std::string& /*inputName*/,
                              const Options& /*options*/) {
  return tracelib::Error("colour mode is not available yet");
}

}  // namespace curvelle
