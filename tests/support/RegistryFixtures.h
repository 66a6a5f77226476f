// Plain registry access for tests that check what the code under test wrote, and scratch keys
// removed before and after.
#pragma once
#include <windows.h>

#include <string>

namespace qtest {

// The stored type and bytes of a value, read with plain system calls in one view.
struct RawValue {
  LONG result = -1;
  DWORD type = 0;
  std::string bytes;
};

inline RawValue RawRead(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view) {
  RawValue v;
  HKEY key = nullptr;
  v.result = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key);
  if (v.result != 0) return v;
  char data[16384];
  DWORD size = sizeof data;
  v.result = RegQueryValueExW(key, name, nullptr, &v.type, reinterpret_cast<BYTE*>(data), &size);
  if (v.result == 0) v.bytes.assign(data, size);
  RegCloseKey(key);
  return v;
}

inline bool RawKeyExists(HKEY root, const std::wstring& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != 0) return false;
  RegCloseKey(key);
  return true;
}

inline LONG RawWrite(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD size,
                     REGSAM view) {
  HKEY key = nullptr;
  LONG r = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
  if (r != 0) return r;
  r = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return r;
}

// A text's UTF-16 bytes with the NUL, as REG_SZ stores it.
inline std::string Utf16Bytes(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
}

// A key below HKCU\Software\QuillonTest and HKLM\SOFTWARE\QuillonTest (both views), removed before
// and after (the shared parent keys stay).
class ScratchKeys {
 public:
  // exact: the key is named tag itself (for keys that test data names), else tag + a unique suffix.
  explicit ScratchKeys(const wchar_t* tag, bool exact = false) {
    static LONG counter = 0;
    m_name = exact ? std::wstring(tag)
                   : std::wstring(tag) + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                         std::to_wstring(InterlockedIncrement(&counter));
    cu = L"Software\\QuillonTest\\" + m_name;
    lm = L"SOFTWARE\\QuillonTest\\" + m_name;
    Clean();
  }
  ~ScratchKeys() { Clean(); }
  ScratchKeys(const ScratchKeys&) = delete;
  ScratchKeys& operator=(const ScratchKeys&) = delete;
  const std::wstring& Name() const { return m_name; }

  std::wstring cu, lm;

 private:
  void Clean() {
    for (REGSAM view : {(REGSAM)KEY_WOW64_64KEY, (REGSAM)KEY_WOW64_32KEY}) {
      DeleteBelow(HKEY_CURRENT_USER, L"Software\\QuillonTest", view);
      DeleteBelow(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QuillonTest", view);
      // The shared parent stays: test programs run in parallel within a prefix, and deleting it
      // while another one creates its keys below it one level at a time fails that creation with
      // ERROR_KEY_DELETED.
    }
  }
  void DeleteBelow(HKEY root, const wchar_t* parent, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, parent, 0, KEY_ALL_ACCESS | view, &key) != 0) return;
    RegDeleteTreeW(key, m_name.c_str());
    RegDeleteKeyExW(key, m_name.c_str(), view, 0);
    RegCloseKey(key);
  }
  std::wstring m_name;
};

}  // namespace qtest
