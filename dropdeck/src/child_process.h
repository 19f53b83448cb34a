// Starting the tracer as a child process and waiting for it off the UI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dropdeck {

// Starts "./curvelle" (resolved against the working directory, never through a
// shell) with `args`; it inherits the working directory and environment, its
// output is discarded and its window hidden. Returns at once: a detached thread
// waits for the child and then calls `onEnd`, also when the start failed. The
// exit status is not examined.
void startCurvelle(std::vector<std::string> args, std::function<void()> onEnd);

}  // namespace dropdeck
