// The run's text log: the safe opening, the line format and the locked append.
#include "engine/RunLog.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <new>
#include <string>

#include "sys/HeldPath.h"
#include "sys/UserAccess.h"
#include "text/Result.h"
#include "text/RunnableName.h"

namespace {

constexpr size_t kLineChars = 2000;

}  // namespace

CRunLog& CRunLog::Instance() {
  static CRunLog log;
  return log;
}

CRunLog::CRunLog() = default;

CRunLog::~CRunLog() { Close(); }

bool CRunLog::IsOpen() const { return (bool)m_file; }

uint32_t CRunLog::Open(const wchar_t* path) {
  CUserAccess access;
  // Without knowing what the user may do, the access check refuses every place.
  (void)CUserAccess::ForProcess(&access);
  return Open(path, access);
}

uint32_t CRunLog::Open(const wchar_t* path, const CUserAccess& access) {
  if (!path || !path[0]) return ERROR_INVALID_PARAMETER;
  const wchar_t* slash = wcsrchr(path, L'\\');
  if (!slash || !slash[1]) return ERROR_INVALID_NAME;
  const wchar_t* name = slash + 1;
  if (IsShellRunnableName(name)) return ERROR_INVALID_NAME;
  CCriticalSectionGuard locked(m_lock);
  uint32_t result = 0;
  if (m_file) {
    result = ERROR_ALREADY_INITIALIZED;
  } else {
    try {
      // The folder part with its closing "\" ("C:\" for a file in a drive's root).
      const std::wstring folder(path, (size_t)(slash - path) + 1);
      CHeldPath held;
      result = held.OpenFolder(folder.c_str(), true, false, access);
      if (result == Q_E_INVALIDARG) result = ERROR_INVALID_NAME;
      CHandle file;
      if (result == 0) result = held.OpenFileForAppend(name, access, &file);
      if (result == Q_E_INVALIDARG) result = ERROR_INVALID_NAME;
      if (result == 0) m_file = std::move(file);
    } catch (const std::bad_alloc&) {
      result = Q_E_NOMEM;
    }
  }
  return result;
}

void CRunLog::Close() {
  CCriticalSectionGuard locked(m_lock);
  m_file.Reset();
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
    CCriticalSectionGuard locked(m_lock);
    if (m_file) {
      DWORD written = 0;
      WriteFile(m_file.Get(), bytes, (DWORD)size, &written, nullptr);
    }
  }
  SetLastError(err);
}
