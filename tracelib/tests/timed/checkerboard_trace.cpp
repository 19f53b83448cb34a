// Traces a one-pixel checkerboard (side given, default 2048) with the turn
// policies that join it into long diagonal staircases. Registered with a
// CTest timeout far above its normal run time, so that a straight-run search
// that again grows with the cube of the side fails the suite.
#include <cstdio>
#include <cstdlib>

#include "tracelib/trace.h"

int main(int argc, char** argv) {
  const int64_t side = argc > 1 ? std::atoll(argv[1]) : 2048;
  tracelib::Bitmap bm;
  bm.W = side;
  bm.H = side;
  bm.Dy = (side + 63) / 64;
  bm.Map.assign(static_cast<size_t>(bm.Dy * side), 0);
  for (int64_t y = 0; y < side; ++y) {
    for (int64_t w = 0; w < bm.Dy; ++w) {
      bm.Map[y * bm.Dy + w] = y % 2 == 0 ? 0xAAAAAAAAAAAAAAAAULL : 0x5555555555555555ULL;
    }
  }
  for (const int64_t policy : {tracelib::TURNPOLICY_MINORITY, tracelib::TURNPOLICY_BLACK}) {
    tracelib::Config config = tracelib::DefaultConfig();
    config.TurnPolicy = policy;
    tracelib::TraceResult r = tracelib::Trace(bm, &config);
    if (r.Err) {
      std::fprintf(stderr, "trace failed: %s\n", r.Err->text().c_str());
      return 1;
    }
    int64_t paths = 0;
    for (const tracelib::Path* p = r.Paths.first(); p != nullptr; p = p->Next) ++paths;
    std::printf("policy %lld: %lld paths\n", static_cast<long long>(policy),
                static_cast<long long>(paths));
    if (paths == 0) return 1;
  }
  return 0;
}
