// quillon-helper: dll
// A library planted under a system DLL's name beside a program: loaded, it creates the file
// "<its own file name>.loaded" in the folder the variable QUILLON_PLANTED_MARKS names (beside
// itself without it), so a test sees that a program took it even after the program's folder is
// gone.
#include <windows.h>

#include <cwchar>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t own[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(instance, own, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  wchar_t mark[2 * MAX_PATH] = {};
  wchar_t folder[MAX_PATH] = {};
  const DWORD f = GetEnvironmentVariableW(L"QUILLON_PLANTED_MARKS", folder, MAX_PATH);
  const wchar_t* name = wcsrchr(own, L'\\');
  if (f > 0 && f < MAX_PATH && name) {
    swprintf(mark, sizeof mark / sizeof mark[0], L"%ls%ls.loaded", folder, name);
  } else {
    swprintf(mark, sizeof mark / sizeof mark[0], L"%ls.loaded", own);
  }
  HANDLE file = CreateFileW(mark, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return TRUE;
}
