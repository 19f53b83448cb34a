// The SVG writer: the render operation of the "svg" backend.
#pragma once

#include <string>
#include <string_view>

#include "companion.h"
#include "geometry.h"
#include "tracelib/path.h"
#include "tracelib/render.h"
#include "tracelib/version.h"

namespace tracelib::detail {

inline constexpr std::string_view versionText = "v" TRACELIB_VERSION_STRING;

// Writes one complete document; always returns 0 (the caller checks the stream).
int page_svg(const RenderConf& conf, OutputStream& out, const Path* plist, const imgInfo& info);

// The document up to the attributes of the group that holds the drawing,
// whose opening tag and transform it writes.
void appendSvgHead(std::string& doc, const RenderConf& conf, const imgInfo& info);

// printf "%.<precision>f" in the C locale, appended to out.
void appendFixed(std::string& out, double v, int precision);
// printf "%06x".
TRACELIB_COMPANION void appendHex6(std::string& out, int v);

// The writer's state for one document.
class svgContext {
 public:
  svgContext(const RenderConf& conf, std::string& writer) : conf_(conf), writer_(writer) {}

  void shiptoken(std::string_view token);
  // The formatted text of "<letter>%.2f %.2f ..." split at its spaces.
  void ship(char letter, std::initializer_list<double> values);

  void svg_moveto(DPoint p);
  void svg_rmoveto(DPoint p);
  void svg_lineto(DPoint p);
  void svg_curveto(DPoint p1, DPoint p2, DPoint p3);
  void svg_path(const Curve& curve, bool absolute);
  void svg_jaggy_path(const Point* pt, int64_t n, bool absolute);

  // Starts a path element whose data follows its opening text directly.
  void openElement(std::string_view openingText);
  void closeElement();
  // A path's curve, or its raw boundary in debug mode.
  void writePath(const Path& p, bool absolute);

  void write_paths_transparent(const Path* tree);
  void write_paths_opaque(const Path* tree);
  // Writes the paths of tree in document order through this context,
  // formatting separate elements on the settings' executor when there is one:
  // then what the writer held and each formatted piece go to `out` in order as
  // soon as they are ready, and the writer is left empty.
  void write_paths(const Path* tree, OutputStream& out);
  // The text before (pre) or after a path's subtree, in the document's mode.
  void writeEvent(const Path& p, bool pre);

  std::string& writer() { return writer_; }

 private:
  DPoint scaled(DPoint p) const { return {conf_.Unit * p.X, conf_.Unit * p.Y}; }
  // What goes before a token of len characters: nothing at a line's start
  // (0), else a space, or a line break where the token would pass the
  // column limit; the column then counts the token.
  char separatorBefore(int64_t len);

  const RenderConf& conf_;
  std::string& writer_;
  DPoint current_{0, 0};  // exact, never rounded
  char lastCommand_ = 0;
  int64_t column_ = 0;
  bool atLineStart_ = true;
};

}  // namespace tracelib::detail
