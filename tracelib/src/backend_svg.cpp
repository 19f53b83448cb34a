#include "backend_svg.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace tracelib::detail {

namespace {

constexpr int64_t maxColumn = 75;

// Room for any double in "%f" (309 integer digits, sign, point, decimals).
constexpr size_t numberRoom = 400;

size_t formatFixedExact(char* buf, double v, int precision) {
  const auto r = std::to_chars(buf, buf + numberRoom, v, std::chars_format::fixed, precision);
  return r.ec == std::errc{} ? static_cast<size_t>(r.ptr - buf) : 0;
}

// "%.2f" of moderate values in integer arithmetic. s = |v| * 100 is off the
// exact product by at most 2^-15 below 2^38, so unless s lies within 1e-4 of
// a half the nearest integer is the correctly rounded result; ties and
// anything else take the exact path.
size_t formatFixed(char* buf, double v, int precision) {
  // Negative zero is written as zero: the sign of a zero says nothing about
  // the drawing and would only follow the order of the arithmetic.
  if (v == 0) v = 0;
  const double s = std::fabs(v) * 100;
  if (precision != 2 || !(s < 0x1p38)) return formatFixedExact(buf, v, precision);
  const double up = s + 0.5;  // exact: s is a multiple of 2^-14 here
  const double whole = std::floor(up);
  if (up - whole < 1e-4 || up - whole > 1 - 1e-4) return formatFixedExact(buf, v, precision);
  const auto n = static_cast<uint64_t>(whole);
  char* at = buf;
  if (std::signbit(v)) *at++ = '-';
  at = std::to_chars(at, buf + numberRoom, n / 100).ptr;
  *at++ = '.';
  *at++ = static_cast<char>('0' + n / 10 % 10);
  *at++ = static_cast<char>('0' + n % 10);
  return static_cast<size_t>(at - buf);
}

// Visits a sibling chain and, below every path, the chains inside its
// children, in document order: pre(p), then the chains inside each child of
// p, then post(p). An explicit stack, since nesting depth follows the input.
template <class Pre, class Post>
void walkTree(const Path* root, Pre pre, Post post) {
  struct Frame {
    const Path* p;
    const Path* nextChild;
  };
  std::vector<Frame> stack;
  const Path* next = root;
  for (;;) {
    if (next != nullptr) {
      pre(*next);
      stack.push_back({next, next->Childlist});
      next = nullptr;
      continue;
    }
    if (stack.empty()) break;
    Frame& f = stack.back();
    if (f.nextChild != nullptr) {
      next = f.nextChild->Childlist;
      f.nextChild = f.nextChild->Sibling;
      continue;
    }
    const Path* done = f.p;
    stack.pop_back();
    post(*done);
    next = done->Sibling;
  }
}

}  // namespace

void appendFixed(std::string& out, double v, int precision) {
  char buf[numberRoom];
  out.append(buf, formatFixed(buf, v, precision));
}

void appendHex6(std::string& out, int v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(v), 16);
  const size_t len = static_cast<size_t>(r.ptr - buf);
  if (len < 6) out.append(6 - len, '0');
  out.append(buf, len);
}

char svgContext::separatorBefore(int64_t len) {
  char separator = 0;
  if (!atLineStart_) {
    if (column_ + len + 1 > maxColumn) {
      separator = '\n';
      column_ = 0;
    } else {
      separator = ' ';
      column_ += 1;
    }
  }
  column_ += len;
  atLineStart_ = false;
  return separator;
}

void svgContext::shiptoken(std::string_view token) {
  if (const char separator = separatorBefore(static_cast<int64_t>(token.size()))) {
    writer_ += separator;
  }
  writer_ += token;
}

void svgContext::ship(char letter, std::initializer_list<double> values) {
  // The tokens with the separators shiptoken would put between them, made
  // in place and appended a curve's worth at a time: this is the bulk of a
  // document.
  constexpr size_t valuesPerAppend = 6;
  char buf[valuesPerAppend * (numberRoom + 2)];
  size_t at = 0;
  size_t held = 0;
  bool first = true;
  for (const double v : values) {
    if (held == valuesPerAppend) {
      writer_.append(buf, at);
      at = 0;
      held = 0;
    }
    ++held;
    const size_t start = atLineStart_ ? at : at + 1;  // room for a separator
    size_t end = start;
    if (first && letter != 0) buf[end++] = letter;
    first = false;
    end += formatFixed(buf + end, v, 2);
    if (const char separator = separatorBefore(static_cast<int64_t>(end - start))) {
      buf[at] = separator;
    }
    at = end;
  }
  writer_.append(buf, at);
}

void svgContext::svg_moveto(DPoint p) {
  current_ = scaled(p);
  ship('M', {current_.X, current_.Y});
  lastCommand_ = 'M';
}

void svgContext::svg_rmoveto(DPoint p) {
  const DPoint q = scaled(p);
  ship('m', {q.X - current_.X, q.Y - current_.Y});
  current_ = q;
  lastCommand_ = 'm';
}

void svgContext::svg_lineto(DPoint p) {
  const DPoint q = scaled(p);
  ship(lastCommand_ == 'l' ? 0 : 'l', {q.X - current_.X, q.Y - current_.Y});
  current_ = q;
  lastCommand_ = 'l';
}

void svgContext::svg_curveto(DPoint p1, DPoint p2, DPoint p3) {
  const DPoint q1 = scaled(p1);
  const DPoint q2 = scaled(p2);
  const DPoint q3 = scaled(p3);
  const DPoint c = current_;
  ship(lastCommand_ == 'c' ? 0 : 'c',
       {q1.X - c.X, q1.Y - c.Y, q2.X - c.X, q2.Y - c.Y, q3.X - c.X, q3.Y - c.Y});
  current_ = q3;
  lastCommand_ = 'c';
}

void svgContext::svg_path(const Curve& curve, bool absolute) {
  const int64_t m = curve.N;
  if (m <= 0) return;  // only a failed trace leaves a path without a curve
  if (absolute) {
    svg_moveto(curve.C[m - 1][2]);
  } else {
    svg_rmoveto(curve.C[m - 1][2]);
  }
  for (int64_t i = 0; i < m; ++i) {
    const auto& c = curve.C[i];
    if (curve.Tag[i] == CurveTo) {
      svg_curveto(c[0], c[1], c[2]);
    } else if (curve.Tag[i] == Corner) {
      svg_lineto(c[1]);
      svg_lineto(c[2]);
    }
  }
  atLineStart_ = true;
  shiptoken("z");
}

// The raw boundary as an axis-parallel outline through its turning points.
void svgContext::svg_jaggy_path(const Point* pt, int64_t n, bool absolute) {
  if (n <= 0) return;
  auto d = [](Point p) { return DPoint{static_cast<double>(p.X), static_cast<double>(p.Y)}; };
  auto visit = [&](Point& cur, Point& prev, Point p) {
    if (p.X != cur.X && p.Y != cur.Y) {
      cur = prev;
      svg_lineto(d(cur));
    }
    prev = p;
  };
  if (absolute) {
    Point cur = pt[n - 1];
    Point prev = cur;
    svg_moveto(d(cur));
    for (int64_t i = 0; i < n; ++i) visit(cur, prev, pt[i]);
    svg_lineto(d(pt[n - 1]));
  } else {
    Point cur = pt[0];
    Point prev = cur;
    svg_rmoveto(d(cur));
    for (int64_t i = n - 1; i >= 0; --i) visit(cur, prev, pt[i]);
    svg_lineto(d(pt[0]));
  }
  atLineStart_ = true;
  shiptoken("z");
}

void svgContext::openElement(std::string_view openingText) {
  writer_ += openingText;
  column_ = static_cast<int64_t>(openingText.size());
  atLineStart_ = true;
  lastCommand_ = 0;
}

void svgContext::closeElement() { writer_ += "\"/>\n"; }

void svgContext::writePath(const Path& p, bool absolute) {
  if (!conf_.Debug) {
    svg_path(p.Curve, absolute);
  } else if (p.Priv != nullptr) {
    const int64_t n = std::min<int64_t>(p.Priv->Len, static_cast<int64_t>(p.Priv->Pt.size()));
    svg_jaggy_path(p.Priv->Pt.data(), n, absolute);
  }
}

void svgContext::writeEvent(const Path& p, bool pre) {
  const int g = conf_.Grouping;
  if (!pre) {
    if (g == 2) writer_ += "</g>\n";
    return;
  }
  if (!conf_.Opaque) {
    if (g == 2) writer_ += "<g>\n";
    if (g != 0) openElement("<path d=\"");
    writePath(p, true);
    for (const Path* h = p.Childlist; h != nullptr; h = h->Sibling) writePath(*h, false);
    if (g != 0) closeElement();
    return;
  }
  auto openFilled = [&](int color) {
    std::string text = "<path fill=\"#";
    appendHex6(text, color);
    text += "\" stroke=\"#";
    appendHex6(text, color);
    text += "\" stroke-width=\"";
    appendFixed(text, 0.5 * conf_.Unit, 6);
    text += "\" stroke-linejoin=\"round\" d=\"";
    openElement(text);
  };
  if (g == 2) writer_ += "<g>\n<g>\n";
  openFilled(conf_.Color);
  writePath(p, true);
  closeElement();
  for (const Path* h = p.Childlist; h != nullptr; h = h->Sibling) {
    openFilled(conf_.Fillcolor);
    writePath(*h, true);
    closeElement();
  }
  if (g == 2) writer_ += "</g>\n";
}

void svgContext::write_paths_transparent(const Path* tree) {
  const bool g0 = conf_.Grouping == 0;
  if (g0) openElement("<path d=\"");
  walkTree(
      tree, [&](const Path& p) { writeEvent(p, true); },
      [&](const Path& p) { writeEvent(p, false); });
  if (g0) closeElement();
}

void svgContext::write_paths_opaque(const Path* tree) {
  walkTree(
      tree, [&](const Path& p) { writeEvent(p, true); },
      [&](const Path& p) { writeEvent(p, false); });
}

namespace {

// One step of the document order: the text written before a path's subtree
// (pre) or after it (post).
struct TreeEvent {
  const Path* p;
  bool pre;
};

// Each chunk starts at an element boundary, where every part of the writer's
// state is reset or overwritten (an element opens, its first move is
// absolute), so chunks formatted apart give the same text as one pass.
constexpr size_t eventsPerChunk = 512;

}  // namespace

void svgContext::write_paths(const Path* tree, OutputStream& out) {
  const auto onePass = [&] {
    if (conf_.Opaque) {
      write_paths_opaque(tree);
    } else {
      write_paths_transparent(tree);
    }
  };
  // Grouping 0 keeps everything in one element: a single pass.
  const bool splittable = conf_.Opaque || conf_.Grouping != 0;
  if (!conf_.Svg.Parallel || !splittable) {
    onePass();
    return;
  }
  std::vector<TreeEvent> events;
  walkTree(
      tree,
      [&](const Path& p) {
        events.push_back({&p, true});
      },
      [&](const Path& p) {
        events.push_back({&p, false});
      });
  const size_t chunks = (events.size() + eventsPerChunk - 1) / eventsPerChunk;
  if (chunks <= 1) {
    onePass();
    return;
  }
  std::vector<std::string> texts(chunks);
  // Guarded by `order`: which chunks are formatted, the next one to pass on,
  // and whether a thread is passing chunks on right now.
  std::mutex order;
  std::vector<char> done(chunks, 0);
  size_t nextOut = 0;
  bool passing = false;
  std::exception_ptr passFailure;
  (void)out.Write(writer_);  // the caller's stream reports failures to Render
  writer_.clear();
  const auto format = [&](size_t c) {
    // Made apart and moved in: neighbouring strings of `texts` share cache
    // lines, and threads format neighbouring chunks.
    std::string text;
    svgContext part(conf_, text);
    const size_t end = std::min(events.size(), (c + 1) * eventsPerChunk);
    for (size_t e = c * eventsPerChunk; e < end; ++e) {
      part.writeEvent(*events[e].p, events[e].pre);
    }
    texts[c] = std::move(text);
  };
  // Marks chunk c formatted and passes on every chunk that is now next in
  // order, unless another thread is doing that already: the text leaves as
  // it is made, while the other threads go on formatting.
  const auto finished = [&](size_t c) {
    std::unique_lock lock(order);
    done[c] = 1;
    if (passing || passFailure) return;
    passing = true;
    while (nextOut < chunks && done[nextOut] != 0) {
      std::string text = std::move(texts[nextOut]);
      ++nextOut;
      lock.unlock();
      try {
        (void)out.WriteOwned(std::move(text));
      } catch (...) {
        lock.lock();
        passFailure = std::current_exception();
        break;
      }
      lock.lock();
    }
    passing = false;
  };
  // Calls take chunks in document order, so they finish roughly in order too.
  std::atomic<size_t> nextChunk{0};
  const auto body = [&](int64_t) {
    for (size_t c = nextChunk.fetch_add(1); c < chunks; c = nextChunk.fetch_add(1)) {
      try {
        format(c);
      } catch (...) {  // must not escape into a foreign scheduler; redone below
        continue;
      }
      finished(c);
    }
  };
  try {
    conf_.Svg.Parallel(static_cast<int64_t>(std::min<size_t>(chunks, 64)), body);
  } catch (...) {
    // Whatever did not run is formatted below on this thread.
  }
  for (size_t c = 0; c < chunks; ++c) {
    bool formatted = false;
    {
      const std::lock_guard lock(order);
      formatted = done[c] != 0;
    }
    if (!formatted) {
      format(c);
      finished(c);
    }
  }
  if (passFailure) std::rethrow_exception(passFailure);
  // The state after the last element, as one pass would leave it.
  column_ = 0;
  atLineStart_ = true;
  lastCommand_ = 0;
}

void appendSvgHead(std::string& doc, const RenderConf& conf, const imgInfo& info) {
  const transT& t = info.Trans;
  const double W = t.Bb[0] + info.Lmar + info.Rmar;
  const double H = info.Tmar + t.Bb[1] + info.Bmar;

  doc += "<?xml version=\"1.0\" standalone=\"no\"?>\n";
  doc += "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 20010904//EN\"\n";
  doc += " \"http://www.w3.org/TR/2001/REC-SVG-20010904/DTD/svg10.dtd\">\n";
  doc += "<svg version=\"1.0\" xmlns=\"http://www.w3.org/2000/svg\"\n";
  doc += " width=\"";
  appendFixed(doc, W, 0);
  doc += "px\" height=\"";
  appendFixed(doc, H, 0);
  doc += "px\" viewBox=\"0 0 ";
  appendFixed(doc, W, 6);
  doc += ' ';
  appendFixed(doc, H, 6);
  doc += "\"\n";
  doc += " preserveAspectRatio=\"xMidYMid meet\">\n";
  doc += "<metadata>\n";
  doc += "Traced by curvelle ";
  doc += versionText;
  doc += ", written by Ilse Varga and Tomo Achterberg, 2026\n";
  doc += "</metadata>\n";

  doc += "<g transform=\"";
  const double x0 = t.Orig[0] + info.Lmar;
  const double y0 = H - t.Orig[1] - info.Bmar;
  if (x0 != 0 || y0 != 0) {
    doc += "translate(";
    appendFixed(doc, x0, 6);
    doc += ',';
    appendFixed(doc, y0, 6);
    doc += ") ";
  }
  if (conf.Angle != 0) {
    doc += "rotate(";
    appendFixed(doc, -conf.Angle, 2);
    doc += ") ";
  }
  doc += "scale(";
  appendFixed(doc, t.Scalex / conf.Unit, 6);
  doc += ',';
  appendFixed(doc, -t.Scaley / conf.Unit, 6);
  doc += ")\"\n";
}

int page_svg(const RenderConf& conf, OutputStream& out, const Path* plist, const imgInfo& info) {
  std::string doc;
  appendSvgHead(doc, conf, info);
  doc += "fill=\"#";
  appendHex6(doc, conf.Color);
  doc += "\" stroke=\"#";
  appendHex6(doc, conf.Color);
  doc += "\" stroke-width=\"";
  appendFixed(doc, 0.5 * conf.Unit, 6);
  doc += "\" stroke-linejoin=\"round\">\n";

  svgContext ctx(conf, doc);
  ctx.write_paths(plist, out);
  doc += "</g>\n";
  doc += "</svg>\n";
  (void)out.WriteOwned(std::move(doc));  // the caller's stream reports failures to Render
  return 0;
}

}  // namespace tracelib::detail
