// Records how it was started in "<own path>.args" (UTF-8): the argument text after the program
// name and the show state from the start-up record. Options among the arguments:
//   --sleep=N  waits N ms before writing the record (a long-running program when N is large)
//   --exit=N   exits with code N (default 42)
// Has no version resource.
#include <windows.h>

#include <cwchar>
#include <string>

static std::wstring ArgumentText() {
  const wchar_t* p = GetCommandLineW();
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  std::wstring text(p);
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.pop_back();
  return text;
}

static long Option(const std::wstring& args, const wchar_t* name, long fallback) {
  const size_t at = args.find(name);
  if (at == std::wstring::npos) return fallback;
  return wcstol(args.c_str() + at + wcslen(name), nullptr, 10);
}

int main() {
  const std::wstring args = ArgumentText();
  Sleep((DWORD)Option(args, L"--sleep=", 0));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? (int)startup.wShowWindow : -1;
  const std::wstring record = L"args=" + args + L"\nshow=" + std::to_wstring(show) + L"\n";

  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path = std::wstring(self) + L".args";
  char utf8[4096];
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, record.c_str(), (int)record.size(), utf8, sizeof utf8, nullptr, nullptr);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(file, utf8, (DWORD)n, &written, nullptr);
  CloseHandle(file);
  return (int)Option(args, L"--exit=", 42);
}
