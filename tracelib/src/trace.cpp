// Placeholder until the curve stages land: leaves every curve empty.
#include "trace.h"

namespace tracelib::detail {

int process_path(Path* /*plist*/, const Config& /*config*/, progressState* progress) {
  progress_update(progress, 1.0);
  return 0;
}

}  // namespace tracelib::detail
