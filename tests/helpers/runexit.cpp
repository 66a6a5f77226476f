// Starts a program with the given arguments, waits for it and prints its full exit code as
// "exit=<code>" (the unix shell sees only the low byte of a Windows exit code).
// usage: runexit.exe [--timeout seconds] program [args...]
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

static void AppendQuoted(std::wstring& cmd, const wchar_t* arg) {
  if (!cmd.empty()) cmd += L' ';
  if (*arg && !wcspbrk(arg, L" \t\"")) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  for (const wchar_t* p = arg; *p; ++p) {
    if (*p == L'"') cmd += L'\\';
    cmd += *p;
  }
  cmd += L'"';
}

int wmain(int argc, wchar_t** argv) {
  int first = 1;
  DWORD timeoutMs = 600000;
  if (argc > 2 && wcscmp(argv[1], L"--timeout") == 0) {
    timeoutMs = (DWORD)_wtoi(argv[2]) * 1000;
    first = 3;
  }
  if (first >= argc) {
    fprintf(stderr, "usage: runexit [--timeout s] program [args...]\n");
    return 2;
  }
  std::wstring cmd;
  for (int i = first; i < argc; ++i) AppendQuoted(cmd, argv[i]);
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    printf("exit=start-failed error=%lu\n", GetLastError());
    return 2;
  }
  CloseHandle(pi.hThread);
  if (WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    printf("exit=timeout\n");
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    return 3;
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  printf("exit=%lu\n", code);
  fflush(stdout);
  return code == 0 ? 0 : 1;
}
