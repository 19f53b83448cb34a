// The per-path pipeline, run over the whole path list.
#include "trace.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include "alloc_failure.h"
#include "curve.h"
#include "decompose.h"

namespace tracelib::detail {

namespace {

// What a working record takes per point of its path when charged to the
// caller: the point, its longest-straight index and prefix sums (64 bytes),
// and a share of the polygon, curves and optimisation arrays, which have an
// entry per polygon vertex (a few hundred bytes each, with a vertex every few
// points on the most broken outlines).
constexpr size_t kWorkingBytesPerPoint = 160;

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

// The path's working record; a lean path's is made from its outline only
// when its stages start.
privpath_s& workingRecord(Path& p) {
  if (p.Priv == nullptr) {
    auto rec = std::make_unique<privpath_s>();
    expandOutline(p.Outline, rec->Pt);
    rec->Len = p.Outline.Len;
    p.Priv = std::move(rec);
  }
  return *p.Priv;
}

// Copies a lean path's final curve into one allocation of its own.
void publishLeanCurve(Path& p, const privCurve& fc, const Config& config) {
  const auto n = static_cast<size_t>(fc.N);
  using Triple = std::array<DPoint, 3>;
  static_assert(alignof(Triple) >= alignof(int));
  if (config.ReserveMemory) config.ReserveMemory(n * (sizeof(Triple) + sizeof(int)));
  auto data = std::make_unique_for_overwrite<std::byte[]>(n * (sizeof(Triple) + sizeof(int)));
  auto* c = reinterpret_cast<Triple*>(data.get());
  auto* tag = reinterpret_cast<int*>(data.get() + n * sizeof(Triple));
  std::copy_n(fc.C.begin(), n, c);
  std::copy_n(fc.Tag.begin(), n, tag);
  p.CurveData = std::move(data);
  p.Curve.N = fc.N;
  p.Curve.C = std::span<const Triple>(c, n);
  p.Curve.Tag = std::span<const int>(tag, n);
}

void clearCurve(privCurve& c) {
  c.N = 0;
  c.Tag.clear();
  c.C.clear();
  c.Alphacurve = 0;
  c.Vertex.clear();
  c.Alpha.clear();
  c.Alpha0.clear();
  c.Beta.clear();
}

// Empties a record as if it were new, keeping its arrays' capacity.
void resetRecord(privpath_s& pp) {
  pp.Len = 0;
  pp.Pt.clear();
  pp.Lon.clear();
  pp.X0 = pp.Y0 = 0;
  pp.Sums.clear();
  pp.M = 0;
  pp.Po.clear();
  clearCurve(pp.Curve);
  clearCurve(pp.Ocurve);
  pp.Fcurve = nullptr;
}

}  // namespace

// Working records for lean paths, reused so that the stages of each path do
// not allocate and fault in their arrays afresh. Each thread holds one record
// at a time.
class RecordPool {
 public:
  std::unique_ptr<privpath_s> take() {
    {
      const std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<privpath_s> rec = std::move(free_.back());
        free_.pop_back();
        return rec;
      }
    }
    return std::make_unique<privpath_s>();
  }

  void give(std::unique_ptr<privpath_s> rec) noexcept {
    // A record grown by a huge path is not worth keeping around.
    if (rec->Pt.capacity() > MaxKeptPoints) return;
    try {
      const std::lock_guard lock(mutex_);
      free_.push_back(std::move(rec));
    } catch (...) {
      // Dropping the record is always fine.
    }
  }

 private:
  static constexpr size_t MaxKeptPoints = size_t{1} << 16;
  std::mutex mutex_;
  std::vector<std::unique_ptr<privpath_s>> free_;
};

namespace {

// Runs the stages of a lean path that holds only its outline, in a pooled
// record, and publishes its curve.
int traceLeanPath(Path& p, const Config& config, RecordPool& pool) {
  std::unique_ptr<privpath_s> rec = pool.take();
  resetRecord(*rec);
  // A pooled record keeps the arrays of the longest path it has held, so
  // only a longer path makes it grow.
  const auto len = static_cast<size_t>(p.Outline.Len);
  if (config.ReserveMemory && len > rec->Pt.capacity()) {
    config.ReserveMemory((len - rec->Pt.capacity()) * kWorkingBytesPerPoint);
  }
  rec->Pt.reserve(len);
  expandOutline(p.Outline, rec->Pt);
  rec->Len = p.Outline.Len;
  const int st = tracePath(*rec, p.Sign, config);
  if (st == 0) publishLeanCurve(p, *rec->Fcurve, config);
  pool.give(std::move(rec));
  return st;
}

// Runs the stages of one path; lean paths get their final curve at once.
int runStages(Path& p, const Config& config, RecordPool& pool) {
  if (config.Lean && p.Priv == nullptr) return traceLeanPath(p, config, pool);
  const int st = tracePath(workingRecord(p), p.Sign, config);
  if (st == 0 && config.Lean) {
    publishLeanCurve(p, *p.Priv->Fcurve, config);
    p.Priv.reset();
  }
  return st;
}

void unpublishCurve(Path& p) {
  p.Curve = {};
  p.CurveData.reset();
}

// Runs the stages of every path through the caller's executor. Entries it
// did not run stay NotRun; an executor that throws leaves the rest NotRun.
void runParallel(const std::vector<Path*>& paths, const Config& config, std::vector<int>& status,
                 RecordPool& pool) {
  const std::function<void(int64_t)> body = [&](int64_t i) {
    if (i < 0 || i >= static_cast<int64_t>(paths.size())) return;
    Path& p = *paths[i];
    try {
      status[i] = runStages(p, config, pool);
    } catch (const std::bad_alloc&) {
      noteAllocationFailure();
      status[i] = 1;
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
  std::vector<int64_t> lengths;  // lean results drop the records early
  double total = 0.0;
  try {
    for (Path* p = plist; p != nullptr; p = p->Next) {
      paths.push_back(p);
      lengths.push_back(pathLength(*p));
      total += static_cast<double>(lengths.back());
    }
  } catch (const std::bad_alloc&) {
    noteAllocationFailure();
    return 1;
  }

  RecordPool pool;
  std::vector<int> status;
  if (config.Parallel && paths.size() > 1) {
    try {
      status.assign(paths.size(), NotRun);
    } catch (const std::bad_alloc&) {
      status.clear();
    }
    if (!status.empty()) runParallel(paths, config, status, pool);
  }

  // Publish in list order; stages not run in parallel run here.
  double done = 0.0;
  for (size_t i = 0; i < paths.size(); ++i) {
    Path& p = *paths[i];
    int st = i < status.size() ? status[i] : NotRun;
    bool published = st == 0 && config.Lean;
    if (st == NotRun) {
      try {
        st = runStages(p, config, pool);
        published = st == 0 && config.Lean;
      } catch (const std::bad_alloc&) {
        noteAllocationFailure();
        st = 1;
      }
    }
    if (st != 0) {
      // Later paths may have been traced in parallel; leave them untouched,
      // as a sequential run would (lean ones have no record left to keep).
      for (size_t later = i + 1; later < status.size(); ++later) {
        Path& q = *paths[later];
        unpublishCurve(q);
        if (q.Priv != nullptr) clearStages(*q.Priv);
      }
      return 1;
    }
    if (!published) privcurve_to_curve(*p.Priv->Fcurve, p.Curve);
    if (reporting) {
      done += static_cast<double>(lengths[i]);
      progress_update(progress, done / total);
    }
  }
  progress_update(progress, 1.0);
  return 0;
}

FoundPathStages::FoundPathStages(const Config& config)
    : config_(config), pool_(std::make_unique<RecordPool>()) {}

FoundPathStages::~FoundPathStages() = default;

void FoundPathStages::add(Path& p) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    found_.push_back(&p);
    wake = waiting_ > 0;
  }
  if (wake) added_.notify_one();
}

void FoundPathStages::close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  added_.notify_all();
}

void FoundPathStages::discard() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    next_ = found_.size();
  }
  added_.notify_all();
}

Path* FoundPathStages::take(bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) {
    ++waiting_;
    added_.wait(lock, [&] { return next_ < found_.size() || closed_; });
    --waiting_;
  }
  return next_ < found_.size() ? found_[next_++] : nullptr;
}

void FoundPathStages::run(Path& p) {
  int st = 1;
  try {
    st = runStages(p, config_, *pool_);
  } catch (const std::bad_alloc&) {
    noteAllocationFailure();
  } catch (...) {  // must not escape into a foreign scheduler
  }
  if (st != 0) {
    const std::lock_guard lock(mutex_);
    failed_ = true;
  }
}

bool FoundPathStages::runOne() {
  Path* p = take(false);
  if (p == nullptr) return false;
  run(*p);
  return true;
}

void FoundPathStages::drain() {
  while (Path* p = take(true)) run(*p);
}

bool FoundPathStages::failed() const {
  const std::lock_guard lock(mutex_);
  return failed_;
}

}  // namespace tracelib::detail
