// Registration of COM servers: a program registers itself, a library through the system's regsvr32
// (sys/FileOps.h).
#include "sys/FileOps.h"

#include <windows.h>

#include "sys/Handles.h"
#include "sys/OsInfo.h"
#include "text/PathName.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

uint32_t RunRegistration(const wchar_t* path, int target64, bool unregister) {
  if (!path || !path[0]) return Q_E_INVALIDARG;
  wchar_t windows[Q_PATH] = {};
  const UINT n = GetSystemWindowsDirectoryW(windows, Q_PATH);
  if (n == 0 || n >= Q_PATH) return LastErrorOr();
  wchar_t command[kRegistrationCommandLength];
  QRETURN_IF(FormatRegistrationCommand(path, target64, unregister ? 1 : 0, IsWow64(), windows, command));

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return LastErrorOr();
  CHandle process(info.hProcess);
  CHandle thread(info.hThread);
  WaitForSingleObject(process.Get(), 5000);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.Get(), &exitCode);  // not part of the result
  return Q_OK;
}

}  // namespace

uint32_t FormatRegistrationCommand(const wchar_t* path, int target64, int unregister, int wow64,
                                   const wchar_t* windowsFolder, wchar_t (&command)[kRegistrationCommandLength]) {
  command[0] = 0;
  if (!path || !path[0] || !windowsFolder || !windowsFolder[0]) return Q_E_INVALIDARG;
  bool fits;
  if (CompareNoCaseW(PathExtension(path), L".exe") == 0) {
    // The program registers itself.
    fits = BoundedFormatW(command, kRegistrationCommandLength, L"\"%ls\" %ls", path,
                          unregister ? L"/unregserver" : L"/regserver");
  } else {
    const wchar_t* tool = (wow64 && !target64) ? L"\\SysWow64\\regsvr32.exe" : L"\\System32\\regsvr32.exe";
    // The tool's path is quoted so that a Windows folder with blanks cannot name another program.
    fits = BoundedFormatW(command, kRegistrationCommandLength, L"\"%ls%ls\"%ls /s \"%ls\"", windowsFolder, tool,
                          unregister ? L" /u " : L"", path);
  }
  // A cut command would register another file (or none): it is not run.
  if (!fits) {
    command[0] = 0;
    return Q_E_SMALLBUF;
  }
  return Q_OK;
}

uint32_t RegisterServer(const wchar_t* path, int target64) { return RunRegistration(path, target64, false); }

uint32_t UnregisterServer(const wchar_t* path, int target64) { return RunRegistration(path, target64, true); }
