// The last-error value of a call that just failed (see text/Result.h).
#include <windows.h>

#include "text/Result.h"

uint32_t LastErrorOr(uint32_t fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}
