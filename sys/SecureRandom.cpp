// The system's generator is advapi32's RtlGenRandom, exported as "SystemFunction036"; it has no
// import library entry, so it is looked up at run time.
#include "sys/SecureRandom.h"

#include <windows.h>

#include <cstring>

#include "sys/SystemDll.h"
#include "text/TextUtil.h"

namespace {

using RtlGenRandomFn = BOOLEAN(WINAPI*)(PVOID buffer, ULONG length);

RtlGenRandomFn Generator() {
  static RtlGenRandomFn fn = SystemProc<RtlGenRandomFn>(L"advapi32.dll", "SystemFunction036");
  return fn;
}

}  // namespace

bool SecureRandom(void* buffer, size_t size) {
  if (size == 0) return true;
  if (!buffer) return false;
  const RtlGenRandomFn generate = Generator();
  if (!generate) return false;
  unsigned char* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ULONG chunk = size > 0x10000000u ? 0x10000000u : (ULONG)size;
    if (!generate(p, chunk)) return false;
    p += chunk;
    size -= chunk;
  }
  return true;
}

void NewUuidText(char* dst, size_t size) {
  if (!dst || size == 0) return;
  uint8_t random[16];
  if (!SecureRandom(random, sizeof random)) {
    memset(dst, 0, size);
    return;
  }
  FormatUuidText(random, dst, size);
}
