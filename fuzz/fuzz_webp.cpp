// Fuzzes the WebP decoder directly, header checks included.
#include <cstddef>
#include <cstdint>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  curvelle::fuzz::fuzzWebp({data, size});
  return 0;
}
