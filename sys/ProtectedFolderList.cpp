// The machine's protected folders and the check a deletion makes first (sys/ProtectedFolderList.h).
#include "sys/ProtectedFolderList.h"

#include <windows.h>
#include <shlobj.h>

#include <new>

#include "text/ProtectedFolders.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

ProtectedFolderLister g_lister = nullptr;

// Replaces every occurrence of find (exact, case-sensitive), as the built-in variables do.
std::wstring ReplaceEvery(std::wstring text, const wchar_t* find, const wchar_t* with) {
  const size_t findLength = wcslen(find);
  const size_t withLength = wcslen(with);
  for (size_t at = text.find(find); at != std::wstring::npos; at = text.find(find, at + withLength))
    text.replace(at, findLength, with);
  return text;
}

std::wstring ParentOf(std::wstring path) {
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  const size_t slash = path.rfind(L'\\');
  if (slash == std::wstring::npos) return std::wstring();
  path.resize(slash);
  return path;
}

void AddShellFolder(int csidl, std::vector<std::wstring>* folders) {
  // The current location and the default one (what the built-in variables read); nothing is
  // created.
  for (DWORD type : {(DWORD)SHGFP_TYPE_CURRENT, (DWORD)SHGFP_TYPE_DEFAULT}) {
    wchar_t path[Q_PATH] = {};
    if (SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr, type, path) != S_OK) continue;
    path[Q_PATH - 1] = 0;
    if (path[0]) folders->push_back(path);
  }
}

std::vector<std::wstring> ReadMachineFolders() {
  std::vector<std::wstring> folders;
  // clang-format off
  const int kFolders[] = {
      CSIDL_WINDOWS,        CSIDL_SYSTEM,           CSIDL_SYSTEMX86,          CSIDL_PROGRAM_FILES,
      CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86, CSIDL_COMMON_APPDATA,
      CSIDL_PROFILE,        CSIDL_APPDATA,          CSIDL_DESKTOP,            CSIDL_DESKTOPDIRECTORY,
      CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU,  CSIDL_PROGRAMS,
      CSIDL_COMMON_PROGRAMS, CSIDL_STARTUP,         CSIDL_COMMON_STARTUP,     CSIDL_LOCAL_APPDATA,
      CSIDL_PERSONAL,       CSIDL_COMMON_DOCUMENTS,
  };
  // clang-format on
  for (int csidl : kFolders) AddShellFolder(csidl, &folders);
  const size_t shell = folders.size();
  for (size_t i = 0; i < shell; ++i) {
    // The 64-bit views as the built-in variables name them ($(pf64), $(sys64), $(sys32)).
    const std::wstring& folder = folders[i];
    folders.push_back(ReplaceEvery(folder, L"Program Files (x86)", L"Program Files"));
    folders.push_back(ReplaceEvery(ReplaceEvery(folder, L"System32", L"SysWow64"), L"system32", L"SysWow64"));
    folders.push_back(ReplaceEvery(folder, L"SysWow64", L"System32"));
  }
  wchar_t windows[Q_PATH] = {};
  const UINT n = GetSystemWindowsDirectoryW(windows, Q_PATH);
  if (n != 0 && n < Q_PATH) {
    for (const wchar_t* below : {L"\\System32", L"\\SysWOW64", L"\\Sysnative"})
      folders.push_back(std::wstring(windows) + below);
  }
  // Users (the profiles' folder) and the all-users folder ($(usercommon)).
  wchar_t path[Q_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_PROFILE | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK)
    folders.push_back(ParentOf(path));
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_DESKTOPDIRECTORY | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT,
                       path) == S_OK)
    folders.push_back(ParentOf(path));
  return folders;
}

// Whether two absolute paths name the same folder: each holds the other.
bool SameFolder(const std::wstring& a, const std::wstring& b) {
  if (a.empty() || b.empty()) return false;
  const wchar_t* first = a.c_str();
  const wchar_t* second = b.c_str();
  return IsProtectedFolder(first, &second, 1) && IsProtectedFolder(second, &first, 1);
}

// The path made absolute, and with its short names long where it exists.
void Spellings(const wchar_t* path, std::vector<std::wstring>* out) {
  out->push_back(path);
  const DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);
  if (size == 0) return;
  std::wstring full(size, L'\0');
  const DWORD n = GetFullPathNameW(path, size, &full[0], nullptr);
  if (n == 0 || n >= size) return;
  full.resize(n);
  out->push_back(full);
  const DWORD longSize = GetLongPathNameW(full.c_str(), nullptr, 0);
  if (longSize == 0) return;
  std::wstring longPath(longSize, L'\0');
  const DWORD m = GetLongPathNameW(full.c_str(), &longPath[0], longSize);
  if (m == 0 || m >= longSize) return;
  longPath.resize(m);
  out->push_back(longPath);
}

}  // namespace

uint32_t MachineProtectedFolders(std::vector<std::wstring>* folders) {
  try {
    folders->clear();
    // Made once and never destroyed: the engine's clean-up deletes its package folder from a
    // static destructor at the process's exit, after function statics made later than the engine
    // are gone.
    static const std::vector<std::wstring>* const machine = new std::vector<std::wstring>(ReadMachineFolders());
    *folders = *machine;
    if (g_lister) g_lister(folders);
    return Q_OK;
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

uint32_t CheckDeletableFolder(const wchar_t* path) {
  if (!path || !path[0]) return Q_OK;
  try {
    std::vector<std::wstring> folders;
    // Without the list nothing is deleted.
    if (MachineProtectedFolders(&folders) != Q_OK) return Q_E_PROTECTED;
    std::vector<const wchar_t*> list;
    list.reserve(folders.size());
    for (const std::wstring& folder : folders) list.push_back(folder.c_str());
    // Every profile, not only this user's: a folder right inside the profiles' folder.
    std::wstring users;
    wchar_t profile[Q_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_PROFILE | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, profile) == S_OK)
      users = ParentOf(profile);
    std::vector<std::wstring> spellings;
    Spellings(path, &spellings);
    for (const std::wstring& spelling : spellings) {
      if (IsProtectedFolder(spelling.c_str(), list.data(), list.size())) return Q_E_PROTECTED;
      if (!users.empty() && SameFolder(ParentOf(spelling), users)) return Q_E_PROTECTED;
    }
    return Q_OK;
  } catch (const std::bad_alloc&) {
    return Q_E_PROTECTED;
  }
}

ProtectedFolderLister SetProtectedFolderListerForTest(ProtectedFolderLister lister) {
  const ProtectedFolderLister previous = g_lister;
  g_lister = lister;
  return previous;
}
