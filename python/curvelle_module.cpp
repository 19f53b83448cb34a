// The Python module `curvelle`: trace NumPy arrays or image files into paths
// and write them as SVG, PDF or DXF documents.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "imageio/black_level.h"
#include "imageio/decode.h"
#include "platform/files.h"
#include "tracelib/bitmap.h"
#include "tracelib/error.h"
#include "tracelib/formats.h"
#include "tracelib/image.h"
#include "tracelib/render.h"
#include "tracelib/trace.h"
#include "tracelib/version.h"

namespace py = pybind11;

namespace {

// curvelle.Error, whose `code` is a curvelle.Errc.
PyObject* errorType = nullptr;

// Turns a library error into a Python curvelle.Error. The class is called with the message, the
// Errc is set as its code attribute, and the result is made the pending Python error. Throwing
// error_already_set then lets pybind11 hand that exception to Python unchanged. errorType must
// already be set by the module init.
[[noreturn]] void raise(const tracelib::Error& error) {
  py::object exception = py::reinterpret_borrow<py::object>(errorType)(error.text());
  exception.attr("code") = py::cast(error.code());
  PyErr_SetObject(errorType, exception.ptr());
  throw py::error_already_set();
}

// Every argument check in the module fails through here, with code INVALID_ARGUMENT.
[[noreturn]] void invalid(const std::string& text) {
  raise(tracelib::Error(tracelib::Errc::InvalidArgument, text));
}

// An image as curvelle's image input would decode it; like curvelle, a file
// past 1 GiB is refused instead of being read whole.
tracelib::Image decodeFile(const std::string& filename) {
  // 1 << 30 bytes, that is 1 GiB.
  constexpr uint64_t kInputLimit = uint64_t{1} << 30;
  tracelib::Result<platform::InputFile> in = platform::InputFile::open(filename);
  if (!in) raise(tracelib::Error(tracelib::Errc::InputOutput, in.error().text()));
  std::string bytes;
  // bytes receives at most kInputLimit bytes. The Result fails on a read error, and its value is
  // false when the file holds more than the limit, which is refused below instead of decoding a
  // truncated file.
  tracelib::Result<bool> complete = platform::readUpTo(in.value(), filename, bytes, kInputLimit);
  if (!complete) raise(tracelib::Error(tracelib::Errc::InputOutput, complete.error().text()));
  if (!complete.value()) {
    raise(tracelib::Error(tracelib::Errc::InvalidArgument,
                          filename + ": the file is larger than the input limit of 1 GiB"));
  }
  // Decoding runs with the GIL released so other Python threads can proceed. It only reads the
  // local byte string, and no Python object is touched until the lambda has returned.
  tracelib::Result<tracelib::Image> image = [&] {
    py::gil_scoped_release unlocked;
    return imageio::decodeImage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          bytes.size()));
  }();
  if (!image) raise(image.error());
  return std::move(image).value();
}

// A 2-D array, row 0 at the top, as an image: booleans as black (True) and
// white, bytes as grey levels.
tracelib::Image imageOfArray(const py::array& array) {
  if (array.ndim() != 2) invalid("the array must have two dimensions");
  // Only bool and uint8 arrays are accepted. Any other dtype is refused here, even one that
  // forcecast could convert.
  const bool isBool = array.dtype().is(py::dtype::of<bool>());
  if (!isBool && !array.dtype().is(py::dtype::of<uint8_t>())) {
    invalid("the array must hold bool or uint8 values");
  }
  // ensure yields a C-contiguous uint8 array, converting a strided or sliced input, so the loop
  // can read it flat in row-major order. Bools become 0 and 1.
  const auto rows = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>::ensure(array);
  const int64_t h = array.shape(0);
  const int64_t w = array.shape(1);
  // The loop reads from[i] for every index of Pix, so it relies on Pix holding w*h entries in the
  // array's row order.
  tracelib::Image image = tracelib::Image::make(tracelib::PixelFormat::Gray, {0, 0, w, h});
  const uint8_t* from = rows.data();
  for (size_t i = 0; i < image.Pix.size(); ++i) {
    // True (1) becomes 0, which is black, and False becomes 255, which is white. For example,
    // [[True, False]] gives the pixels 0, 255. Byte values pass through unchanged.
    image.Pix[i] = isBool ? (from[i] != 0 ? 0 : 255) : from[i];
  }
  return image;
}

// Starts from the library defaults and overrides each tracing parameter from the Python call. Only
// turdsize and turnpolicy are range-checked here; the doubles go through as given.
tracelib::Config configOf(int64_t turdsize, int64_t turnpolicy, double alphamax, bool opticurve,
                          double opttolerance) {
  if (turdsize < 0) invalid("turdsize must not be negative");
  // For example, a turnpolicy of 7 or -1 raises INVALID_ARGUMENT.
  if (turnpolicy < 0 || turnpolicy > 6) invalid("turnpolicy must be 0 to 6");
  tracelib::Config config = tracelib::DefaultConfig();
  config.TurdSize = turdsize;
  config.TurnPolicy = turnpolicy;
  config.AlphaMax = alphamax;
  config.OptiCurve = opticurve;
  config.OptTolerance = opttolerance;
  config.Lean = true;
  return config;
}

// Each path as a dict: "sign" ('+' bounds black, '-' a hole), "area",
// "tags" (1 curve, 2 corner per segment), "points" (segments x 3 x 2: for a
// curve two controls and the end, for a corner the corner and the end;
// segment 0 starts at the last segment's end; y upward, origin at the lower
// left) and "children" (indices of the paths directly inside, in order). The
// list holds every tree in turn, each path before the paths inside it.
py::list pathsToPython(const tracelib::PathList& paths) {
  // Follows Sibling links from p into a vector in link order. A null p gives an empty vector.
  auto chain = [](const tracelib::Path* p) {
    std::vector<const tracelib::Path*> list;
    for (; p != nullptr; p = p->Sibling) list.push_back(p);
    return list;
  };
  std::vector<const tracelib::Path*> order;
  // Preorder walk with an explicit stack. The top chain is pushed reversed so its first path pops
  // first, and each popped path's children are pushed reversed too. A path is therefore followed
  // by its whole subtree before its next sibling. For roots A and B where A has child a, the order
  // is A, a, B.
  std::vector<const tracelib::Path*> pending = chain(paths.first());
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    const tracelib::Path* p = pending.back();
    pending.pop_back();
    order.push_back(p);
    const std::vector<const tracelib::Path*> inside = chain(p->Childlist);
    pending.insert(pending.end(), inside.rbegin(), inside.rend());
  }
  // Maps each path to its position in order, used to fill every children list.
  std::unordered_map<const tracelib::Path*, size_t> indexOf;
  for (size_t i = 0; i < order.size(); ++i) indexOf[order[i]] = i;
  py::list out;
  for (const tracelib::Path* p : order) {
    // Curve.N is the segment count. tags gets n entries and points n x 3 x 2, filled element by
    // element from Curve.Tag and Curve.C.
    const auto n = static_cast<py::ssize_t>(p->Curve.N);
    py::array_t<int8_t> tags(n);
    py::array_t<double> points({n, py::ssize_t{3}, py::ssize_t{2}});
    auto t = tags.mutable_unchecked<1>();
    auto c = points.mutable_unchecked<3>();
    for (py::ssize_t i = 0; i < n; ++i) {
      t(i) = static_cast<int8_t>(p->Curve.Tag[static_cast<size_t>(i)]);
      for (py::ssize_t k = 0; k < 3; ++k) {
        c(i, k, 0) = p->Curve.C[static_cast<size_t>(i)][static_cast<size_t>(k)].X;
        c(i, k, 1) = p->Curve.C[static_cast<size_t>(i)][static_cast<size_t>(k)].Y;
      }
    }
    py::list children;
    for (const tracelib::Path* h = p->Childlist; h != nullptr; h = h->Sibling) {
      // Preorder places every child after its parent, so each child index is greater than its
      // parent's. pathsFromPython requires exactly this.
      children.append(indexOf[h]);
    }
    py::dict d;
    // Sign holds a character; the dict stores it as a one-letter string.
    d["sign"] = std::string(1, static_cast<char>(p->Sign));
    d["area"] = p->Area;
    d["tags"] = tags;
    d["points"] = points;
    d["children"] = children;
    out.append(d);
  }
  return out;
}

// The paths of pathsToPython back as a path list, links and all: the paths
// that are nobody's children form the top chain, in list order.
tracelib::PathList pathsFromPython(const py::list& list) {
  // First pass: makes one Path per dict in list order. It checks shapes, sign and tags, copies the
  // curve into the path's private curve, and chains the paths through Next. Tree links wait for
  // the second pass, when every index can be resolved to a path.
  tracelib::PathList paths;
  std::vector<tracelib::Path*> made;
  for (const py::handle item : list) {
    const py::dict d = py::reinterpret_borrow<py::dict>(item);
    // ensure gives a null array when a value cannot be converted. The check below catches that
    // case along with wrong shapes.
    const auto tags = py::array_t<int, py::array::c_style | py::array::forcecast>::ensure(d["tags"]);
    const auto points =
        py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(d["points"]);
    if (!tags || !points || tags.ndim() != 1 || points.ndim() != 3 ||
        points.shape(0) != tags.shape(0) || points.shape(1) != 3 || points.shape(2) != 2) {
      invalid("a path needs tags (n) and points (n x 3 x 2)");
    }
    tracelib::Path& p = paths.add();
    const std::string sign = py::cast<std::string>(d["sign"]);
    if (sign != "+" && sign != "-") invalid("a path's sign is '+' or '-'");
    p.Sign = sign[0];
    p.Area = py::cast<int64_t>(d["area"]);
    // The input points are stored in p.Priv->Curve. Fcurve points at that curve, and p.Curve is
    // set from its N, Tag and C.
    tracelib::privCurve& curve = p.Priv->Curve;
    curve.N = tags.shape(0);
    curve.Tag.assign(tags.data(), tags.data() + tags.shape(0));
    for (int tag : curve.Tag) {
      if (tag != tracelib::CurveTo && tag != tracelib::Corner) invalid("a tag is 1 or 2");
    }
    curve.C.resize(static_cast<size_t>(curve.N));
    for (size_t i = 0; i < curve.C.size(); ++i) {
      for (size_t k = 0; k < 3; ++k) curve.C[i][k] = {points.at(i, k, 0), points.at(i, k, 1)};
    }
    p.Priv->Fcurve = &curve;
    p.Curve = {curve.N, curve.Tag, curve.C};
    // Next chains every path in list order, separately from the tree links.
    if (!made.empty()) made.back()->Next = &p;
    made.push_back(&p);
  }
  // Second pass. placed marks each path already claimed as a child. A child index must be later
  // than its parent's and not yet claimed, which rules out cycles and second parents. For example,
  // with three paths, children [2] on path 0 and then [2] on path 1 fails on the second claim.
  std::vector<bool> placed(made.size(), false);
  for (size_t i = 0; i < made.size(); ++i) {
    const py::dict d = py::reinterpret_borrow<py::dict>(list[i]);
    tracelib::Path* last = nullptr;
    for (const py::handle child : py::reinterpret_borrow<py::list>(d["children"])) {
      const auto j = py::cast<int64_t>(child);
      if (j <= static_cast<int64_t>(i) || j >= static_cast<int64_t>(made.size()) ||
          placed[static_cast<size_t>(j)]) {
        invalid("children must name later paths, each once");
      }
      placed[static_cast<size_t>(j)] = true;
      tracelib::Path* c = made[static_cast<size_t>(j)];
      (last == nullptr ? made[i]->Childlist : last->Sibling) = c;
      last = c;
    }
  }
  // Unclaimed paths become the top chain, linked through Sibling in list order. Index 0 can never
  // be claimed, since a child must be later than its parent, so made.front() always heads this
  // chain.
  tracelib::Path* lastRoot = nullptr;
  for (size_t i = 0; i < made.size(); ++i) {
    if (placed[i]) continue;
    if (lastRoot != nullptr) lastRoot->Sibling = made[i];
    lastRoot = made[i];
  }
  if (!made.empty()) paths.setFirst(made.front());
  return paths;
}

// Shared by to_svg, to_pdf and to_dxf. It rebuilds the path tree from the Python list, renders it
// with the named backend into a string without the GIL, then raises any backend error or returns
// the document as bytes.
py::bytes render(const char* backend, const py::list& list, int width, int height) {
  if (width < 0 || height < 0) invalid("width and height must not be negative");
  // Rebuilt while the GIL is still held, since pathsFromPython reads Python objects.
  const tracelib::PathList paths = pathsFromPython(list);
  std::string document;
  tracelib::Status err;
  {
    py::gil_scoped_release unlocked;
    tracelib::StringOutput out(document);
    // Render receives only the first top-level path and reaches the rest through the Sibling and
    // Childlist links.
    err = tracelib::Render(backend, nullptr, out, paths.first(), width, height);
  }
  if (err) raise(*err);
  return py::bytes(document);
}

}  // namespace

// Sets the version and registers the PDF and DXF backends before any render call can need them. It
// then exposes Errc and creates the exception type that raise() instantiates.
PYBIND11_MODULE(curvelle, m) {
  m.doc() = "Trace bitmaps into Bezier curves and write them as SVG, PDF or DXF.";
  m.attr("__version__") = TRACELIB_VERSION_STRING;
  tracelib::RegisterFormatBackends();

  py::enum_<tracelib::Errc>(m, "Errc")
      .value("OTHER", tracelib::Errc::Other)
      .value("OUT_OF_MEMORY", tracelib::Errc::OutOfMemory)
      .value("TRACING_FAILED", tracelib::Errc::TracingFailed)
      .value("TRACING_INCOMPLETE", tracelib::Errc::TracingIncomplete)
      .value("UNSUPPORTED_BACKEND", tracelib::Errc::UnsupportedBackend)
      .value("UNSUPPORTED_FORMAT", tracelib::Errc::UnsupportedFormat)
      .value("INVALID_ARGUMENT", tracelib::Errc::InvalidArgument)
      .value("INPUT_OUTPUT", tracelib::Errc::InputOutput);
  // curvelle.Error derives from RuntimeError, so an except RuntimeError clause also catches it.
  // errorType keeps the reference PyErr_NewException returns, and the module attribute takes one
  // of its own.
  errorType = PyErr_NewException("curvelle.Error", PyExc_RuntimeError, nullptr);
  m.attr("Error") = py::reinterpret_borrow<py::object>(errorType);

  m.def(
      "trace",
      [](const py::object& source, int64_t turdsize, int64_t turnpolicy, double alphamax,
         bool opticurve, double opttolerance, double blacklevel) {
        // Arguments are checked and the image is loaded while the GIL is held. A str names a file
        // to decode; anything else is converted to an array.
        const tracelib::Config config =
            configOf(turdsize, turnpolicy, alphamax, opticurve, opttolerance);
        const tracelib::Image image = py::isinstance<py::str>(source)
                                          ? decodeFile(py::cast<std::string>(source))
                                          : imageOfArray(py::array::ensure(source));
        // A placeholder error lets bitmap be declared outside the unlocked block; the block always
        // overwrites it.
        tracelib::Result<tracelib::Bitmap> bitmap = tracelib::Error("");
        tracelib::TraceResult traced;
        {
          py::gil_scoped_release unlocked;
          bitmap = tracelib::BitmapFromImage(image, imageio::blackLevelTest(blacklevel));
          if (bitmap) traced = tracelib::Trace(bitmap.value(), &config);
        }
        // Errors are raised only once the GIL is back, since raise() builds Python objects. A
        // failed bitmap skips tracing, so traced is then left default.
        if (!bitmap) raise(bitmap.error());
        // Any trace error raises, TRACING_INCOMPLETE included, so partial paths are never returned
        // to Python.
        if (traced.Err) raise(*traced.Err);
        return pathsToPython(traced.Paths);
      },
      py::arg("image"), py::kw_only(), py::arg("turdsize") = 2, py::arg("turnpolicy") = 4,
      py::arg("alphamax") = 1.0, py::arg("opticurve") = true, py::arg("opttolerance") = 0.2,
      py::arg("blacklevel") = 0.5,
      "Traces a 2-D NumPy array (bool: True is black; uint8: grey levels under the black "
      "level), row 0 at the top, or an image file; returns the paths.");
  // Each writer passes its backend name to render; width and height go through unchanged.
  m.def(
      "to_svg", [](const py::list& paths, int w, int h) { return render("svg", paths, w, h); },
      py::arg("paths"), py::arg("width"), py::arg("height"), "The paths as an SVG document.");
  m.def(
      "to_pdf", [](const py::list& paths, int w, int h) { return render("pdf", paths, w, h); },
      py::arg("paths"), py::arg("width"), py::arg("height"), "The paths as a PDF document.");
  m.def(
      "to_dxf", [](const py::list& paths, int w, int h) { return render("dxf", paths, w, h); },
      py::arg("paths"), py::arg("width"), py::arg("height"), "The paths as a DXF drawing.");
}
