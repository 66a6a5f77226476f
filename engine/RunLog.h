// The run's text log, asked for with "/LOG=<path>": UTF-8 lines "<local time> [<process id>]
// <text>" appended to one file. Without a path nothing is written.
//
// One writer per process, opened once for appending only, shared for reading and writing: the
// uninstall launcher and its copy append to the same file, each line with one write at the file's
// end, so lines of the two processes never mix. Nothing is buffered in the process: a line is in
// the file when Line returns, also when the process ends abruptly afterwards. Thread-safe: the
// main thread and the dialog's worker write through one lock.
//
// The program runs elevated, and its user names the log: the log is only ever a log, and only
// where that user could put one. Its path is opened from the volume, folder by folder, each
// relative to the one before and never through a link or junction (sys/HeldPath.h); missing
// folders are made; only a new regular file is created or an existing regular file with one name
// appended to, never a stream, a device or a name the shell would run. An administrator elevated
// by UAC gets the log only where the same user unelevated could make or append to it (the access
// check of sys/UserAccess.h); a run as SYSTEM writes where it is told.
#pragma once
#include <windows.h>

#include <cstdint>

#include "sys/Handles.h"
#include "sys/Locks.h"

class CUserAccess;

// The engine's own version, as the log names it.
constexpr wchar_t kEngineVersionText[] = L"1.0.0.0";

class CRunLog {
 public:
  static CRunLog& Instance();

  // Opens the full path for appending (created when missing, with its missing folders), within
  // what this process's user may do (CUserAccess::ForProcess). 0; ERROR_INVALID_NAME for a path
  // that is not a full path of plain names (a stream, a device name, a relative path) or a name
  // the shell would run; ERROR_CANT_ACCESS_FILE for a link or junction on the way or at the end,
  // a file with more than one name, a folder or a device; ERROR_ACCESS_DENIED where the user
  // could not make or append to it; another Win32 error of the opening. A second Open while open
  // is refused with ERROR_ALREADY_INITIALIZED.
  [[nodiscard]] uint32_t Open(const wchar_t* path);
  // The same within what access allows (a test's restricted user).
  [[nodiscard]] uint32_t Open(const wchar_t* path, const CUserAccess& access);
  void Close();
  bool IsOpen() const;
  // One line from a printf-style wide format; cut at 2000 characters. Nothing when not open.
  void Line(const wchar_t* format, ...);

  CRunLog(const CRunLog&) = delete;
  CRunLog& operator=(const CRunLog&) = delete;

 private:
  CRunLog();
  ~CRunLog();

  CCriticalSection m_lock;
  CHandle m_file;
};

// Shorthand for CRunLog::Instance().Line(...).
#define QLOG(...) CRunLog::Instance().Line(__VA_ARGS__)
