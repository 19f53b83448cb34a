/*
 * Buckets stroke indices in a std::map keyed by width, so groups come out in ascending width and
 * each group keeps input order. A non-finite width counts as 1; a positive finite FixedWidth makes
 * one group.
 */
#include "stroke_groups.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tracelib::detail {

std::vector<StrokeGroup> groupStrokes(std::span<const Stroke> strokes, const StrokeStyle& style) {
  const bool fixed = std::isfinite(style.FixedWidth) && style.FixedWidth > 0;
  std::map<double, std::vector<size_t>> byWidth;
  for (size_t i = 0; i < strokes.size(); ++i) {
    const double measured = std::isfinite(strokes[i].Width) ? strokes[i].Width : 1;
    byWidth[fixed ? style.FixedWidth : std::max(1.0, std::round(measured))].push_back(i);
  }
  std::vector<StrokeGroup> groups;
  for (auto& [width, members] : byWidth) groups.push_back({width, std::move(members)});
  return groups;
}

}  // namespace tracelib::detail
