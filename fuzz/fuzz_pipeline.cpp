// Fuzzes the single-image pipeline: decode, threshold at the default black
// level, trace outlines and centre lines and render their SVG documents into
// memory.
#include <cstddef>
#include <cstdint>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  curvelle::fuzz::fuzzPipeline({data, size});
  return 0;
}
