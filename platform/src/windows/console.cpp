/*
 * Tells whether standard input is a console or other character device, answering true when the
 * handle is missing or its type cannot be read.
 */
#include "platform/console.h"

#include <windows.h>

namespace platform {

bool standardInputIsCharacterDevice() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return true;
  const DWORD type = GetFileType(in);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return true;
  return type == FILE_TYPE_CHAR;
}

}  // namespace platform
