// Starts a program with the given arguments, waits for it and prints its full exit code as
// "exit=<code>" (the unix shell sees only the low byte of a Windows exit code).
// usage: RunExit.exe [--timeout seconds] [--restricted] program [args...]
//   --restricted   start it with the Administrators group disabled in its token (a real
//                  non-administrator)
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
  bool restrictedToken = false;
  if (first < argc && wcscmp(argv[first], L"--restricted") == 0) {
    restrictedToken = true;
    ++first;
  }
  if (first >= argc) {
    fprintf(stderr, "usage: RunExit [--timeout s] program [args...]\n");
    return 2;
  }
  std::wstring cmd;
  for (int i = first; i < argc; ++i) AppendQuoted(cmd, argv[i]);
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  HANDLE restricted = nullptr;
  if (restrictedToken) {
    HANDLE own = nullptr;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own) ||
        !AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &admins)) {
      printf("exit=start-failed error=%lu\n", GetLastError());
      return 2;
    }
    SID_AND_ATTRIBUTES disable = {admins, 0};
    const BOOL made = CreateRestrictedToken(own, 0, 1, &disable, 0, nullptr, 0, nullptr, &restricted);
    FreeSid(admins);
    CloseHandle(own);
    if (!made) {
      printf("exit=start-failed error=%lu\n", GetLastError());
      return 2;
    }
  }
  const BOOL started =
      restricted ? CreateProcessAsUserW(restricted, nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)
                 : CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  if (restricted) CloseHandle(restricted);
  if (!started) {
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
