// Writes its own command line (UTF-16) to the file named by QUILLON_ARGS_OUT, then exits with 0
// (or with the number in QUILLON_ARGS_EXIT). With QUILLON_ARGS_REPORT set it first tells that
// exit code on its standard output as an uninstall copy tells its launcher ("QRESULT", a zero
// byte, the code as 32 bits).
// Tests start it under other names to see how a program was started.
#include <windows.h>

#include <cstdlib>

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
  wchar_t code[16] = {};
  const DWORD c = GetEnvironmentVariableW(L"QUILLON_ARGS_EXIT", code, 16);
  const int exitCode = c && c < 16 ? _wtoi(code) : 0;
  wchar_t report[4] = {};
  if (GetEnvironmentVariableW(L"QUILLON_ARGS_REPORT", report, 4)) {
    struct {
      char tag[8];
      unsigned int code;
    } result = {{'Q', 'R', 'E', 'S', 'U', 'L', 'T', 0}, (unsigned int)exitCode};
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &result, sizeof result, &written, nullptr);
  }
  return exitCode;
}
