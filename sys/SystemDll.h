// Functions of system DLLs that are not loaded at start (version.dll, crypt32.dll, ...), looked up
// at run time from the system folder only, never from the program's own folder.
#pragma once
#include <windows.h>

// The module, loaded once from the system folder and kept for the life of the process; null when
// it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* name);
// The module when the system folder's library of that name is in the process already, without
// loading it; null otherwise.
HMODULE LoadedSystemLibrary(const wchar_t* name);
// The function, or null (with the last-error value set) when the DLL or the function is missing.
FARPROC GetSystemProc(const wchar_t* dll, const char* function);

// Typed form: auto f = SystemProc<decltype(&::GetFileVersionInfoSizeW)>(L"version.dll", "GetFileVersionInfoSizeW");
template <class F>
F SystemProc(const wchar_t* dll, const char* function) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetSystemProc(dll, function)));
}

// Restricts the process's DLL search to the system folder (where the system supports it).
void RestrictDllSearchToSystem();
