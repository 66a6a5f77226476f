// Starts a program suspended, lets the caller change things while it cannot run yet, then resumes
// it, waits for it and prints its full exit code as "exit=<code>".
// usage: StartSuspended.exe <gate-file> program [args...]
//   creates "<gate-file>.ready" once the program's process exists (suspended), waits up to 120 s
//   for <gate-file> to exist, then resumes the program.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tests/support/ChildProcess.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: StartSuspended.exe gate-file program [args...]\n");
    return 2;
  }
  const std::wstring gate = argv[1];
  std::wstring cmd;
  for (int i = 2; i < argc; ++i) qtest::AppendQuotedArgument(cmd, argv[i]);
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi)) {
    fprintf(stderr, "CreateProcessW failed: %lu\n", GetLastError());
    return 3;
  }
  const std::wstring ready = gate + L".ready";
  HANDLE marker = CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  int waited = 0;
  while (GetFileAttributesW(gate.c_str()) == INVALID_FILE_ATTRIBUTES && waited < 120000) {
    Sleep(50);
    waited += 50;
  }
  ResumeThread(pi.hThread);
  WaitForSingleObject(pi.hProcess, 600000);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  printf("exit=%lu\n", code);
  return 0;
}
