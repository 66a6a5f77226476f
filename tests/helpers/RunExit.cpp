// Starts a program with the given arguments, waits for it and prints its full exit code as
// "exit=<code>" (the unix shell sees only the low byte of a Windows exit code).
// usage: RunExit.exe [--timeout seconds] [--restricted] [--raw] program [args...]
//   --restricted   start it with the Administrators group disabled in its token (a real
//                  non-administrator)
//   --raw          the arguments go onto the program's command line as they are, each after one
//                  blank, never quoted (a switch that takes the rest of the line unquoted)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tests/support/ChildProcess.h"

int wmain(int argc, wchar_t** argv) {
  int first = 1;
  DWORD timeoutMs = 600000;
  if (argc > 2 && wcscmp(argv[1], L"--timeout") == 0) {
    timeoutMs = (DWORD)_wtoi(argv[2]) * 1000;
    first = 3;
  }
  bool restrictedToken = false;
  if (first < argc && wcscmp(argv[first], L"--restricted") == 0) {
    restrictedToken = true;
    ++first;
  }
  bool raw = false;
  if (first < argc && wcscmp(argv[first], L"--raw") == 0) {
    raw = true;
    ++first;
  }
  if (first >= argc) {
    fprintf(stderr, "usage: RunExit [--timeout s] program [args...]\n");
    return 2;
  }
  std::wstring cmd;
  for (int i = first; i < argc; ++i) {
    if (raw && i > first) {
      cmd += L" ";
      cmd += argv[i];
    } else {
      qtest::AppendQuotedArgument(cmd, argv[i]);
    }
  }
  CHandle restricted;
  if (restrictedToken) {
    restricted = qtest::CreateNonAdministratorToken();
    if (!restricted) {
      printf("exit=start-failed error=%lu\n", GetLastError());
      return 2;
    }
  }
  const qtest::ChildRun run = qtest::RunChild(cmd, timeoutMs, restricted.Get());
  if (run.startError) {
    printf("exit=start-failed error=%lu\n", run.startError);
    return 2;
  }
  if (!run.ended) {
    printf("exit=timeout\n");
    return 3;
  }
  printf("exit=%lu\n", run.exitCode);
  fflush(stdout);
  return run.exitCode == 0 ? 0 : 1;
}
