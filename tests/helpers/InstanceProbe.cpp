// The single-instance guard and object names from a second process, reported by exit code:
//   InstanceProbe try <base>                   1 when the instance mutex was acquired, else 0
//   InstanceProbe hold <base> <ready> <quit>   acquires, signals the event <ready>, waits for
//                                               the event <quit>; 1 when it had acquired, else 0
//   InstanceProbe name <base> <file>           writes MakeObjectName("\Mutex", base) to file;
//                                               exit code its result
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "sys/NamedObjects.h"

int main(int argc, char** argv) {
  if (argc < 3) return -1;
  const char* mode = argv[1];
  const char* base = argv[2];
  if (strcmp(mode, "try") == 0) {
    BOOL acquired = FALSE;
    const CInstanceMutex held = AcquireNamedInstanceMutex(base, &acquired);
    return acquired ? 1 : 0;
  }
  if (strcmp(mode, "hold") == 0 && argc >= 5) {
    BOOL acquired = FALSE;
    CInstanceMutex held = AcquireNamedInstanceMutex(base, &acquired);
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
    HANDLE quit = OpenEventA(SYNCHRONIZE, FALSE, argv[4]);
    if (!ready || !quit) return -2;
    SetEvent(ready);
    WaitForSingleObject(quit, 60000);
    held.Reset();
    return acquired ? 1 : 0;
  }
  if (strcmp(mode, "name") == 0 && argc >= 4) {
    char name[260];
    memset(name, 0, sizeof name);
    const uint32_t r = MakeObjectName("\\Mutex", base, name, sizeof name);
    FILE* f = fopen(argv[3], "wb");
    if (!f) return -3;
    fputs(name, f);
    fclose(f);
    return (int)r;
  }
  return -1;
}
