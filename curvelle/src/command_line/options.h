// The command's option values, written once by parsing and read-only afterwards.
#pragma once

#include <cstdint>
#include <string>

namespace curvelle {

struct Options {
  std::string output;          // -o; empty: automatic naming; "-": standard output
  int64_t turdsize = 2;        // -t
  int64_t turnpolicy = 4;      // -z
  double alphamax = 1.0;       // -a
  bool noOpticurve = false;    // -n
  double opttolerance = 0.2;   // -O
  double blacklevel = 0.5;     // -k
  int64_t upscale = 1;         // -u; 1..8
  bool color = false;          // -C
  bool forceBlack = false;     // -K
  int64_t bgDilation = -1;     // -b
  bool license = false;        // -l
  std::string format;          // -f; empty: by the -o extension, else "svg"
  bool flatten = false;        // -F; DXF curves as polylines
  bool centerline = false;     // -c; single strokes along the middle of lines
  double strokeWidth = 0;      // --stroke-width; 0: each stroke's measured width
};

}  // namespace curvelle
