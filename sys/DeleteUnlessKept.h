// A file this code created, deleted again when the scope ends unless it is kept: the clean-up of
// a step that must leave nothing behind when it fails part way.
#pragma once
#include <windows.h>

// Deletes the file it names when it is destroyed, unless Keep was called. The deletion keeps the
// last error, so the failing call's error can still be read once the scope has ended; whether it
// succeeds is not part of any result. Declare it before the handles that write the file, so that
// they are closed before the deletion. The path is not copied and must outlive the owner.
class CDeleteUnlessKept {
 public:
  CDeleteUnlessKept() = default;
  // path: the file just created here; null names none.
  explicit CDeleteUnlessKept(const wchar_t* path) : m_path(path) {}
  ~CDeleteUnlessKept() {
    if (!m_path) return;
    const DWORD error = GetLastError();
    DeleteFileW(m_path);
    SetLastError(error);
  }
  CDeleteUnlessKept(const CDeleteUnlessKept&) = delete;
  CDeleteUnlessKept& operator=(const CDeleteUnlessKept&) = delete;

  // Names the file once it has been created (the owner was declared before its handle).
  void Set(const wchar_t* path) { m_path = path; }
  // The file stays: the step succeeded or the file is no longer this code's.
  void Keep() { m_path = nullptr; }

 private:
  const wchar_t* m_path = nullptr;
};
