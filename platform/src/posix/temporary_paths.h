// The registry of temporary files that an interrupting signal must remove.
#pragma once

namespace platform::detail {

// Records a live temporary path; returns its slot, or -1 when it cannot be
// recorded (registry full or path too long), in which case nothing is removed
// on a signal.
int registerTemporaryPath(const char* path);

// Forgets the slot (a no-op for -1).
void unregisterTemporaryPath(int slot);

}  // namespace platform::detail
