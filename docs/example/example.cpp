// Traces a binary PBM image (P4) into an SVG document on standard output.
#include <tracelib/render.h>
#include <tracelib/trace.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::string magic;
  int64_t w = 0, h = 0;
  in >> magic >> w >> h;
  in.get();  // the one white-space character before the pixels
  if (!in || magic != "P4") return std::fprintf(stderr, "%s: not a binary PBM\n", argv[1]), 1;

  tracelib::Result<tracelib::Bitmap> bitmap = tracelib::NewBitmap(w, h);
  if (!bitmap) return std::fprintf(stderr, "%s\n", bitmap.error().text().c_str()), 1;
  std::string row(static_cast<size_t>((w + 7) / 8), '\0');
  for (int64_t y = h - 1; y >= 0 && in.read(row.data(), std::streamsize(row.size())); --y) {
    for (int64_t x = 0; x < w; ++x) {  // PBM: top row first, a set bit is black
      bitmap.value().Put(x, y, (row[size_t(x / 8)] >> (7 - x % 8)) & 1);
    }
  }

  const tracelib::TraceResult traced = tracelib::Trace(bitmap.value(), nullptr);
  tracelib::FdOutput out(1, "standard output");
  tracelib::Status err = traced.Err;
  if (!err) err = tracelib::Render("svg", nullptr, out, traced.Paths.first(), int(w), int(h));
  if (err) {
    std::fprintf(stderr, "%s (%s)\n", err->text().c_str(), tracelib::ErrcName(err->code()));
    return err->code() == tracelib::Errc::OutOfMemory ? 3 : 1;
  }
}
