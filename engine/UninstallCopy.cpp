// The uninstall launcher's copy and relaunch, the engine's clean-up, and the uninstall copy's
// deletion of its own file after it has ended.
#include <windows.h>

#include <cwchar>

#include "engine/SetupEngine.h"
#include "engine/RunLog.h"
#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "sys/ProcessOps.h"
#include "sys/SecureRandom.h"
#include "text/TextUtil.h"

namespace {

// Attempts at an unused copy name before giving up.
constexpr int kCopyNameTries = 16;

}  // namespace

BOOL CSetupEngine::CopyAndRelaunch() {
  wchar_t temp[MAX_PATH] = {};
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  if (n == 0 || n >= MAX_PATH) return FALSE;
  wchar_t self[MAX_PATH] = {};
  if (ProgramPath(self) != 0) return FALSE;

  // The copy runs elevated from the user's temporary folder, which unelevated processes can write
  // to: its name is unpredictable and an existing file is never reused or overwritten.
  wchar_t copy[MAX_PATH] = {};
  bool made = false;
  for (int attempt = 0; attempt < kCopyNameTries && !made; ++attempt) {
    uint32_t r = 0;
    if (!SecureRandom(&r, sizeof r)) return FALSE;
    if (!BoundedFormatW(copy, MAX_PATH, L"%lsUninstallation_%08X.exe", temp, r)) return FALSE;
    if (CopyFileW(self, copy, TRUE)) {
      made = true;
    } else {
      const DWORD err = GetLastError();
      if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return FALSE;
    }
  }
  if (!made) return FALSE;

  wchar_t args[kCopyArgumentsLength] = {};
  if (!CopyArguments(args)) return FALSE;
  return StartCopy(copy, args) ? TRUE : FALSE;
}

BOOL CSetupEngine::CopyArguments(wchar_t (&args)[kCopyArgumentsLength]) const {
  args[0] = 0;
  if (!BoundedCopyW(args, kCopyArgumentsLength, L"/UNINSTALL_COPY")) return FALSE;
  if (m_silent == 1 && !BoundedAppendW(args, kCopyArgumentsLength, L" /S")) return FALSE;
  if (m_logPath[0]) {
    // Quoted, so a path with blanks stays one argument; a quote inside would end it early.
    if (wcschr(m_logPath, L'"')) return FALSE;
    if (!BoundedAppendW(args, kCopyArgumentsLength, L" /LOG=\"") || !BoundedAppendW(args, kCopyArgumentsLength, m_logPath) ||
        !BoundedAppendW(args, kCopyArgumentsLength, L"\""))
      return FALSE;
  }
  return TRUE;
}

bool CSetupEngine::StartCopy(const wchar_t* copy, const wchar_t* args) {
  // The copy is started by its full path, which is also the quoted first argument.
  wchar_t command[MAX_PATH + kCopyArgumentsLength + 4] = {};
  if (!BoundedFormatW(command, sizeof command / sizeof command[0], L"\"%ls\" %ls", copy, args)) return false;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  if (m_silent == 1) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION info = {};
  // CREATE_NEW_CONSOLE, as the shell starts programs: the copy (a GUI program, so no console is
  // made) gets none of the launcher's standard handles, which would keep the console or pipe of
  // whoever started the launcher open for as long as the copy runs.
  if (!CreateProcessW(copy, command, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &info)) {
    QLOG(L"uninstall copy \"%ls\" could not be started: error %lu", copy, GetLastError());
    return false;
  }
  CHandle process(info.hProcess), thread(info.hThread);
  QLOG(L"uninstall copy started: %ls (process %lu)", command, info.dwProcessId);
  m_relaunchExitCode = 0;
  if (m_waitForCopy == 1) {
    // "/WAIT": the copy's exit code is the launcher's, so the registered uninstall command tells
    // a deployment tool the uninstallation's real result.
    DWORD code = 0;
    if (WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.Get(), &code)) {
      const DWORD err = GetLastError();
      QLOG(L"waiting for the uninstall copy failed: error %lu", err);
      m_relaunchExitCode = kCopyWaitFailed;
    } else {
      m_relaunchExitCode = code;
      QLOG(L"uninstall copy ended with exit code %lu", code);
    }
  }
  return true;
}

BOOL CSetupEngine::Cleanup() {
  if (m_instanceMutex) {
    ReleaseMutex(m_instanceMutex);
    CloseHandle(m_instanceMutex);
    m_instanceMutex = nullptr;
  }
  if (!m_context.packageDir.IsEmpty()) RemoveDirectoryTree(m_context.packageDir.W(), nullptr);
  return SelfDelete();
}

BOOL CSetupEngine::SelfDelete() {
  if (m_context.mode != kModeUninstall) return TRUE;
  if (!m_isUninstallCopy && !m_mayDeleteItself) return TRUE;

  wchar_t path[MAX_PATH] = {};
  if (ProgramPath(path) != 0) return FALSE;
  // The interpreter is the system's own, by its full path: the environment's COMSPEC can be set
  // by an unelevated process and must not choose what the elevated uninstaller runs.
  wchar_t shell[MAX_PATH] = {};
  const UINT sn = GetSystemDirectoryW(shell, MAX_PATH);
  if (sn == 0 || sn >= MAX_PATH || !BoundedAppendW(shell, MAX_PATH, L"\\cmd.exe")) return FALSE;

  MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);

  const DWORD sl = GetShortPathNameW(path, path, MAX_PATH);
  if (sl == 0 || sl >= MAX_PATH) return FALSE;
  wchar_t command[520] = {};
  if (!BoundedFormatW(command, 520, L"%ls /c del %ls", shell, path)) return FALSE;

  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
    return FALSE;
  CHandle process(pi.hProcess), thread(pi.hThread);
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  SetPriorityClass(process.Get(), IDLE_PRIORITY_CLASS);
  ResumeThread(thread.Get());
  return TRUE;
}
