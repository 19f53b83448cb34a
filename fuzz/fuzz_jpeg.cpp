// Fuzzes the JPEG decoder directly, header checks and EXIF orientation included.
#include <cstddef>
#include <cstdint>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  curvelle::fuzz::fuzzJpeg({data, size});
  return 0;
}
