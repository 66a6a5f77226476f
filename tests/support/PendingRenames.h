// The system's list of file operations left to the next restart (PendingFileRenameOperations), for
// tests that check what was scheduled and take their own entries out again afterwards.
#pragma once
#include <windows.h>

#include <cwctype>
#include <string>
#include <vector>

namespace qtest {

// One delayed operation as stored: "\??\C:\x" forms, "!" before a replacing target, "" to delete.
struct PendingRename {
  std::wstring from, to;
};

inline std::wstring LowerText(std::wstring s) {
  for (wchar_t& c : s) c = (wchar_t)towlower(c);
  return s;
}

// "\??\C:\x" and "!\??\C:\x" as c:\x (lower case) for comparisons.
inline std::wstring PendingPlainPath(std::wstring s) {
  if (!s.empty() && s[0] == L'!') s.erase(0, 1);
  if (s.compare(0, 4, L"\\??\\") == 0) s.erase(0, 4);
  return LowerText(s);
}

constexpr wchar_t kSessionManagerKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingRenamesValue[] = L"PendingFileRenameOperations";

// The operations in the order the restart applies them.
inline std::vector<PendingRename> ReadPendingRenames() {
  std::vector<PendingRename> ops;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return ops;
  DWORD type = 0, size = 0;
  std::vector<wchar_t> data;
  if (RegQueryValueExW(key, kPendingRenamesValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size) {
    data.resize(size / sizeof(wchar_t) + 2, 0);
    RegQueryValueExW(key, kPendingRenamesValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  }
  RegCloseKey(key);
  // Pairs of strings; an empty source ends the list (an empty target is a deletion).
  const size_t end = size / sizeof(wchar_t);
  for (size_t i = 0; i < end && data[i];) {
    PendingRename op;
    op.from = &data[i];
    i += op.from.size() + 1;
    if (i >= end) break;
    op.to = &data[i];
    i += op.to.size() + 1;
    ops.push_back(op);
  }
  return ops;
}

// The index of the first operation from -> to (plain paths, any case; "" for a deletion) at or
// after start, or -1.
inline int FindPendingRename(const std::vector<PendingRename>& ops, const std::wstring& from, const std::wstring& to,
                             size_t start = 0) {
  for (size_t i = start; i < ops.size(); ++i)
    if (PendingPlainPath(ops[i].from) == LowerText(from) && PendingPlainPath(ops[i].to) == LowerText(to)) return (int)i;
  return -1;
}

// The index of the first operation on from, or -1.
inline int FindPendingRenameFrom(const std::vector<PendingRename>& ops, const std::wstring& from) {
  for (size_t i = 0; i < ops.size(); ++i)
    if (PendingPlainPath(ops[i].from) == LowerText(from)) return (int)i;
  return -1;
}

// On destruction removes the operations on paths inside a folder (the folder itself included) and
// on the temporary files those operations move to, so that no later restart of the test prefix
// acts on them.
class PendingRenamesCleanup {
 public:
  explicit PendingRenamesCleanup(const std::wstring& folder) : m_folder(LowerText(folder) + L"\\") {}
  ~PendingRenamesCleanup() {
    const std::vector<PendingRename> ops = ReadPendingRenames();
    std::vector<std::wstring> targets;
    std::vector<PendingRename> kept;
    for (const PendingRename& op : ops) {
      const std::wstring from = PendingPlainPath(op.from);
      bool ours = from.compare(0, m_folder.size(), m_folder) == 0 || from + L"\\" == m_folder;
      for (const std::wstring& t : targets) ours = ours || from == t;
      if (!ours) {
        kept.push_back(op);
      } else if (!op.to.empty()) {
        targets.push_back(PendingPlainPath(op.to));
      }
    }
    if (kept.size() == ops.size()) return;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (kept.empty()) {
      RegDeleteValueW(key, kPendingRenamesValue);
    } else {
      std::vector<wchar_t> data;
      for (const PendingRename& op : kept) {
        data.insert(data.end(), op.from.begin(), op.from.end());
        data.push_back(0);
        data.insert(data.end(), op.to.begin(), op.to.end());
        data.push_back(0);
      }
      data.push_back(0);
      RegSetValueExW(key, kPendingRenamesValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                     (DWORD)(data.size() * sizeof(wchar_t)));
    }
    RegCloseKey(key);
  }
  PendingRenamesCleanup(const PendingRenamesCleanup&) = delete;
  PendingRenamesCleanup& operator=(const PendingRenamesCleanup&) = delete;

 private:
  std::wstring m_folder;
};

}  // namespace qtest
