// Fuzzes the BMP decoder directly, header checks included.
#include <cstddef>
#include <cstdint>

#include "check_image.h"
#include "decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto img = curvelle::decodeBmp({data, size}, curvelle::fuzz::kMaxFuzzPixels);
  if (img.ok()) curvelle::fuzz::checkImage(img.value());
  return 0;
}
