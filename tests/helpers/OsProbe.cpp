// Reports one system query through its exit code: "version" the OS version code, "lang" the
// system language code, "wow64" IsWow64 * 2 + IsNativeX64.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "sys/OsInfo.h"

int main(int argc, char** argv) {
  if (argc < 2) return -1;
  if (strcmp(argv[1], "version") == 0) return (int)GetOsVersionCode();
  if (strcmp(argv[1], "lang") == 0) {
    int32_t code = -1;
    if (GetSystemLanguageCode(&code) != 0) return -2;
    return code;
  }
  if (strcmp(argv[1], "wow64") == 0) return IsWow64() * 2 + IsNativeX64();
  return -1;
}
