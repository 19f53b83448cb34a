// The PDF writer: the "pdf" backend, one PDF 1.4 page in points.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "geometry.h"
#include "tracelib/centerline.h"
#include "tracelib/path.h"
#include "tracelib/render.h"

namespace tracelib::detail {

// Writes one complete document with every layer filled in its colour, later
// layers over earlier ones; always returns 0 (the caller checks the stream).
int page_pdf(const RenderConf& conf, OutputStream& out, std::span<const RenderLayer> layers,
             const imgInfo& info);

// Writes one complete document of stroked, unfilled paths in the settings'
// colour with round caps and joins; always returns 0.
int page_pdf_strokes(const RenderConf& conf, OutputStream& out, std::span<const Stroke> strokes,
                     const StrokeStyle& style, const imgInfo& info);

// The page's drawing operators (uncompressed), in path coordinates under a
// "cm" that maps them onto the page.
std::string pdfContent(const RenderConf& conf, std::span<const RenderLayer> layers,
                       const imgInfo& info);

// The whole one-page document around the page's drawing operators.
std::string pdfDocument(std::string_view content, const imgInfo& info);

// zlib's deflate of data, as a /FlateDecode stream holds it.
std::string flate(std::string_view data);

}  // namespace tracelib::detail
