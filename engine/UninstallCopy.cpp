// The uninstall launcher's copy and relaunch, the engine's clean-up, and the uninstall copy's
// deletion of its own file after it has ended.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <new>

#include "engine/CatchAllocation.h"
#include "engine/CommandLine.h"
#include "engine/PackageLoader.h"
#include "engine/SelfDelete.h"
#include "engine/SetupEngine.h"
#include "engine/RunLog.h"
#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "sys/ProcessOps.h"
#include "sys/RestartQueue.h"
#include "sys/SecureRandom.h"
#include "sys/SelfImage.h"
#include "sys/SystemDll.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// Attempts at an unused copy name before giving up.
constexpr int kCopyNameTries = 16;

CSetupEngine::CopyHeldHook g_copyHeldHook = nullptr;

// The write end of the pipe that holds the self-deleting interpreter until this process has
// ended. It is never closed: the system closes it when the process ends, and that is the
// interpreter's signal to delete the file.
HANDLE g_selfDeleteSignal = nullptr;

// Characters the interpreter acts on even inside quotes, and control characters.
bool SafeInsideQuotes(const wchar_t* text) {
  if (!text || !text[0]) return false;
  for (const wchar_t* p = text; *p; ++p) {
    if (*p < 0x20 || *p == L'%' || *p == L'"' || *p == L'!') return false;
  }
  return true;
}

// text without one closing backslash, into out; false when it does not fit.
bool WithoutClosingSlash(const wchar_t* text, wchar_t (&out)[Q_PATH]) {
  out[0] = 0;
  if (!text) return true;
  if (wcslen(text) >= Q_PATH) return false;
  CopyInto(out, text);
  const size_t n = wcslen(out);
  if (n > 0 && out[n - 1] == L'\\') out[n - 1] = 0;
  return true;
}

// "Uninstallation_" + eight hexadecimal digits + ".exe", ignoring case.
bool IsCopyName(const wchar_t* name) {
  static const wchar_t kPrefix[] = L"uninstallation_";
  const size_t prefix = sizeof kPrefix / sizeof kPrefix[0] - 1;
  if (wcslen(name) != prefix + 8 + 4 || _wcsnicmp(name, kPrefix, prefix) != 0) return false;
  for (size_t i = prefix; i < prefix + 8; ++i) {
    if (!iswxdigit(name[i])) return false;
  }
  return _wcsicmp(name + prefix + 8, L".exe") == 0;
}

// The full form of a path, and its long form where the file still exists.
void Normalise(const wchar_t* path, wchar_t (&full)[Q_PATH], wchar_t (&longForm)[Q_PATH]) {
  full[0] = longForm[0] = 0;
  if (!path || !path[0]) return;
  const DWORD n = GetFullPathNameW(path, Q_PATH, full, nullptr);
  if (n == 0 || n >= Q_PATH) CopyInto(full, path);
  const DWORD l = GetLongPathNameW(full, longForm, Q_PATH);
  if (l == 0 || l >= Q_PATH) CopyInto(longForm, full);
}

}  // namespace

CSetupEngine::CopyHeldHook CSetupEngine::SetCopyHeldHookForTest(CopyHeldHook hook) {
  const CopyHeldHook previous = g_copyHeldHook;
  g_copyHeldHook = hook;
  return previous;
}

BOOL CSetupEngine::CopyAndRelaunch() {
  wchar_t temp[Q_PATH] = {};
  const DWORD n = GetTempPathW(Q_PATH, temp);
  if (n == 0 || n >= Q_PATH) return FALSE;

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
  wchar_t copy[Q_PATH] = {};
  CFileHandle held;
  bool made = false;
  for (int attempt = 0; attempt < kCopyNameTries && !made; ++attempt) {
    uint32_t r = 0;
    if (!SecureRandom(&r, sizeof r)) return FALSE;
    if (!BoundedFormatW(copy, Q_PATH, L"%lsUninstallation_%08X.exe", temp, r)) return FALSE;
    const uint32_t created = CreateProgramCopy(copy, &attributes, &held);
    if (created == 0) {
      made = true;
    } else if (created != ERROR_FILE_EXISTS && created != ERROR_ALREADY_EXISTS) {
      return FALSE;
    }
  }
  if (!made) return FALSE;
  if (g_copyHeldHook) g_copyHeldHook(copy);

  wchar_t args[kCopyArgumentsLength] = {};
  if (!CopyArguments(args)) return FALSE;
  return StartCopy(copy, args) == Q_OK ? TRUE : FALSE;
}

BOOL CSetupEngine::CopyArguments(wchar_t (&args)[kCopyArgumentsLength]) const {
  args[0] = 0;
  RunRequest copy = m_request;
  copy.logPath = m_logPath;
  std::wstring text;
  const uint32_t formatted = ResultCatchingAllocation([&] { return FormatCopyArguments(copy, &text); });
  if (formatted != Q_OK || !CopyInto(args, text.c_str())) {
    args[0] = 0;
    SetLastError(formatted != Q_OK ? ERROR_BAD_ARGUMENTS : ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}

uint32_t CSetupEngine::StartCopy(const wchar_t* copy, const wchar_t* args) {
  // The copy is started by its full path, which is also the quoted first argument.
  wchar_t command[Q_PATH + kCopyArgumentsLength + 4] = {};
  if (!BoundedFormatW(command, sizeof command / sizeof command[0], L"\"%ls\" %ls", copy, args)) return Q_E_SMALLBUF;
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
    const uint32_t started = LastErrorOr();
    QLOG(L"uninstall copy \"%ls\" could not be started: error %lu", copy, (unsigned long)started);
    return started;
  }
  CHandle process(info.hProcess), thread(info.hThread);
  QLOG(L"uninstall copy started: %ls (process %lu)", command, info.dwProcessId);
  // The launcher's only copy of itself is made: its own file is no longer held, so that the copy's
  // uninstallation can move it out of the install folder while the launcher waits.
  ReleaseProgramFile();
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
  return Q_OK;
}

BOOL CSetupEngine::Cleanup() {
  m_instanceMutex.Reset();
  // The folder (and the folders above it) are held open without delete sharing while the run
  // uses it; the handles are closed just before the folder is deleted.
  m_packageFolder.Reset();
  if (!m_context.packageDir.IsEmpty()) (void)RemoveDirectoryTree(m_context.packageDir.W(), nullptr);  // best effort
  return SelfDelete();
}

uint32_t FormatSelfDeleteCommand(const wchar_t* systemFolder, const wchar_t* file,
                                 wchar_t (&command)[kSelfDeleteCommandLength]) {
  command[0] = 0;
  if (!SafeInsideQuotes(systemFolder) || !SafeInsideQuotes(file)) return Q_E_INVALIDARG;
  wchar_t folder[Q_PATH];
  if (!WithoutClosingSlash(systemFolder, folder)) return Q_E_SMALLBUF;
  // After /C the command does not start with a quote, so the interpreter keeps every quote. The
  // only "%" is the loop's own variable; no path holds one.
  if (!BoundedFormatW(command, kSelfDeleteCommandLength,
                      L"\"%ls\\cmd.exe\" /D /E:ON /V:OFF /Q /C set /p q= & for /L %%i in (1,1,30) do (del /F /Q "
                      L"\"%ls\" >nul 2>&1 & if not exist \"%ls\" (exit) else \"%ls\\ping.exe\" -n 2 127.0.0.1 >nul)",
                      folder, file, file, folder)) {
    command[0] = 0;
    return Q_E_SMALLBUF;
  }
  return Q_OK;
}

bool DeletesOwnFile(int32_t isUninstallCopy, const wchar_t* programPath, const wchar_t* tempFolder,
                    const wchar_t* installDir) {
  if (!programPath || !programPath[0]) return false;
  const wchar_t* slash = wcsrchr(programPath, L'\\');
  if (!slash) return false;
  const size_t folderLength = (size_t)(slash - programPath);

  if (isUninstallCopy && IsCopyName(slash + 1)) {
    wchar_t temp[Q_PATH];
    if (WithoutClosingSlash(tempFolder, temp) && temp[0] && wcslen(temp) == folderLength &&
        _wcsnicmp(programPath, temp, folderLength) == 0)
      return true;
  }
  // Inside the install folder: the folder's path, a backslash, and then the rest. A drive root is
  // no install folder.
  wchar_t install[Q_PATH];
  if (!WithoutClosingSlash(installDir, install)) return false;
  const size_t n = wcslen(install);
  if (n <= 3) return false;
  return folderLength >= n && _wcsnicmp(programPath, install, n) == 0 && programPath[n] == L'\\';
}

BOOL CSetupEngine::SelfDelete() {
  if (m_context.mode != kModeUninstall) return TRUE;
  if (!m_isUninstallCopy && !m_mayDeleteItself) return TRUE;
  // Arranged once per process: a second clean-up finds it done.
  if (g_selfDeleteSignal) return TRUE;

  wchar_t path[Q_PATH] = {};
  if (ProgramPath(path) != 0) return FALSE;
  wchar_t temp[Q_PATH] = {};
  const DWORD tn = GetTempPathW(Q_PATH, temp);
  if (tn == 0 || tn >= Q_PATH) temp[0] = 0;
  wchar_t fullPath[Q_PATH], longPath[Q_PATH], fullTemp[Q_PATH], longTemp[Q_PATH], fullInstall[Q_PATH],
      longInstall[Q_PATH];
  Normalise(path, fullPath, longPath);
  Normalise(temp, fullTemp, longTemp);
  Normalise(m_context.installDir.W(), fullInstall, longInstall);
  const bool copy = DeletesOwnFile(m_isUninstallCopy, fullPath, fullTemp, nullptr) ||
                    DeletesOwnFile(m_isUninstallCopy, longPath, longTemp, nullptr);
  const bool inInstall = DeletesOwnFile(0, fullPath, nullptr, fullInstall) ||
                         DeletesOwnFile(0, longPath, nullptr, longInstall);
  if (!copy && !inInstall) return TRUE;

  // The file's name now: the uninstallation's own deletion may have moved it aside already, with
  // its deletion at the next restart under that name. Otherwise the copy (a name no later run
  // uses again) is left to the restart as it is, and a program in the install folder is first
  // moved aside, so that nothing is ever deleted at the restart under a name that a later
  // installation may use again.
  wchar_t now[Q_PATH] = {};
  if (!MovedAsideTo(path, now)) {
    if (copy) {
      CopyInto(now, path);
      // The fallback; the deletion below decides. The copy is the program's own file: not counted.
      (void)QueueDeleteAtRestart(now, nullptr, RestartCount::kUncounted);
    } else if (MoveAsideUntilRestart(path, now) != Q_OK) {
      return FALSE;
    }
  }
  SetFileAttributesW(now, FILE_ATTRIBUTE_NORMAL);

  // The interpreter is the system's own, by its full path: the environment's COMSPEC can be set
  // by an unelevated process and must not choose what the elevated uninstaller runs.
  wchar_t system[Q_PATH] = {};
  const UINT sn = GetSystemDirectoryW(system, Q_PATH);
  if (sn == 0 || sn >= Q_PATH) return FALSE;
  wchar_t command[kSelfDeleteCommandLength];
  const uint32_t formatted = FormatSelfDeleteCommand(system, now, command);
  // A name the interpreter would read as more than a name is left to the restart alone.
  if (formatted == Q_E_INVALIDARG) return TRUE;
  if (formatted != Q_OK) return FALSE;

  // The interpreter's standard input is a pipe whose write end only this process holds: its
  // first read returns when this process has ended.
  CHandle readEnd, writeEnd;
  if (!CreatePipe(readEnd.Put(), writeEnd.Put(), nullptr, 0)) return FALSE;
  if (!SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return FALSE;

  // Only the read end is inherited, where the system can say so (a handle list, looked up at run
  // time); elsewhere it is the one inheritable handle this process makes.
  using InitList = decltype(&::InitializeProcThreadAttributeList);
  using UpdateList = decltype(&::UpdateProcThreadAttribute);
  using DeleteList = decltype(&::DeleteProcThreadAttributeList);
  const auto initList = SystemProc<InitList>(L"kernel32.dll", "InitializeProcThreadAttributeList");
  const auto updateList = SystemProc<UpdateList>(L"kernel32.dll", "UpdateProcThreadAttribute");
  const auto deleteList = SystemProc<DeleteList>(L"kernel32.dll", "DeleteProcThreadAttributeList");
  std::unique_ptr<uint8_t[]> listBytes;
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
  struct ListOwner {
    DeleteList remove;
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListOwner() {
      if (list) remove(list);
    }
  } listOwner{deleteList, nullptr};
  HANDLE inherited = readEnd.Get();
  if (initList && updateList && deleteList) {
    SIZE_T listSize = 0;
    initList(nullptr, 1, 0, &listSize);
    listBytes.reset(new (std::nothrow) uint8_t[listSize ? listSize : 1]);
    if (!listBytes) return FALSE;
    list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.get());
    if (!initList(list, 1, 0, &listSize)) return FALSE;
    listOwner.list = list;
    if (!updateList(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherited, sizeof inherited, nullptr, nullptr))
      return FALSE;
  }

  STARTUPINFOEXW si = {};
  si.StartupInfo.cb = list ? sizeof si : sizeof si.StartupInfo;
  si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = readEnd.Get();
  si.lpAttributeList = list;
  PROCESS_INFORMATION pi = {};
  // The system folder as the current folder: nothing is looked up in the user's folders.
  const DWORD flags = CREATE_NO_WINDOW | (list ? EXTENDED_STARTUPINFO_PRESENT : 0);
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, flags, nullptr, system, &si.StartupInfo, &pi))
    return FALSE;
  CHandle process(pi.hProcess), thread(pi.hThread);
  g_selfDeleteSignal = writeEnd.Detach();
  return TRUE;
}
