// Plain registry access for tests that check what the code under test wrote, and scratch keys
// removed before and after.
#pragma once
#include <windows.h>

#include <sddl.h>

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

// "\REGISTRY\USER\<SID>" of this process's user: the hive HKCU opens.
inline std::wstring UserHiveNtPath() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  alignas(8) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  std::wstring path;
  wchar_t* text = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    path = std::wstring(L"\\REGISTRY\\USER\\") + text;
    LocalFree(text);
  }
  CloseHandle(token);
  return path;
}

// A registry symbolic link (REG_OPTION_CREATE_LINK and its "SymbolicLinkValue") at path below root
// that points at target, an NT registry path.
inline LONG CreateLink(HKEY root, const std::wstring& path, const std::wstring& target, REGSAM view = 0) {
  HKEY key = nullptr;
  LONG r = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                           KEY_ALL_ACCESS | KEY_CREATE_LINK | view, nullptr, &key, nullptr);
  if (r != 0) return r;
  r = RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.data()),
                     (DWORD)(target.size() * sizeof(wchar_t)));
  RegCloseKey(key);
  return r;
}

// Is the key at path a link (opened as itself)?
inline bool LinkExists(HKEY root, const std::wstring& path, REGSAM view = 0) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), REG_OPTION_OPEN_LINK, KEY_READ | view, &key) != 0) return false;
  DWORD type = 0;
  const bool link =
      RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == 0 && type == REG_LINK;
  RegCloseKey(key);
  return link;
}

// Removes the link at path itself (a deletion by path would follow it).
inline void RemoveLink(HKEY root, const std::wstring& path, REGSAM view = 0) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS | view, &key) != 0) return;
  using NtDeleteKeyFn = LONG(NTAPI*)(HANDLE);
  auto deleteKey = reinterpret_cast<NtDeleteKeyFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
  if (deleteKey) deleteKey(key);
  RegCloseKey(key);
}

// A link made for one scope and removed as a link at its end, before a scratch key's clean-up
// (which deletes by path) could follow it. Declare it after the ScratchKeys it lies in.
class ScopedLink {
 public:
  ScopedLink(HKEY root, const std::wstring& path, const std::wstring& target, REGSAM view = 0)
      : m_root(root), m_path(path), m_view(view), m_result(CreateLink(root, path, target, view)) {}
  ~ScopedLink() { RemoveLink(m_root, m_path, m_view); }
  ScopedLink(const ScopedLink&) = delete;
  ScopedLink& operator=(const ScopedLink&) = delete;
  LONG Result() const { return m_result; }

 private:
  HKEY m_root;
  std::wstring m_path;
  REGSAM m_view;
  LONG m_result;
};

// What a key below HKCU is, opened as itself: absent, an empty key (no keys or values), a link
// (with its target), or a key with contents of its own.
enum class KeyKind { kAbsent, kEmptyKey, kLink, kOwnKey };
inline KeyKind KindOfUserKey(const wchar_t* path, std::wstring* linkTarget = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, REG_OPTION_OPEN_LINK, KEY_READ, &key) != 0) return KeyKind::kAbsent;
  wchar_t text[1024] = {};
  DWORD type = 0;
  DWORD bytes = sizeof text - sizeof(wchar_t);
  DWORD subkeys = 0, values = 0;
  KeyKind kind = KeyKind::kOwnKey;
  if (RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) == 0 &&
      type == REG_LINK) {
    kind = KeyKind::kLink;
    if (linkTarget) linkTarget->assign(text, bytes / sizeof(wchar_t));
  } else if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr) == 0 &&
             subkeys == 0 && values == 0) {
    kind = KeyKind::kEmptyKey;
  }
  RegCloseKey(key);
  return kind;
}

// HKCU\Software\Classes made a link to target (an NT path in the user's hive) for the object's
// life, as Windows has it (a link to "\REGISTRY\USER\<SID>_Classes"); a fresh Wine prefix has no
// such key. Made() is false when the key exists with keys or values of its own: it is left alone.
// Afterwards the key is as it was (absent, an empty key, or a link to its earlier target). Tests
// that use it take the lock "userclasses".
class UserClassesLink {
 public:
  explicit UserClassesLink(const std::wstring& target) : m_before(KindOfUserKey(kPath, &m_earlierTarget)) {
    if (m_before == KeyKind::kOwnKey) return;
    if (m_before == KeyKind::kLink) {
      RemoveLink(HKEY_CURRENT_USER, kPath);
    } else if (m_before == KeyKind::kEmptyKey) {
      RegDeleteKeyW(HKEY_CURRENT_USER, kPath);
    }
    m_made = CreateLink(HKEY_CURRENT_USER, kPath, target) == 0;
  }
  ~UserClassesLink() {
    if (m_before == KeyKind::kOwnKey) return;
    RemoveLink(HKEY_CURRENT_USER, kPath);
    if (m_before == KeyKind::kLink) {
      CreateLink(HKEY_CURRENT_USER, kPath, m_earlierTarget);
    } else if (m_before == KeyKind::kEmptyKey) {
      HKEY key = nullptr;
      if (RegCreateKeyExW(HKEY_CURRENT_USER, kPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == 0)
        RegCloseKey(key);
    }
  }
  UserClassesLink(const UserClassesLink&) = delete;
  UserClassesLink& operator=(const UserClassesLink&) = delete;
  bool Made() const { return m_made; }

 private:
  static constexpr const wchar_t* kPath = L"Software\\Classes";
  std::wstring m_earlierTarget;
  KeyKind m_before;
  bool m_made = false;
};

}  // namespace qtest
