// New run identifiers from the system's UUID generator.
#include <windows.h>
#include <rpc.h>

#include <cstring>

#include "text/TextUtil.h"

// Writes a generated UUID as text, leaving dst empty if a system call fails; the RPC string is
// copied before RpcStringFreeA releases it.
void NewUuidText(char* dst, size_t size) {
  if (!dst || size == 0) return;
  memset(dst, 0, size);
  if (size < 37) return;
  UUID id;
  if (UuidCreate(&id) != RPC_S_OK) return;
  RPC_CSTR text = nullptr;
  if (UuidToStringA(&id, &text) != RPC_S_OK || !text) return;
  BoundedCopy(dst, size, reinterpret_cast<const char*>(text));
  RpcStringFreeA(&text);
}
