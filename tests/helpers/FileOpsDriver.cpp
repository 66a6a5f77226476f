// Runs file operations for the shell-driven tests and prints their results:
//   FileOpsDriver copy <source> <destination>   CopyFileOver without version test: "0x%08X"
//   FileOpsDriver copytree <source> <destination> CopyDirectoryTree: "0x%08X"
//   FileOpsDriver remove <path>                 RemoveFile: "0x%08X restart=<flag>"
//   FileOpsDriver removetree <path>             RemoveDirectoryTree: "0x%08X restart=<flag>"
//   FileOpsDriver removetree <path> <entry> <marker> <go>
//                                               the same, pausing when the walk is about to open the
//                                               entry whose path ends with "\<entry>": writes the
//                                               marker file, then waits (30 s at most) for the go file
//   FileOpsDriver waitbusy <path>               waits (15 s at most) until the file is in use by
//                                               another process (held, running or loaded); exit 1 if not
//   FileOpsDriver loadlib <path> <ms>           keeps a library loaded for a while
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "sys/FileOps.h"

namespace {

const wchar_t* g_pauseEntry = nullptr;
const wchar_t* g_marker = nullptr;
const wchar_t* g_go = nullptr;

void PauseAtEntry(const wchar_t* entryPath) {
  const size_t n = wcslen(entryPath), m = wcslen(g_pauseEntry);
  if (n <= m || entryPath[n - m - 1] != L'\\' || _wcsicmp(entryPath + n - m, g_pauseEntry) != 0) return;
  HANDLE marker = CreateFileW(g_marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  for (int i = 0; i < 600 && GetFileAttributesW(g_go) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && wcscmp(argv[1], L"copy") == 0) {
    printf("0x%08X\n", (unsigned)CopyFileOver(argv[2], argv[3], 0));
    return 0;
  }
  if (argc >= 4 && wcscmp(argv[1], L"copytree") == 0) {
    printf("0x%08X\n", (unsigned)CopyDirectoryTree(argv[2], argv[3]));
    return 0;
  }
  if (argc >= 3 && (wcscmp(argv[1], L"remove") == 0 || wcscmp(argv[1], L"removetree") == 0)) {
    int restart = -1;
    if (argc >= 6 && wcscmp(argv[1], L"removetree") == 0) {
      g_pauseEntry = argv[3];
      g_marker = argv[4];
      g_go = argv[5];
      SetTreeWalkHook(PauseAtEntry);
    }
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
