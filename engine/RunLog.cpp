// The run's text log: opening with the link checks, the line format and the locked append.
#include "engine/RunLog.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "sys/Handles.h"

namespace {

constexpr size_t kLineChars = 2000;

}  // namespace

CRunLog& CRunLog::Instance() {
  static CRunLog log;
  return log;
}

CRunLog::CRunLog() { InitializeCriticalSection(&m_lock); }

CRunLog::~CRunLog() {
  Close();
  DeleteCriticalSection(&m_lock);
}

bool CRunLog::IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }

uint32_t CRunLog::Open(const wchar_t* path) {
  if (!path || !path[0]) return ERROR_INVALID_PARAMETER;
  EnterCriticalSection(&m_lock);
  uint32_t result = 0;
  if (m_file != INVALID_HANDLE_VALUE) {
    result = ERROR_ALREADY_INITIALIZED;
  } else {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file, also
    // while another process appends to it.
    CFileHandle file(CreateFileW(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
      const DWORD err = GetLastError();
      result = err ? err : ERROR_OPEN_FAILED;
    } else {
      BY_HANDLE_FILE_INFORMATION info = {};
      if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.Get(), &info) ||
          (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
          info.nNumberOfLinks > 1) {
        result = ERROR_CANT_ACCESS_FILE;
      } else {
        m_file = file.Detach();
      }
    }
  }
  LeaveCriticalSection(&m_lock);
  return result;
}

void CRunLog::Close() {
  EnterCriticalSection(&m_lock);
  if (m_file != INVALID_HANDLE_VALUE) {
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
  }
  LeaveCriticalSection(&m_lock);
}

void CRunLog::Line(const wchar_t* format, ...) {
  if (!IsOpen() || !format) return;
  const DWORD err = GetLastError();  // a log line never changes what a caller reads afterwards
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t text[kLineChars + 64] = {};
  int at = _snwprintf(text, kLineChars, L"%04u-%02u-%02u %02u:%02u:%02u.%03u [%lu] ", now.wYear, now.wMonth, now.wDay,
                      now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, GetCurrentProcessId());
  if (at < 0) at = 0;
  va_list args;
  va_start(args, format);
  const int n = _vsnwprintf(text + at, kLineChars - at, format, args);
  va_end(args);
  // A line that does not fit is cut (the bounded functions leave it unterminated then).
  size_t length = n < 0 ? kLineChars : (size_t)at + (size_t)n;
  if (length > kLineChars) length = kLineChars;
  text[length] = 0;
  // Line breaks inside a text (a result text, a description) stay on this line.
  for (size_t i = 0; i < length; ++i)
    if (text[i] == L'\r' || text[i] == L'\n') text[i] = L' ';
  text[length++] = L'\r';
  text[length++] = L'\n';
  // At most three UTF-8 bytes per UTF-16 unit.
  char bytes[sizeof text / sizeof text[0] * 3];
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, (int)length, bytes, (int)sizeof bytes, nullptr, nullptr);
  if (size > 0) {
    EnterCriticalSection(&m_lock);
    if (m_file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(m_file, bytes, (DWORD)size, &written, nullptr);
    }
    LeaveCriticalSection(&m_lock);
  }
  SetLastError(err);
}
