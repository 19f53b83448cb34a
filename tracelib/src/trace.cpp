// The per-path pipeline, run over the whole path list.
#include "trace.h"

#include "alloc_failure.h"

#include <functional>
#include <new>
#include <vector>

#include "curve.h"

namespace tracelib::detail {

namespace {

// Runs every curve stage on one path; touches nothing but its private record.
int tracePath(privpath_s& pp, int64_t pathSign, const Config& config) {
  if (calc_sums(pp) != 0) return 1;
  if (calc_lon(pp) != 0) return 1;
  if (bestpolygon(pp) != 0) return 1;
  if (adjust_vertices(pp) != 0) return 1;
  if (pathSign == SignMinus) reverse(pp.Curve);
  smooth(pp.Curve, config.AlphaMax);
  if (config.OptiCurve) {
    if (opticurve(pp, config.OptTolerance) != 0) return 1;
    pp.Fcurve = &pp.Ocurve;
  } else {
    pp.Fcurve = &pp.Curve;
  }
  return 0;
}

// Drops what the stages stored, as if the path had never been processed.
void clearStages(privpath_s& pp) {
  pp.Lon = {};
  pp.X0 = pp.Y0 = 0;
  pp.Sums = {};
  pp.M = 0;
  pp.Po = {};
  pp.Curve = {};
  pp.Ocurve = {};
  pp.Fcurve = nullptr;
}

constexpr int NotRun = -1;

// Runs the stages of every path through the caller's executor. Entries it
// did not run stay NotRun; an executor that throws leaves the rest NotRun.
void runParallel(const std::vector<Path*>& paths, const Config& config, std::vector<int>& status) {
  const std::function<void(int64_t)> body = [&](int64_t i) {
    if (i < 0 || i >= static_cast<int64_t>(paths.size())) return;
    Path& p = *paths[i];
    try {
      status[i] = tracePath(*p.Priv, p.Sign, config);
    } catch (...) {  // must not escape into a foreign scheduler
      status[i] = 1;
    }
  };
  try {
    config.Parallel(static_cast<int64_t>(paths.size()), body);
  } catch (...) {
    // Whatever did not run is run below on this thread.
  }
}

}  // namespace

int process_path(Path* plist, const Config& config, progressState* progress) {
  const bool reporting = progress != nullptr && progress->Callback != nullptr;
  std::vector<Path*> paths;
  double total = 0.0;
  try {
    for (Path* p = plist; p != nullptr; p = p->Next) {
      paths.push_back(p);
      total += static_cast<double>(p->Priv->Len);
    }
  } catch (const std::bad_alloc&) {
    noteAllocationFailure();
    return 1;
  }

  std::vector<int> status;
  if (config.Parallel && paths.size() > 1) {
    try {
      status.assign(paths.size(), NotRun);
    } catch (const std::bad_alloc&) {
      status.clear();
    }
    if (!status.empty()) runParallel(paths, config, status);
  }

  // Publish in list order; stages not run in parallel run here.
  double done = 0.0;
  for (size_t i = 0; i < paths.size(); ++i) {
    Path& p = *paths[i];
    int st = i < status.size() ? status[i] : NotRun;
    if (st == NotRun) {
      try {
        st = tracePath(*p.Priv, p.Sign, config);
      } catch (const std::bad_alloc&) {
        noteAllocationFailure();
        st = 1;
      }
    }
    if (st != 0) {
      // Later paths may have been traced in parallel; leave them untouched,
      // as a sequential run would.
      for (size_t later = i + 1; later < status.size(); ++later) clearStages(*paths[later]->Priv);
      return 1;
    }
    privcurve_to_curve(*p.Priv->Fcurve, p.Curve);
    if (reporting) {
      done += static_cast<double>(p.Priv->Len);
      progress_update(progress, done / total);
    }
  }
  progress_update(progress, 1.0);
  return 0;
}

}  // namespace tracelib::detail
