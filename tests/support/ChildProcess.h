// Starting other programs from tests and helper programs: an argument quoted onto a command line,
// a token of this user without administrator rights, and one run of a program to its exit code.
// Header-only, so that the helper programs (which do not link the test library) share it.
#pragma once
#include <windows.h>

#include <cwchar>
#include <string>

#include "sys/Handles.h"

namespace qtest {

// Appends arg to cmd as one argument, separated by a blank: as it is when it is not empty and has
// no blank, tab or quote, else in quotes with each quote inside escaped by a backslash.
inline void AppendQuotedArgument(std::wstring& cmd, const wchar_t* arg) {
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

// A primary token of this process with the Administrators group disabled (deny-only): a program
// started with it is a real non-administrator of the same user. Empty, with the last error set,
// when it cannot be made.
inline CHandle CreateNonAdministratorToken() {
  CHandle own;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, own.Put())) return CHandle();
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  CSid admins;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                admins.Put()))
    return CHandle();
  SID_AND_ATTRIBUTES disable = {admins.Get(), 0};
  CHandle restricted;
  if (!CreateRestrictedToken(own.Get(), 0, 1, &disable, 0, nullptr, 0, nullptr, restricted.Put())) return CHandle();
  return restricted;
}

// How one run of a program went.
struct ChildRun {
  DWORD startError = 0;  // 0 when the program started, else the system's error of the start
  bool ended = false;    // false: it outlived the wait and was ended with exit code 1
  DWORD exitCode = 0;    // when it ended
};

// Starts commandLine (with token, when given: see CreateNonAdministratorToken), waits up to
// timeoutMs for it to end and reads its exit code.
inline ChildRun RunChild(std::wstring commandLine, DWORD timeoutMs, HANDLE token = nullptr) {
  ChildRun run;
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  const BOOL started =
      token ? CreateProcessAsUserW(token, nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                                   &pi)
            : CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  if (!started) {
    const DWORD error = GetLastError();
    run.startError = error ? error : ERROR_GEN_FAILURE;
    return run;
  }
  CHandle process(pi.hProcess), thread(pi.hThread);
  if (WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.Get(), 1);
    WaitForSingleObject(process.Get(), 5000);
    return run;
  }
  run.ended = true;
  GetExitCodeProcess(process.Get(), &run.exitCode);
  return run;
}

}  // namespace qtest
