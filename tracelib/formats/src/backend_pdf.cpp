#include "backend_pdf.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "backend_svg.h"
#include "page_frame.h"
#include "stroke_groups.h"

namespace tracelib::detail {

namespace {

// Path coordinates are pixel units; a thousandth is far below what shows.
constexpr int coordDecimals = 3;

void appendPoint(std::string& out, DPoint p) {
  appendNumber(out, p.X, coordDecimals);
  out += ' ';
  appendNumber(out, p.Y, coordDecimals);
  out += ' ';
}

// One closed subpath: moveto the end of the last segment, then the segments.
void appendCurve(std::string& out, const Curve& curve) {
  const int64_t n = curve.N;
  if (n <= 0) return;  // only a failed trace leaves a path without a curve
  appendPoint(out, curve.C[n - 1][2]);
  out += "m\n";
  for (int64_t i = 0; i < n; ++i) {
    const auto& c = curve.C[i];
    if (curve.Tag[i] == CurveTo) {
      appendPoint(out, c[0]);
      appendPoint(out, c[1]);
      appendPoint(out, c[2]);
      out += "c\n";
    } else if (curve.Tag[i] == Corner) {
      appendPoint(out, c[1]);
      out += "l\n";
      appendPoint(out, c[2]);
      out += "l\n";
    }
  }
  out += "h\n";
}

// Fill and stroke colour, 0xRRGGBB.
void appendColor(std::string& out, int color) {
  std::string rgb;
  for (const int shift : {16, 8, 0}) {
    appendNumber(rgb, ((color >> shift) & 0xff) / 255.0, 4);
    rgb += ' ';
  }
  out += rgb + "rg " + rgb + "RG\n";
}

void appendLayer(std::string& out, const RenderConf& conf, const RenderLayer& layer) {
  appendColor(out, layer.Color);
  // Fill and stroke with the non-zero rule: an outline and its holes form one
  // path and the holes wind the other way, so they stay unpainted, as in the
  // SVG document. Outlines inside holes are paths of their own.
  forEachOutline(layer.Paths, [&](const Path& p) {
    appendCurve(out, p.Curve);
    if (conf.Opaque) {
      out += "B\n";
      if (p.Childlist == nullptr) return;
      appendColor(out, conf.Fillcolor);
      for (const Path* h = p.Childlist; h != nullptr; h = h->Sibling) {
        appendCurve(out, h->Curve);
        out += "B\n";
      }
      appendColor(out, layer.Color);
      return;
    }
    for (const Path* h = p.Childlist; h != nullptr; h = h->Sibling) appendCurve(out, h->Curve);
    out += "B\n";
  });
}

}  // namespace

std::string flate(std::string_view data) {
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::bad_alloc();
  std::string out;
  std::array<unsigned char, 1 << 16> chunk{};
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    // uInt may be 32 bits: hand over the input in pieces.
    if (z.avail_in == 0 && !data.empty()) {
      const size_t take = std::min<size_t>(data.size(), 1u << 30);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      z.avail_in = static_cast<uInt>(take);
      data.remove_prefix(take);
    }
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    status = deflate(&z, data.empty() ? Z_FINISH : Z_NO_FLUSH);
    if (status == Z_STREAM_ERROR) {
      deflateEnd(&z);
      throw std::bad_alloc();
    }
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
  }
  deflateEnd(&z);
  return out;
}

namespace {

// "q" and the "cm" that maps path coordinates onto the page.
std::string pageContentStart(const imgInfo& info) {
  const PageFrame f = pageFrame(info);
  std::string out = "q\n";
  for (const double v : {f.A, f.B, f.C, f.D, f.E, f.F}) {
    appendNumber(out, v, 6);
    out += ' ';
  }
  out += "cm\n";
  return out;
}

}  // namespace

std::string pdfContent(const RenderConf& conf, std::span<const RenderLayer> layers,
                       const imgInfo& info) {
  std::string out = pageContentStart(info);
  // Round joins and half a path unit, the SVG document's stroke.
  out += "1 j 0.5 w\n";
  for (const RenderLayer& layer : layers) appendLayer(out, conf, layer);
  out += "Q\n";
  return out;
}

int page_pdf_strokes(const RenderConf& conf, OutputStream& out, std::span<const Stroke> strokes,
                     const StrokeStyle& style, const imgInfo& info) {
  std::string content = pageContentStart(info);
  // Round caps and joins, as in the SVG document.
  content += "1 J 1 j\n";
  appendColor(content, conf.Color);
  for (const StrokeGroup& group : groupStrokes(strokes, style)) {
    appendNumber(content, group.Width, 4);
    content += " w\n";
    for (const size_t i : group.Strokes) {
      const Stroke& s = strokes[i];
      appendPoint(content, s.Start);
      content += "m\n";
      // A dot: a round cap draws a line of no length as a disc.
      if (s.Segments.empty()) {
        appendPoint(content, s.Start);
        content += "l\n";
      }
      for (const StrokeSegment& seg : s.Segments) {
        appendPoint(content, seg.C1);
        appendPoint(content, seg.C2);
        appendPoint(content, seg.End);
        content += "c\n";
      }
      content += s.Closed ? "h S\n" : "S\n";
    }
  }
  content += "Q\n";
  (void)out.WriteOwned(pdfDocument(content, info));
  return 0;  // the caller's stream reports failures to Render
}

int page_pdf(const RenderConf& conf, OutputStream& out, std::span<const RenderLayer> layers,
             const imgInfo& info) {
  (void)out.WriteOwned(pdfDocument(pdfContent(conf, layers, info), info));
  return 0;  // the caller's stream reports failures to Render
}

std::string pdfDocument(std::string_view content, const imgInfo& info) {
  const std::string stream = flate(content);

  std::string doc = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";  // binary marker for transfer programs
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(doc.size());
    doc += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
  appendNumber(page, pageWidth(info), 4);
  page += ' ';
  appendNumber(page, pageHeight(info), 4);
  page += "] /Resources << >> /Contents 4 0 R >>";
  object(page);
  object("<< /Length " + std::to_string(stream.size()) + " /Filter /FlateDecode >>\nstream\n" +
         stream + "\nendstream");
  object("<< /Producer (curvelle " + std::string(versionText) + ") >>");

  const size_t xref = doc.size();
  doc += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n";
  doc += "0000000000 65535 f \n";  // every entry is exactly 20 bytes
  for (const size_t at : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    doc += entry;
  }
  doc += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return doc;
}

}  // namespace tracelib::detail
