// quillon-helper: gui
// A slow action for the end-to-end tests: waits until the file named on its command line exists,
// deletes it and ends with exit code 0. It gives up after two minutes with exit code 0x7E, so
// that a failed test leaves nothing running.
//   GateWait <path>        (the path may be quoted)
#include <windows.h>

#include <cwchar>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  std::wstring path = commandLine ? commandLine : L"";
  while (!path.empty() && (path.back() == L' ' || path.back() == L'"')) path.pop_back();
  size_t first = path.find_first_not_of(L" \"");
  path = first == std::wstring::npos ? std::wstring() : path.substr(first);
  if (path.empty()) return 2;
  const DWORD start = GetTickCount();
  while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount() - start > 120000) return 0x7E;
    Sleep(20);
  }
  DeleteFileW(path.c_str());
  return 0;
}
