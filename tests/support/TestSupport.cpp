// Shared helpers for the Windows tests.
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <vector>

#include "text/TextUtil.h"

namespace qtest {

// Reads the test setup from environment variables and wraps plain Win32 calls for files, processes
// and text, so that tests can prepare and inspect state without the code under test. A variable
// that is unset, empty or too long for the 4096-character buffer reads as an empty string, and
// callers look for that alone. ScratchDir makes a folder and hands it to DeleteTree at the end;
// RunAndWait builds on Start and closes the handle it gets. Failures come back as false, null or a
// negative code, except that a scratch folder that cannot be made fails the running test.
static std::wstring Env(const wchar_t* name) {
  wchar_t buf[4096];
  const DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  if (n == 0 || n >= 4096) return L"";
  return buf;
}

std::wstring SourceDir() { return Env(L"QUILLON_SRC_WIN"); }

std::wstring BinDir() {
  std::wstring b = Env(L"QUILLON_BIN_WIN");
  if (!b.empty()) return b;
  wchar_t self[Q_PATH];
  GetModuleFileNameW(nullptr, self, Q_PATH);
  std::wstring s(self);
  return s.substr(0, s.find_last_of(L'\\'));
}

std::wstring DataPath(const std::wstring& relative) { return SourceDir() + L"\\tests\\data\\" + relative; }

// Any value other than "32", an unset variable included, counts as the 64-bit prefix.
std::string PrefixKind() {
  const std::wstring k = Env(L"QUILLON_PREFIX_KIND");
  return k == L"32" ? "32" : "64";
}

bool Is64BitPrefix() { return PrefixKind() == "64"; }

ScratchDir::ScratchDir(const wchar_t* tag) {
  wchar_t temp[Q_PATH];
  GetTempPathW(Q_PATH, temp);
  static LONG counter = 0;
  // A name that is already taken makes CreateDirectoryW fail, and the next counter value is tried.
  // Process 1234 with the tag "qt" starts with "qt_1234_1".
  for (int i = 0; i < 1000; ++i) {
    wchar_t name[Q_PATH];
    swprintf(name, Q_PATH, L"%ls%ls_%lu_%ld", temp, tag, GetCurrentProcessId(), InterlockedIncrement(&counter));
    if (CreateDirectoryW(name, nullptr)) {
      m_path = name;
      return;
    }
  }
  ADD_FAILURE() << "could not create a scratch folder";
}

ScratchDir::~ScratchDir() {
  if (!m_path.empty()) DeleteTree(m_path);
}

void DeleteTree(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return;
  // A read-only attribute would make the deletion of a file or folder fail, so it is cleared
  // first.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring n = fd.cFileName;
      if (n == L"." || n == L"..") continue;
      DeleteTree(path + L"\\" + n);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(path.c_str());
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Empty content skips WriteFile; written stays 0, which equals the size, so the result is still
  // true.
  const BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
  CloseHandle(h);
  return ok && written == bytes.size();
}

bool ReadFileBytes(const std::wstring& path, std::string* bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) bytes->append(buf, got);
  CloseHandle(h);
  return true;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

HANDLE Start(const std::wstring& commandLine, DWORD* pid) {
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into its command line, so it gets a writable copy with its own
  // terminator.
  std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
  cmd.push_back(0);
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
  CloseHandle(pi.hThread);
  if (pid) *pid = pi.dwProcessId;
  return pi.hProcess;
}

int RunAndWait(const std::wstring& commandLine, DWORD timeoutMs) {
  HANDLE h = Start(commandLine);
  if (!h) return -1;
  if (WaitForSingleObject(h, timeoutMs) != WAIT_OBJECT_0) {
    // A timeout ends the program and gives -2, to tell it from a failed start.
    TerminateProcess(h, 0xDEAD);
    CloseHandle(h);
    return -2;
  }
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  CloseHandle(h);
  return (int)code;
}

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  // The length is passed explicitly, so the count holds no terminator and the string gets no extra
  // null.
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), nullptr, 0, nullptr, nullptr);
  std::string s((size_t)n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), &s[0], n, nullptr, nullptr);
  return s;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), (int)utf8.size(), nullptr, 0);
  std::wstring w((size_t)n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), (int)utf8.size(), &w[0], n);
  return w;
}

}  // namespace qtest
