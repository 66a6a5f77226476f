// The uninstall launcher's copy and relaunch, the engine's clean-up, and the uninstall copy's
// deletion of its own file after it has ended.
#include <windows.h>

#include <cwchar>

#include "engine/PackageLoader.h"
#include "sys/SelfImage.h"
#include "engine/SetupEngine.h"
#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "sys/ProcessOps.h"
#include "sys/SecureRandom.h"
#include "text/TextUtil.h"

namespace {

// Attempts at an unused copy name before giving up.
constexpr int kCopyNameTries = 16;

void (*g_copyHeldHook)(const wchar_t* copy) = nullptr;

}  // namespace

void CSetupEngine::SetCopyHeldHookForTest(void (*hook)(const wchar_t* copy)) { g_copyHeldHook = hook; }

BOOL CSetupEngine::CopyAndRelaunch() {
  wchar_t temp[MAX_PATH] = {};
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  if (n == 0 || n >= MAX_PATH) return FALSE;

  // The copy runs elevated from the user's temporary folder, which unelevated processes can write
  // to: its name is unpredictable, it is always a new file (an existing one is never reused or
  // overwritten), readable and writable by SYSTEM and the Administrators only, written from the
  // pinned program file, held without write or delete sharing and checked through that handle
  // against the digest until its process exists, so nobody else can change, rename, delete or
  // replace it before it runs. Without administrator
  // rights the copy keeps the folder's default security: the closed one would keep the copy from
  // starting, and it runs with no more rights than the user has.
  CLocalMem descriptor;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
  if (IsAdministrator()) {
    if (NewAdministratorsOnlyDescriptor(&descriptor) != 0) return FALSE;
    attributes.lpSecurityDescriptor = descriptor.Get();
  }
  wchar_t copy[MAX_PATH] = {};
  CFileHandle held;
  bool made = false;
  for (int attempt = 0; attempt < kCopyNameTries && !made; ++attempt) {
    uint32_t r = 0;
    if (!SecureRandom(&r, sizeof r)) return FALSE;
    if (!BoundedFormatW(copy, MAX_PATH, L"%lsUninstallation_%08X.exe", temp, r)) return FALSE;
    const uint32_t created = CreateProgramCopy(copy, &attributes, &held);
    if (created == 0) {
      made = true;
    } else if (created != ERROR_FILE_EXISTS && created != ERROR_ALREADY_EXISTS) {
      return FALSE;
    }
  }
  if (!made) return FALSE;
  if (g_copyHeldHook) g_copyHeldHook(copy);

  wchar_t args[100] = {};
  BoundedCopyW(args, 100, L"/UNINSTALL_COPY");
  if (m_silent == 1) BoundedAppendW(args, 100, L" /S");
  return RunProgram(copy, args, m_silent == 1 ? 1 : 0, 0) == 0 ? TRUE : FALSE;
}

BOOL CSetupEngine::Cleanup() {
  if (m_instanceMutex) {
    ReleaseMutex(m_instanceMutex);
    CloseHandle(m_instanceMutex);
    m_instanceMutex = nullptr;
  }
  // The folder (and the folders above it) are held open without delete sharing while the run
  // uses it; the handles are closed just before the folder is deleted.
  m_packageFolder.Reset();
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
