// Run-time loading of system DLLs from the system folder.
#include "sys/SystemDll.h"

#include <cwchar>

#include "text/TextUtil.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

void RestrictDllSearchToSystem() {
  const auto setDefault = SystemProc<BOOL(WINAPI*)(DWORD)>(L"kernel32.dll", "SetDefaultDllDirectories");
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Also take the current folder out of the search order of older systems.
  const auto setDirectory = SystemProc<BOOL(WINAPI*)(LPCWSTR)>(L"kernel32.dll", "SetDllDirectoryW");
  if (setDirectory) setDirectory(L"");
}

namespace {

// The full path of name in the system folder; false when there is no name or it does not fit.
bool SystemLibraryPath(const wchar_t* name, wchar_t (&path)[Q_PATH]) {
  path[0] = 0;
  if (!name || !name[0]) return false;
  // A full path from the system folder works on every version, with or without the search flags.
  const UINT n = GetSystemDirectoryW(path, Q_PATH);
  if (n == 0 || n >= Q_PATH) return false;
  // Appending cuts what does not fit: a cut name would load another file, so it is refused first.
  if (n + 1 + wcslen(name) >= Q_PATH) return false;
  return BoundedAppendW(path, Q_PATH, L"\\") && BoundedAppendW(path, Q_PATH, name);
}

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* name) {
  wchar_t path[Q_PATH];
  if (!SystemLibraryPath(name, path)) return nullptr;
  HMODULE h = GetModuleHandleW(path);
  if (h) return h;
  // The module stays loaded for the life of the process; the loader counts repeated loads.
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadedSystemLibrary(const wchar_t* name) {
  wchar_t path[Q_PATH];
  return SystemLibraryPath(name, path) ? GetModuleHandleW(path) : nullptr;
}

FARPROC GetSystemProc(const wchar_t* dll, const char* function) {
  HMODULE h = LoadSystemLibrary(dll);
  if (!h) return nullptr;
  return GetProcAddress(h, function);
}
