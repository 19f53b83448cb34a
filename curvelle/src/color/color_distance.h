// Colour mode: colours of three 8-bit channels and the distance between them.
#pragma once

#include <cstdint>

namespace curvelle {

struct RGB {
  uint8_t R = 0, G = 0, B = 0;
  // 0xRRGGBB
  uint32_t Hex() const { return uint32_t{R} << 16 | uint32_t{G} << 8 | uint32_t{B}; }
  friend bool operator==(const RGB&, const RGB&) = default;
};

inline constexpr RGB kWhite{255, 255, 255};

// Luma-weighted Euclidean distance of two colours, channels 0..255.
double colorDistance(RGB p, RGB q);

// 1000 times the square of colorDistance for channel differences dr, dg, db,
// as a whole number (at most 65,025,000). colorDistance computes its root in
// floating point with a relative error below 1e-15, far less than one part
// in 65 million, so colours whose weighted squares differ are ordered the
// same way by colorDistance; only equal weighted squares need colorDistance
// itself to tell which is nearer.
inline int32_t weightedSquare(int32_t dr, int32_t dg, int32_t db) {
  return 299 * dr * dr + 587 * dg * dg + 114 * db * db;
}

// Colours closer than this to a cluster's key join that cluster.
inline constexpr double kClusterDistance = 15.0;

}  // namespace curvelle
