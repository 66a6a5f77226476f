// Writes its own command line (UTF-16) to the file named by QUILLON_ARGS_OUT, then exits with 0.
// Tests start it under other names to see how a program was started.
#include <windows.h>

int wmain() {
  wchar_t out[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"QUILLON_ARGS_OUT", out, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 3;
  const wchar_t* cmd = GetCommandLineW();
  HANDLE h = CreateFileW(out, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 4;
  DWORD written = 0;
  WriteFile(h, cmd, (DWORD)(lstrlenW(cmd) * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(h);
  return 0;
}
