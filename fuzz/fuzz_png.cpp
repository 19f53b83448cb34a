// Fuzzes format dispatch and the PNG decoder.
#include <cstddef>
#include <cstdint>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  curvelle::fuzz::fuzzPng({data, size});
  return 0;
}
