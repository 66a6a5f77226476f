// The uninstall launcher's copy and relaunch, the engine's clean-up, and the uninstall copy's
// deletion of its own file after it has ended.
#include <windows.h>

#include <cstdint>
#include <cstring>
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

bool WithoutClosingSlash(const wchar_t* text, wchar_t (&out)[Q_PATH]);

// The uninstall copy's channel to the launcher that started it: the write end of a pipe whose
// read end only the launcher holds (null when there is none). The copy's result goes into it
// as the copy's last word; a copy that ends without it did not finish.
HANDLE g_launcherChannel = nullptr;

// What the copy tells its launcher: this tag, then its exit code.
constexpr char kResultTag[8] = {'Q', 'R', 'E', 'S', 'U', 'L', 'T', 0};
struct CopyResult {
  char tag[8];
  uint32_t exitCode;
};

// The name of the launcher's own file while its copy runs, in the copy's private folder.
constexpr wchar_t kMovedLauncherName[] = L"Uninstall.exe";

// The folder where the launcher makes its copy, with a closing backslash: for an administrator
// the Windows folder's own Temp (GetSystemWindowsDirectoryW: the system's, also on a terminal
// server), where users may create entries but neither rename nor delete an administrator's;
// without administrator rights the user's temporary folder (nothing runs with more rights than
// that user has then).
uint32_t CopyPlace(bool administrator, wchar_t (&place)[Q_PATH]) {
  place[0] = 0;
  if (!administrator) {
    const DWORD n = GetTempPathW(Q_PATH, place);
    if (n == 0 || n >= Q_PATH) return LastErrorOr(ERROR_PATH_NOT_FOUND);
    return Q_OK;
  }
  wchar_t windows[Q_PATH] = {};
  const UINT n = GetSystemWindowsDirectoryW(windows, Q_PATH);
  if (n == 0 || n >= Q_PATH) return LastErrorOr(ERROR_PATH_NOT_FOUND);
  wchar_t folder[Q_PATH];
  if (!WithoutClosingSlash(windows, folder)) return Q_E_SMALLBUF;
  if (!BoundedFormatW(place, Q_PATH, L"%ls\\Temp\\", folder)) return Q_E_SMALLBUF;
  return Q_OK;
}

// Creates folder as a new folder with the given security and holds it open without delete
// sharing, so that it can be neither renamed nor removed while held. 0; ERROR_ALREADY_EXISTS
// for an existing entry of that name (never used); the error of the creation or opening.
uint32_t CreatePrivateFolder(const wchar_t* folder, SECURITY_ATTRIBUTES* security, CFileHandle* held) {
  held->Reset();
  if (!CreateDirectoryW(folder, security)) return LastErrorOr();
  held->Reset(CreateFileW(folder, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!*held || !GetFileInformationByHandle(held->Get(), &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    const uint32_t failed = *held ? ERROR_CANT_RESOLVE_FILENAME : LastErrorOr();
    held->Reset();
    RemoveDirectoryW(folder);  // still empty; best effort
    return failed;
  }
  return Q_OK;
}

// The copy's private folder with the copy in it, as the launcher made them: removed again when
// the launcher fails before the copy takes them over (Keep).
class CCopyFolder {
 public:
  CCopyFolder() = default;
  CCopyFolder(const CCopyFolder&) = delete;
  CCopyFolder& operator=(const CCopyFolder&) = delete;
  ~CCopyFolder() {
    if (m_keep || !m_folder[0]) return;
    m_copyHold.Reset();
    if (m_copy[0]) DeleteFileW(m_copy);  // best effort: the copy never ran
    m_folderHold.Reset();
    RemoveDirectoryW(m_folder);
  }
  wchar_t m_folder[Q_PATH] = {};
  wchar_t m_copy[Q_PATH] = {};
  CFileHandle m_folderHold;
  CFileHandle m_copyHold;
  bool m_keep = false;
};

// Reads the copy's result from the launcher's end of the channel once the copy has ended: true
// and its exit code when the copy told it. Never waits: what the copy wrote is in the pipe.
bool ReadCopyResult(HANDLE channel, uint32_t* exitCode) {
  DWORD available = 0;
  if (!PeekNamedPipe(channel, nullptr, 0, nullptr, &available, nullptr) || available < sizeof(CopyResult)) return false;
  CopyResult result = {};
  DWORD read = 0;
  if (!ReadFile(channel, &result, sizeof result, &read, nullptr) || read != sizeof result) return false;
  if (memcmp(result.tag, kResultTag, sizeof kResultTag) != 0) return false;
  *exitCode = result.exitCode;
  return true;
}

// Moves the file at from to to, making to's folder again when the uninstallation removed it.
bool MoveBack(const wchar_t* from, const wchar_t* to) {
  if (MoveFileExW(from, to, 0)) return true;
  wchar_t folder[Q_PATH] = {};
  CopyInto(folder, to);
  wchar_t* slash = wcsrchr(folder, L'\\');
  if (!slash) return false;
  *slash = 0;
  CreateDirectoryW(folder, nullptr);  // its parent stays as it is
  return MoveFileExW(from, to, 0) != FALSE;
}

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

// "Uninstallation_" + eight hexadecimal digits (the copy's private folder), ignoring case.
bool IsCopyFolderName(const wchar_t* name, size_t length) {
  static const wchar_t kPrefix[] = L"uninstallation_";
  const size_t prefix = sizeof kPrefix / sizeof kPrefix[0] - 1;
  if (length != prefix + 8 || _wcsnicmp(name, kPrefix, prefix) != 0) return false;
  for (size_t i = prefix; i < prefix + 8; ++i) {
    if (!iswxdigit(name[i])) return false;
  }
  return true;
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
  // The copy runs elevated. It goes into a private folder of its own, made new (an existing
  // entry is never reused), readable and writable by SYSTEM and the Administrators only, below
  // the Windows folder's Temp, where an unelevated user can neither rename nor delete what an
  // administrator made, nor create anything inside the folder: nothing later done there by path
  // (the copy's start, its deletion, the deletion of the launcher's own file moved there) can be
  // redirected. The copy is written from the pinned program file, held without write or delete
  // sharing and checked through that handle against the digest until its process exists.
  // Without administrator rights the folder lies in the user's temporary folder and keeps its
  // default security: the closed one would keep the copy from starting, and it runs with no
  // more rights than the user has.
  const bool administrator = IsAdministrator() != FALSE;
  wchar_t place[Q_PATH] = {};
  if (CopyPlace(administrator, place) != Q_OK) return FALSE;
  CLocalMem descriptor;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
  if (administrator) {
    if (NewAdministratorsOnlyDescriptor(&descriptor) != 0) return FALSE;
    attributes.lpSecurityDescriptor = descriptor.Get();
  }
  CCopyFolder made;
  for (int attempt = 0; attempt < kCopyNameTries && !made.m_folder[0]; ++attempt) {
    uint32_t r = 0;
    if (!SecureRandom(&r, sizeof r)) return FALSE;
    wchar_t folder[Q_PATH];
    if (!BoundedFormatW(folder, Q_PATH, L"%lsUninstallation_%08X", place, r)) return FALSE;
    const uint32_t created = CreatePrivateFolder(folder, &attributes, &made.m_folderHold);
    if (created == ERROR_FILE_EXISTS || created == ERROR_ALREADY_EXISTS) continue;
    if (created != Q_OK) {
      QLOG(L"the uninstall copy's folder \"%ls\" could not be made: error %lu", folder, (unsigned long)created);
      return FALSE;
    }
    CopyInto(made.m_folder, folder);
    if (!BoundedFormatW(made.m_copy, Q_PATH, L"%ls\\Uninstallation_%08X.exe", folder, r)) return FALSE;
  }
  if (!made.m_folder[0]) return FALSE;
  const uint32_t copied = CreateProgramCopy(made.m_copy, &attributes, &made.m_copyHold);
  if (copied != Q_OK) {
    QLOG(L"the uninstall copy \"%ls\" could not be made: error %lu", made.m_copy, (unsigned long)copied);
    made.m_copy[0] = 0;  // CreateProgramCopy removes what it made
    return FALSE;
  }
  if (g_copyHeldHook) g_copyHeldHook(made.m_copy);

  wchar_t args[kCopyArgumentsLength] = {};
  if (!CopyArguments(args)) return FALSE;
  if (StartCopy(made.m_folder, made.m_copy, args, &made.m_keep) != Q_OK) return FALSE;
  if (m_waitForCopy == 1 && m_relaunchExitCode != 0 && m_relaunchExitCode != kCopyRestartRequired) {
    // A copy that did not finish may not have arranged its deletion: its file is no longer in
    // use now. (One that did removes the same file and folder; whichever comes first.)
    made.m_keep = false;
  }
  return TRUE;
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

uint32_t CSetupEngine::StartCopy(const wchar_t* folder, const wchar_t* copy, const wchar_t* args, bool* handedOver) {
  *handedOver = false;
  // The copy is started by its full path, which is also the quoted first argument.
  wchar_t command[Q_PATH + kCopyArgumentsLength + 4] = {};
  if (!BoundedFormatW(command, sizeof command / sizeof command[0], L"\"%ls\" %ls", copy, args)) return Q_E_SMALLBUF;
  // The copy's channel: it writes its result into the pipe as its last word; the copy holds the
  // only write end, so a copy that ends without writing it did not finish (a process killed from
  // outside may end with 0).
  CHandle channel, channelWrite;
  if (!CreatePipe(channel.Put(), channelWrite.Put(), nullptr, 0)) return LastErrorOr();

  // The launcher's only copy of itself is made: its own file is no longer held. With "/WAIT" the
  // launcher runs while its copy removes the product, so its file is moved out of the install
  // folder into the copy's folder (a name nothing else uses), where the copy's deletion removes
  // it once both have ended; the launcher puts it back when the uninstallation does not end well,
  // so that it can be run again. (On another volume it cannot move: it stays, and the
  // uninstallation handles it as any file in use.)
  ReleaseProgramFile();
  wchar_t self[Q_PATH] = {}, moved[Q_PATH] = {};
  if (m_waitForCopy == 1 && ProgramPath(self) == Q_OK &&
      BoundedFormatW(moved, Q_PATH, L"%ls\\%ls", folder, kMovedLauncherName)) {
    if (MoveFileExW(self, moved, 0)) {
      QLOG(L"the launcher's file moved to \"%ls\" while its copy runs", moved);
    } else {
      QLOG(L"the launcher's file stays where it is (error %lu)", (unsigned long)GetLastError());
      moved[0] = 0;
    }
  } else {
    moved[0] = 0;
  }
  const auto putBack = [&]() {
    if (moved[0] && !MoveBack(moved, self))
      QLOG(L"the launcher's file could not be put back from \"%ls\": error %lu", moved, (unsigned long)GetLastError());
  };

  CHandle process;
  DWORD id = 0;
  const uint32_t started =
      StartInheriting(copy, command, nullptr, m_silent == 1 ? StartWindow::kHidden : StartWindow::kDefault,
                      channelWrite.Get(), InheritedAs::kStandardOutput, &process, &id);
  channelWrite.Reset();
  if (started != Q_OK) {
    QLOG(L"uninstall copy \"%ls\" could not be started: error %lu", copy, (unsigned long)started);
    putBack();
    return started;
  }
  // From here the copy removes its own file and folder (and the launcher's file moved there).
  *handedOver = true;
  QLOG(L"uninstall copy started: %ls (process %lu)", command, id);
  m_relaunchExitCode = 0;
  if (m_waitForCopy != 1) return Q_OK;

  // "/WAIT": the copy's result is the launcher's exit code, so the registered uninstall command
  // tells a deployment tool the uninstallation's real result.
  if (WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0) {
    QLOG(L"waiting for the uninstall copy failed: error %lu", (unsigned long)GetLastError());
    m_relaunchExitCode = kCopyWaitFailed;
    putBack();
    return Q_OK;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.Get(), &code)) code = kCopyWaitFailed;
  uint32_t reported = 0;
  if (!ReadCopyResult(channel.Get(), &reported)) {
    QLOG(L"the uninstall copy ended (exit code %lu) without saying that it finished: the uninstallation failed",
         (unsigned long)code);
    m_relaunchExitCode = kCopyWaitFailed;
  } else {
    m_relaunchExitCode = reported;
    QLOG(L"uninstall copy ended with exit code %lu", (unsigned long)reported);
  }
  if (m_relaunchExitCode != 0 && m_relaunchExitCode != kCopyRestartRequired) putBack();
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

uint32_t FormatSelfDeleteCommand(const wchar_t* systemFolder, const wchar_t* file, const wchar_t* folder,
                                 wchar_t (&command)[kSelfDeleteCommandLength]) {
  command[0] = 0;
  if (!SafeInsideQuotes(systemFolder) || !SafeInsideQuotes(file)) return Q_E_INVALIDARG;
  if (folder && !SafeInsideQuotes(folder)) return Q_E_INVALIDARG;
  wchar_t system[Q_PATH];
  if (!WithoutClosingSlash(systemFolder, system)) return Q_E_SMALLBUF;
  wchar_t own[Q_PATH] = {};
  if (folder && !WithoutClosingSlash(folder, own)) return Q_E_SMALLBUF;
  // After /C the command does not start with a quote, so the interpreter keeps every quote. The
  // only "%" is the loop's own variable; no path holds one.
  bool fits = false;
  if (!folder) {
    fits =
        BoundedFormatW(command, kSelfDeleteCommandLength,
                       L"\"%ls\\cmd.exe\" /D /E:ON /V:OFF /Q /C set /p q= & for /L %%i in (1,1,30) do (del /F /Q "
                       L"\"%ls\" >nul 2>&1 & if not exist \"%ls\" (exit) else \"%ls\\ping.exe\" -n 2 127.0.0.1 >nul)",
                       system, file, file, system);
  } else {
    // The launcher's file moved into the folder goes too (it is in use until the launcher has
    // ended), then the folder; done when the folder is gone.
    fits = BoundedFormatW(command, kSelfDeleteCommandLength,
                          L"\"%ls\\cmd.exe\" /D /E:ON /V:OFF /Q /C set /p q= & for /L %%i in (1,1,30) do (del /F /Q "
                          L"\"%ls\" >nul 2>&1 & del /F /Q \"%ls\\%ls\" >nul 2>&1 & rd \"%ls\" >nul 2>&1 & if not exist "
                          L"\"%ls\\\" (exit) else \"%ls\\ping.exe\" -n 2 127.0.0.1 >nul)",
                          system, file, own, kMovedLauncherName, own, own, system);
  }
  if (!fits) {
    command[0] = 0;
    return Q_E_SMALLBUF;
  }
  return Q_OK;
}

uint32_t FormatSelfDeleteCommand(const wchar_t* systemFolder, const wchar_t* file,
                                 wchar_t (&command)[kSelfDeleteCommandLength]) {
  return FormatSelfDeleteCommand(systemFolder, file, nullptr, command);
}

bool IsPrivateCopyPath(const wchar_t* programPath, const wchar_t* place) {
  if (!programPath || !place || !place[0]) return false;
  const wchar_t* slash = wcsrchr(programPath, L'\\');
  if (!slash || !IsCopyName(slash + 1)) return false;
  const wchar_t* folderStart = slash;
  while (folderStart > programPath && folderStart[-1] != L'\\') --folderStart;
  if (folderStart == programPath || !IsCopyFolderName(folderStart, (size_t)(slash - folderStart))) return false;
  // The folder and the file carry the same number.
  if (_wcsnicmp(folderStart + 15, slash + 1 + 15, 8) != 0) return false;
  wchar_t within[Q_PATH];
  if (!WithoutClosingSlash(place, within) || !within[0]) return false;
  const size_t placeLength = (size_t)(folderStart - 1 - programPath);
  return wcslen(within) == placeLength && _wcsnicmp(programPath, within, placeLength) == 0;
}

bool DeletesOwnFile(int32_t isUninstallCopy, const wchar_t* programPath, const wchar_t* tempFolder,
                    const wchar_t* installDir) {
  if (!programPath || !programPath[0]) return false;
  const wchar_t* slash = wcsrchr(programPath, L'\\');
  if (!slash) return false;
  const size_t folderLength = (size_t)(slash - programPath);

  if (isUninstallCopy && IsCopyName(slash + 1)) {
    if (IsPrivateCopyPath(programPath, tempFolder)) return true;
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

namespace {

// What the self-deletion removes once the program has ended.
enum class OwnDeletion { kNothing, kPrivateCopy, kCopy, kInstalledProgram };

// Whether and how the program at path (both its full and long forms are tried) removes itself.
OwnDeletion DecideOwnDeletion(int32_t isUninstallCopy, const wchar_t* path, const wchar_t* installDir) {
  wchar_t fullPath[Q_PATH], longPath[Q_PATH];
  Normalise(path, fullPath, longPath);
  wchar_t places[2][Q_PATH] = {};
  const DWORD tn = GetTempPathW(Q_PATH, places[0]);
  if (tn == 0 || tn >= Q_PATH) places[0][0] = 0;
  if (CopyPlace(true, places[1]) != Q_OK) places[1][0] = 0;
  bool legacyCopy = false;
  for (const auto& place : places) {
    wchar_t fullPlace[Q_PATH], longPlace[Q_PATH];
    Normalise(place, fullPlace, longPlace);
    if (isUninstallCopy && (IsPrivateCopyPath(fullPath, fullPlace) || IsPrivateCopyPath(longPath, longPlace)))
      return OwnDeletion::kPrivateCopy;
    legacyCopy = legacyCopy || DeletesOwnFile(isUninstallCopy, fullPath, fullPlace, nullptr) ||
                 DeletesOwnFile(isUninstallCopy, longPath, longPlace, nullptr);
  }
  if (legacyCopy) return OwnDeletion::kCopy;
  wchar_t fullInstall[Q_PATH], longInstall[Q_PATH];
  Normalise(installDir, fullInstall, longInstall);
  if (DeletesOwnFile(0, fullPath, nullptr, fullInstall) || DeletesOwnFile(0, longPath, nullptr, longInstall))
    return OwnDeletion::kInstalledProgram;
  return OwnDeletion::kNothing;
}

// The interpreter that deletes what the command names once this process has ended: its
// standard input is a pipe whose write end only this process holds, so its first read returns
// when this process has ended. Started hidden from the system folder (nothing is looked up in
// the user's folders), it inherits the read end alone. 0 or the error of the start.
uint32_t StartDeleter(const wchar_t* systemFolder, const wchar_t* command) {
  CHandle readEnd, writeEnd;
  if (!CreatePipe(readEnd.Put(), writeEnd.Put(), nullptr, 0)) return LastErrorOr();
  QRETURN_IF(StartInheriting(nullptr, command, systemFolder, StartWindow::kHidden, readEnd.Get(),
                             InheritedAs::kStandardInput, nullptr));
  // Never closed: the system closes it when the process ends, the interpreter's signal.
  g_selfDeleteSignal = writeEnd.Detach();
  return Q_OK;
}

}  // namespace

void CSetupEngine::SettleProgramFilePin() {
  if (m_runMode != kModeUninstall) return;
  wchar_t path[Q_PATH] = {};
  if (m_isUninstallCopy && ProgramPath(path) == Q_OK &&
      DecideOwnDeletion(m_isUninstallCopy, path, nullptr) == OwnDeletion::kPrivateCopy)
    return;
  ReleaseProgramFile();
}

BOOL CSetupEngine::SelfDelete() {
  if (m_context.mode != kModeUninstall) return TRUE;
  if (!m_isUninstallCopy && !m_mayDeleteItself) return TRUE;
  // Arranged once per process: a second clean-up finds it done.
  if (g_selfDeleteSignal) return TRUE;

  // Decide.
  wchar_t path[Q_PATH] = {};
  if (ProgramPath(path) != 0) return FALSE;
  const OwnDeletion kind = DecideOwnDeletion(m_isUninstallCopy, path, m_context.installDir.W());
  if (kind == OwnDeletion::kNothing) return TRUE;

  // Name. The copy in its private folder goes with the folder; nothing of it is left to the
  // restart unless the deletion cannot even be started. An older copy directly in the temporary
  // folder is left to the restart as it is (a name no later run uses again). A program in the
  // install folder may have been moved aside by the uninstallation's own deletion already, with
  // its deletion at the next restart under that name; otherwise it is moved aside first, so that
  // nothing is ever deleted at the restart under a name that a later installation may use again.
  wchar_t now[Q_PATH] = {}, folder[Q_PATH] = {};
  if (kind == OwnDeletion::kPrivateCopy) {
    CopyInto(now, path);
    CopyInto(folder, path);
    *wcsrchr(folder, L'\\') = 0;
  } else if (!MovedAsideTo(path, now)) {
    if (kind == OwnDeletion::kCopy) {
      CopyInto(now, path);
      // The fallback; the deletion below decides. The copy is the program's own file: not counted.
      (void)QueueDeleteAtRestart(now, nullptr, RestartCount::kUncounted);
    } else if (MoveAsideUntilRestart(path, now) != Q_OK) {
      return FALSE;
    }
  }
  SetFileAttributesW(now, FILE_ATTRIBUTE_NORMAL);

  // Start. The interpreter is the system's own, by its full path: the environment's COMSPEC can
  // be set by an unelevated process and must not choose what the elevated uninstaller runs.
  wchar_t system[Q_PATH] = {};
  const UINT sn = GetSystemDirectoryW(system, Q_PATH);
  if (sn == 0 || sn >= Q_PATH) return FALSE;
  wchar_t command[kSelfDeleteCommandLength];
  const uint32_t formatted = FormatSelfDeleteCommand(system, now, folder[0] ? folder : nullptr, command);
  // A name the interpreter would read as more than a name is left to the restart alone.
  if (formatted == Q_E_INVALIDARG) return TRUE;
  if (formatted != Q_OK) return FALSE;
  const uint32_t started = StartDeleter(system, command);
  if (started != Q_OK && kind == OwnDeletion::kPrivateCopy) {
    // The fallback for a copy whose deletion cannot be started: the restart removes it.
    (void)QueueDeleteAtRestart(now, nullptr, RestartCount::kUncounted);
    (void)QueueDeleteAtRestart(folder, nullptr, RestartCount::kUncounted);
  }
  return started == Q_OK ? TRUE : FALSE;
}

void CSetupEngine::TakeLauncherChannel() {
  // Only a copy in its private folder, started by its launcher, has the channel: anything else's
  // standard output belongs to whoever started it.
  wchar_t path[Q_PATH] = {};
  if (!m_isUninstallCopy || !m_launcherPath[0] || ProgramPath(path) != Q_OK ||
      DecideOwnDeletion(m_isUninstallCopy, path, nullptr) != OwnDeletion::kPrivateCopy)
    return;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!out || out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_PIPE) return;
  // Neither the interpreter nor any program the uninstallation starts may hold it.
  SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  g_launcherChannel = out;
}

void CSetupEngine::ReportToLauncher(uint32_t exitCode) {
  if (!g_launcherChannel) return;
  CopyResult result = {};
  memcpy(result.tag, kResultTag, sizeof kResultTag);
  result.exitCode = exitCode;
  DWORD written = 0;
  // A launcher that did not wait has closed its end: nobody is told then.
  (void)WriteFile(g_launcherChannel, &result, sizeof result, &written, nullptr);
  CloseHandle(g_launcherChannel);
  g_launcherChannel = nullptr;
}
