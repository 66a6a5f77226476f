// Holds an existing file open without sharing, as a program using it would:
//   HoldFile <path> <milliseconds>
// Exit code 0 after the time, 2 when the file could not be opened.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 1;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  Sleep((DWORD)wcstoul(argv[2], nullptr, 10));
  CloseHandle(file);
  return 0;
}
