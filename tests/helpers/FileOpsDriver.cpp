// Runs file operations for the shell-driven tests and prints their results:
//   FileOpsDriver copy <source> <destination>   CopyFileOver without version test: "0x%08X"
//   FileOpsDriver remove <path>                 RemoveFile: "0x%08X restart=<flag>"
//   FileOpsDriver removetree <path>             RemoveDirectoryTree: "0x%08X restart=<flag>"
//   FileOpsDriver waitbusy <path>               waits (15 s at most) until the file is in use by
//                                               another process (held, running or loaded); exit 1 if not
//   FileOpsDriver loadlib <path> <ms>           keeps a library loaded for a while
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "sys/FileOps.h"

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && wcscmp(argv[1], L"copy") == 0) {
    printf("0x%08X\n", (unsigned)CopyFileOver(argv[2], argv[3], 0));
    return 0;
  }
  if (argc >= 3 && (wcscmp(argv[1], L"remove") == 0 || wcscmp(argv[1], L"removetree") == 0)) {
    int restart = -1;
    const uint32_t result =
        wcscmp(argv[1], L"remove") == 0 ? RemoveFile(argv[2], &restart) : RemoveDirectoryTree(argv[2], &restart);
    printf("0x%08X restart=%d\n", (unsigned)result, restart);
    return 0;
  }
  if (argc >= 3 && wcscmp(argv[1], L"waitbusy") == 0) {
    for (int i = 0; i < 300; ++i) {
      HANDLE h = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) return 0;
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      Sleep(50);
    }
    return 1;
  }
  if (argc >= 4 && wcscmp(argv[1], L"loadlib") == 0) {
    HMODULE module = LoadLibraryW(argv[2]);
    if (!module) return 2;
    Sleep((DWORD)wcstoul(argv[3], nullptr, 10));
    FreeLibrary(module);
    return 0;
  }
  fprintf(stderr, "usage: FileOpsDriver copy|remove|removetree|waitbusy|loadlib ...\n");
  return 64;
}
