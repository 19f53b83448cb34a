/*
 * Writes a centre-line stroke document: the shared SVG head with unfilled, round-capped styling,
 * then one group per stroke width from groupStrokes, each stroke its own path element. Each group
 * gets a fresh svgContext writing into the same string, and each element starts with openElement
 * so its absolute move and first curve letter come out as in any other document.
 */
#include "backend_svg_strokes.h"

#include <string>
#include <utility>

#include "backend_svg.h"
#include "stroke_groups.h"

namespace tracelib::detail {

int page_svg_strokes(const RenderConf& conf, OutputStream& out, std::span<const Stroke> strokes,
                     const StrokeStyle& style, const imgInfo& info) {
  std::string doc;
  appendSvgHead(doc, conf, info);
  doc += "fill=\"none\" stroke=\"#";
  appendHex6(doc, conf.Color);
  doc += "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
  for (const StrokeGroup& group : groupStrokes(strokes, style)) {
    doc += "<g stroke-width=\"";
    // Widths are in the same units as coordinates, which svgContext multiplies by Unit.
    appendFixed(doc, group.Width * conf.Unit, 2);
    doc += "\">\n";
    svgContext ctx(conf, doc);
    for (const size_t i : group.Strokes) {
      const Stroke& s = strokes[i];
      // Resets the column and the last command, so the first curve after the move carries its own
      // 'c'.
      ctx.openElement("<path d=\"");
      ctx.svg_moveto(s.Start);
      // A dot: round caps draw a line of no length as a disc.
      if (s.Segments.empty()) ctx.svg_lineto(s.Start);
      for (const StrokeSegment& seg : s.Segments) ctx.svg_curveto(seg.C1, seg.C2, seg.End);
      if (s.Closed) ctx.shiptoken("z");
      ctx.closeElement();
    }
    doc += "</g>\n";
  }
  doc += "</g>\n";
  doc += "</svg>\n";
  (void)out.WriteOwned(std::move(doc));  // the caller's stream reports failures to Render
  return 0;
}

}  // namespace tracelib::detail
