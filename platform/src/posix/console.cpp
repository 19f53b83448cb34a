#include "platform/console.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool standardInputIsCharacterDevice() {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) return true;
  return S_ISCHR(st.st_mode);
}

}  // namespace platform
