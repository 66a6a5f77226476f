// Fixtures shared by the file and process operation tests: the helper programs of the build, running
// processes that are ended when a test is over, files held open by another process, and the
// system's list of operations left to the next restart.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace qtest {

// A helper program or library of the build (bin folder).
inline std::wstring HelperPath(const std::wstring& name) { return BinDir() + L"\\" + name; }

inline bool CopyHelper(const std::wstring& name, const std::wstring& destination) {
  return CopyFileW(HelperPath(name).c_str(), destination.c_str(), FALSE) != FALSE;
}

// What StartState.exe recorded about its start ("args=...\nshow=...\n"), or "" when nothing.
inline std::string StartRecord(const std::wstring& program) {
  std::string text;
  if (!ReadFileBytes(program + L".args", &text)) return "";
  return text;
}

// A started process, ended (if it still runs) and released when the test is over.
class RunningProcess {
 public:
  RunningProcess() = default;
  explicit RunningProcess(const std::wstring& commandLine) { m_handle = Start(commandLine, &m_id); }
  ~RunningProcess() {
    if (!m_handle) return;
    if (WaitForSingleObject(m_handle, 0) == WAIT_TIMEOUT) {
      TerminateProcess(m_handle, 0xDEAD);
      WaitForSingleObject(m_handle, 5000);
    }
    CloseHandle(m_handle);
  }
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  bool Started() const { return m_handle != nullptr; }
  DWORD Id() const { return m_id; }
  HANDLE Handle() const { return m_handle; }
  bool Running() const { return m_handle && WaitForSingleObject(m_handle, 0) == WAIT_TIMEOUT; }
  bool WaitEnded(DWORD ms) const { return m_handle && WaitForSingleObject(m_handle, ms) == WAIT_OBJECT_0; }
  DWORD ExitCode() const {
    DWORD code = 0xFFFFFFFF;
    if (m_handle) GetExitCodeProcess(m_handle, &code);
    return code;
  }

 private:
  HANDLE m_handle = nullptr;
  DWORD m_id = 0;
};

// A long-running copy of StartState.exe: "<program>" --sleep=<ms>.
inline std::wstring LongRunningCommand(const std::wstring& program, DWORD ms = 60000) {
  return L"\"" + program + L"\" --sleep=" + std::to_wstring(ms);
}

// A copy of StartState.exe at path, started to run for a minute; Ready() once it runs.
class LongRunningProgram {
 public:
  explicit LongRunningProgram(const std::wstring& path)
      : m_copied(CopyHelper(L"StartState.exe", path)), m_process(LongRunningCommand(path)) {
    // Give the new process time to map its image before tests look at the file.
    if (m_process.Started()) Sleep(300);
  }
  bool Ready() const { return m_copied && m_process.Running(); }
  RunningProcess& Process() { return m_process; }

 private:
  bool m_copied;
  RunningProcess m_process;
};

// path held open without any sharing for the object's life, as a program using it would hold it:
// sharing is checked per handle, so the test's own process holds it as well as another would,
// without depending on a helper's start under load. Held() once the file is open.
class HeldFile {
 public:
  explicit HeldFile(const std::wstring& path)
      : m_file(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() {
    if (Held()) CloseHandle(m_file);
  }
  bool Held() const { return m_file != INVALID_HANDLE_VALUE; }

 private:
  HANDLE m_file;
};

// A process's top-level window of the given class, found without the code under test.
inline HWND WaitForClassWindow(DWORD pid, const wchar_t* windowClass, DWORD timeoutMs = 60000) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
    for (HWND w = FindWindowW(windowClass, nullptr); w; w = FindWindowExW(nullptr, w, windowClass, nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(w, &owner);
      if (owner == pid) return w;
    }
    Sleep(50);
  }
  return nullptr;
}

}  // namespace qtest
