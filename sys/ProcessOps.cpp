// Process operations over the Windows process API: shell start, ending processes by image name,
// path or id (a polite WM_CLOSE first, then termination), the window walk and token privileges.
#include "sys/ProcessOps.h"

#include <psapi.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <cwchar>
#include <memory>
#include <new>

#include "sys/Handles.h"
#include "sys/SystemDll.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

constexpr DWORD kMaxProcesses = 1024;
constexpr DWORD kMaxModules = 1024;
constexpr DWORD kCloseGraceMs = 500;
constexpr DWORD kTerminateWaitMs = 1000;

// Case-insensitive comparison of file names and paths as the file system compares them.
bool SameNameNoCase(const wchar_t* a, const wchar_t* b) { return lstrcmpiW(a, b) == 0; }

decltype(&::OpenProcess) g_openProcess = ::OpenProcess;

// The full image path of a process's main module, or false when it cannot be read (system
// processes, processes of another bitness).
bool ReadImagePath(HANDLE process, wchar_t (&path)[Q_PATH]) {
  path[0] = 0;
  HMODULE modules[kMaxModules];
  DWORD needed = 0;
  if (!EnumProcessModules(process, modules, sizeof modules, &needed) || needed < sizeof(HMODULE)) return false;
  const DWORD n = GetModuleFileNameExW(process, modules[0], path, Q_PATH);
  if (n == 0) {
    path[0] = 0;
    return false;
  }
  path[Q_PATH - 1] = 0;
  return path[0] != 0;
}

}  // namespace

uint32_t RunProgram(const wchar_t* file, const wchar_t* parameters, int hidden, DWORD waitTime) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = nullptr;
  info.lpFile = file;
  info.lpParameters = (parameters && parameters[0]) ? parameters : L"";
  info.lpDirectory = nullptr;
  info.nShow = hidden ? SW_HIDE : SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return LastErrorOr();
  CHandle process(info.hProcess);
  if (waitTime != 0 && process) WaitForSingleObject(process.Get(), waitTime);
  return Q_OK;
}

HWND FindProcessWindow(DWORD id) {
  for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
    DWORD owner = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &owner);
    if (thread != 0 && owner == id) return window;
  }
  return nullptr;
}

bool EnablePrivilege(const wchar_t* privilege, bool enable) {
  CHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.Put())) return false;
  LUID luid = {};
  if (!LookupPrivilegeValueW(nullptr, privilege, &luid)) return false;
  TOKEN_PRIVILEGES record = {};
  record.PrivilegeCount = 1;
  record.Privileges[0].Luid = luid;
  record.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  if (!AdjustTokenPrivileges(token.Get(), FALSE, &record, sizeof record, nullptr, nullptr)) return false;
  // AdjustTokenPrivileges succeeds even when the token does not hold the privilege.
  return GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

uint32_t KillProcessByName(const wchar_t* name) {
  if (!name || !name[0]) return Q_E_INVALIDARG;
  const size_t length = wcslen(name);
  std::unique_ptr<wchar_t[]> copy(new (std::nothrow) wchar_t[length + 1]);
  if (!copy) return Q_E_NOMEM;
  wchar_t* fileName = copy.get();
  BoundedCopyW(fileName, length + 1, name);
  PathStripPathW(fileName);
  const size_t reduced = wcslen(fileName);
  if (reduced > 0 && fileName[reduced - 1] == L'\\') fileName[reduced - 1] = 0;
  // A name with a folder part matches only that full path; a bare file name matches anywhere.
  const bool byFullPath = !SameNameNoCase(name, fileName);

  (void)EnablePrivilege(L"SeDebugPrivilege", true);  // not examined: opening the process tells

  DWORD ids[kMaxProcesses];
  DWORD bytes = 0;
  if (!EnumProcesses(ids, sizeof ids, &bytes)) return LastErrorOr();

  uint32_t status = Q_OK;
  const DWORD count = bytes / sizeof(DWORD);
  for (DWORD i = 0; i < count; ++i) {
    const DWORD id = ids[i];
    // One handle decides and ends: the process whose image matched is the one terminated. An id
    // opened a second time could name another process by then (ids are reused once a process has
    // ended); while the handle is held the id stays with this process, so its window is its own.
    CHandle process(
        g_openProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (!process) continue;
    wchar_t imagePath[Q_PATH];
    if (!ReadImagePath(process.Get(), imagePath)) continue;
    wchar_t imageName[Q_PATH];
    CopyInto(imageName, imagePath);
    PathStripPathW(imageName);
    const bool match = SameNameNoCase(imagePath, name) || (!byFullPath && SameNameNoCase(imageName, fileName));
    if (!match) continue;

    if (HWND window = FindProcessWindow(id)) {
      PostMessageW(window, WM_CLOSE, 0, 0);
      Sleep(kCloseGraceMs);
    }
    if (!TerminateProcess(process.Get(), 0)) status = LastErrorOr();
    const DWORD wait = WaitForSingleObject(process.Get(), kTerminateWaitMs);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_FAILED) status = Q_OK;
  }
  return status;
}

ProcessOpener SetProcessOpenerForTest(ProcessOpener opener) {
  const ProcessOpener previous = g_openProcess;
  g_openProcess = opener ? opener : ::OpenProcess;
  return previous;
}

bool KillProcessById(DWORD id) { return EndProcessById(id) == Q_OK; }

uint32_t EndProcessById(DWORD id) {
  (void)EnablePrivilege(L"SeDebugPrivilege", true);  // not examined: opening the process tells
  CHandle process(g_openProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
  if (!process) return LastErrorOr();
  if (HWND window = FindProcessWindow(id)) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.Get(), kCloseGraceMs) == WAIT_OBJECT_0) return Q_OK;
  }
  TerminateProcess(process.Get(), 0);
  return WaitForSingleObject(process.Get(), kCloseGraceMs) == WAIT_OBJECT_0 ? Q_OK : (uint32_t)ERROR_TIMEOUT;
}

uint32_t ParentProcessImagePath(wchar_t (&path)[Q_PATH]) {
  path[0] = 0;
  const DWORD self = GetCurrentProcessId();
  CFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return LastErrorOr();
  DWORD parent = 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snapshot.Get(), &entry); ok; ok = Process32NextW(snapshot.Get(), &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  if (parent == 0) return ERROR_NOT_FOUND;
  CHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent));
  if (!process) return LastErrorOr();
  // A process id is reused once its process has ended: the parent must be older than this process.
  FILETIME parentStart, selfStart, exited, kernel, user;
  if (!GetProcessTimes(process.Get(), &parentStart, &exited, &kernel, &user) ||
      !GetProcessTimes(GetCurrentProcess(), &selfStart, &exited, &kernel, &user))
    return LastErrorOr();
  if (CompareFileTime(&parentStart, &selfStart) > 0) return ERROR_NOT_FOUND;
  const auto query = SystemProc<decltype(&::QueryFullProcessImageNameW)>(L"kernel32.dll", "QueryFullProcessImageNameW");
  if (!query) return LastErrorOr();
  wchar_t image[Q_PATH] = {};
  DWORD length = Q_PATH;
  if (!query(process.Get(), 0, image, &length)) return LastErrorOr();
  BoundedCopyW(path, Q_PATH, image);
  return Q_OK;
}

uint32_t StartInheriting(const wchar_t* application, const wchar_t* command, const wchar_t* folder, StartWindow window,
                         HANDLE handle, InheritedAs as, CHandle* process, DWORD* processId) {
  if (process) process->Reset();
  if (processId) *processId = 0;
  if (!command || !command[0] || !handle || handle == INVALID_HANDLE_VALUE) return Q_E_INVALIDARG;
  // CreateProcessW may write into the command line.
  const size_t length = wcslen(command) + 1;
  std::unique_ptr<wchar_t[]> line(new (std::nothrow) wchar_t[length]);
  if (!line) return Q_E_NOMEM;
  wmemcpy(line.get(), command, length);

  // Inheritable only while the process is made.
  if (!SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return LastErrorOr();
  struct NotInheritable {
    HANDLE h;
    ~NotInheritable() { SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0); }
  } restore{handle};

  using InitList = decltype(&::InitializeProcThreadAttributeList);
  using UpdateList = decltype(&::UpdateProcThreadAttribute);
  using DeleteList = decltype(&::DeleteProcThreadAttributeList);
  const auto initList = SystemProc<InitList>(L"kernel32.dll", "InitializeProcThreadAttributeList");
  const auto updateList = SystemProc<UpdateList>(L"kernel32.dll", "UpdateProcThreadAttribute");
  const auto deleteList = SystemProc<DeleteList>(L"kernel32.dll", "DeleteProcThreadAttributeList");
  std::unique_ptr<uint8_t[]> listBytes;
  struct ListOwner {
    DeleteList remove;
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListOwner() {
      if (list) remove(list);
    }
  } owner{deleteList, nullptr};
  HANDLE inherited = handle;
  if (initList && updateList && deleteList) {
    SIZE_T listSize = 0;
    initList(nullptr, 1, 0, &listSize);
    listBytes.reset(new (std::nothrow) uint8_t[listSize ? listSize : 1]);
    if (!listBytes) return Q_E_NOMEM;
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.get());
    if (!initList(list, 1, 0, &listSize)) return LastErrorOr();
    owner.list = list;
    if (!updateList(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherited, sizeof inherited, nullptr, nullptr))
      return LastErrorOr();
  }

  STARTUPINFOEXW si = {};
  si.StartupInfo.cb = owner.list ? sizeof si : sizeof si.StartupInfo;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  if (window == StartWindow::kHidden) {
    si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
  }
  if (as == InheritedAs::kStandardInput)
    si.StartupInfo.hStdInput = handle;
  else
    si.StartupInfo.hStdOutput = handle;
  si.lpAttributeList = owner.list;
  // No console: a console program (the interpreter) gets no window, a GUI program none of this
  // process's console or pipes.
  const DWORD flags = CREATE_NO_WINDOW | (owner.list ? EXTENDED_STARTUPINFO_PRESENT : 0);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(application, line.get(), nullptr, nullptr, TRUE, flags, nullptr, folder, &si.StartupInfo, &pi))
    return LastErrorOr();
  CHandle started(pi.hProcess), thread(pi.hThread);
  if (processId) *processId = pi.dwProcessId;
  if (process) *process = std::move(started);
  return Q_OK;
}
