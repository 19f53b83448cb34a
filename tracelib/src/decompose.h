// Path decomposition and the path tree.
#pragma once

#include "progress.h"
#include "tracelib/bitmap.h"
#include "tracelib/path.h"
#include "tracelib/trace.h"

namespace tracelib::detail {

// Decomposes bm into closed paths arranged as a tree (Next, Childlist, Sibling
// set). Returns 0 and fills plist, or -1 with plist left empty. bm is unchanged.
int bm_to_pathlist(const Bitmap& bm, PathList& plist, const Config& config,
                   progressState* progress);

}  // namespace tracelib::detail
