// The run's text log, asked for with "/LOG=<path>": UTF-8 lines "<local time> [<process id>]
// <text>" appended to one file. Without a path nothing is written.
//
// One writer per process, opened once by its wide path for appending only, shared for reading and
// writing: the uninstall launcher and its copy append to the same file, each line with one write
// at the file's end, so lines of the two processes never mix. Nothing is buffered in the process:
// a line is in the file when Line returns, also when the process ends abruptly afterwards.
// Thread-safe: the main thread and the dialog's worker write through one lock.
#pragma once
#include <windows.h>

#include <cstdint>

// The engine's own version, as the log names it.
constexpr wchar_t kEngineVersionText[] = L"1.0.0.0";

class CRunLog {
 public:
  static CRunLog& Instance();

  // Opens path for appending (created when missing). 0, a Win32 error of CreateFileW, or
  // ERROR_CANT_ACCESS_FILE when path is a link (reparse point), a file with more than one name,
  // a folder or a device: the program runs elevated, and a log path in a folder its user can
  // write to must not lead its appends into another file. A second Open while open is refused
  // with ERROR_ALREADY_INITIALIZED.
  [[nodiscard]] uint32_t Open(const wchar_t* path);
  void Close();
  bool IsOpen() const;
  // One line from a printf-style wide format; cut at 2000 characters. Nothing when not open.
  void Line(const wchar_t* format, ...);

  CRunLog(const CRunLog&) = delete;
  CRunLog& operator=(const CRunLog&) = delete;

 private:
  CRunLog();
  ~CRunLog();

  CRITICAL_SECTION m_lock;
  HANDLE m_file = INVALID_HANDLE_VALUE;
};

// Shorthand for CRunLog::Instance().Line(...).
#define QLOG(...) CRunLog::Instance().Line(__VA_ARGS__)
