// Registry access in wide characters: the view choice on a 64-bit system, key creation one level
// at a time before a value is written, depth-first key-tree deletion, and one rule for the
// registry links met on the way of every call. Every call opens and closes its own keys.
#include "sys/Registry.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <sddl.h>

#include "sys/Handles.h"
#include "sys/NtFile.h"
#include "sys/OsInfo.h"
#include "sys/SystemDll.h"
#include "text/ProtectedKeys.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

constexpr REGSAM kWriteMask = KEY_ALL_ACCESS;
constexpr REGSAM kReadMask = KEY_READ;
constexpr REGSAM kView64 = KEY_WOW64_64KEY;
constexpr REGSAM kView32 = KEY_WOW64_32KEY;
// A key path of a write is held to this many units (with its terminator).
constexpr size_t kKeyPathUnits = Q_PATH;
constexpr size_t kSubkeyNameUnits = Q_PATH;
constexpr DWORD kStringScratchBytes = 8192;

// A tree deletion runs elevated over keys an unelevated user may own (HKCU): a symbolic link
// there may point into HKLM. Every key of the tree is therefore opened relative to its parent's
// handle with REG_OPTION_OPEN_LINK, a link is deleted itself and never enumerated, and every key
// is deleted through its own handle (a deletion by path would follow a link).
using RegDeleteKeyFn = decltype(NtdllCalls::deleteKey);  // NtDeleteKey: NTSTATUS, 0 on success

constexpr wchar_t kLinkValueName[] = L"SymbolicLinkValue";
// The walk goes at most this deep below the deleted key; a deeper key stays, and so do the keys
// above it (their deletion fails while they have subkeys).
constexpr uint32_t kTreeMaxDepth = 512;

// A key opened with REG_OPTION_OPEN_LINK is a link when it holds the link's target value.
bool IsLinkKey(HKEY key) {
  DWORD type = 0;
  DWORD bytes = 0;
  const LONG r = RegQueryValueExW(key, kLinkValueName, nullptr, &type, nullptr, &bytes);
  return (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) && type == REG_LINK;
}

// The keys a walk ends on: an existing key (a link there followed like one on the way), an
// existing or newly created key (every missing key along the path created), or the key itself
// even when it is a link (a deletion removes the link, never what it points at).
enum class WalkEnd { kOpen, kCreate, kLinkItself };

// A chain of links longer than this is refused; the system resolves no more either.
constexpr unsigned kMaxLinksFollowed = 16;

const wchar_t* RootName(HKEY root) {
  if (root == HKEY_CLASSES_ROOT) return L"HKEY_CLASSES_ROOT";
  if (root == HKEY_CURRENT_USER) return L"HKEY_CURRENT_USER";
  if (root == HKEY_LOCAL_MACHINE) return L"HKEY_LOCAL_MACHINE";
  if (root == HKEY_USERS) return L"HKEY_USERS";
  if (root == HKEY_CURRENT_CONFIG) return L"HKEY_CURRENT_CONFIG";
  return L"(key)";
}

// True when path is hive or a key below it (case-insensitive, as the registry compares names).
bool LiesIn(const std::wstring& path, const std::wstring& hive) {
  return path.size() >= hive.size() && _wcsnicmp(path.c_str(), hive.c_str(), hive.size()) == 0 &&
         (path.size() == hive.size() || path[hive.size()] == L'\\');
}

// "\REGISTRY\USER\<SID>" of the process's user: the hive HKEY_CURRENT_USER opens.
bool OwnUserHive(std::wstring* hive) {
  CHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put())) return false;
  alignas(8) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  if (!GetTokenInformation(token.Get(), TokenUser, buffer, sizeof buffer, &size)) return false;
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return false;
  CLocalMem owner(text);
  *hive = std::wstring(L"\\REGISTRY\\USER\\") + text;
  return true;
}

// The user's own hives are the only targets a link in a key the user can change may lead to.
bool InOwnUserHives(const std::wstring& target) {
  std::wstring hive;
  if (!OwnUserHive(&hive)) return false;
  return LiesIn(target, hive) || LiesIn(target, hive + L"_Classes");
}

// The root handle and the path below it that an NT registry path names; false for anything that
// lies outside the machine's and the users' hives.
bool SplitTarget(const std::wstring& target, HKEY* root, std::wstring* rest) {
  static const struct {
    const wchar_t* prefix;
    HKEY root;
  } kHives[] = {{L"\\REGISTRY\\MACHINE", HKEY_LOCAL_MACHINE}, {L"\\REGISTRY\\USER", HKEY_USERS}};
  for (const auto& h : kHives) {
    const std::wstring prefix(h.prefix);
    if (!LiesIn(target, prefix)) continue;
    size_t from = prefix.size();
    while (from < target.size() && target[from] == L'\\') ++from;
    *root = h.root;
    *rest = target.substr(from);
    return true;
  }
  return false;
}

// The target of a key opened with REG_OPTION_OPEN_LINK, or false when the key is no link.
bool ReadLinkTarget(HKEY key, std::wstring* target) {
  DWORD type = 0;
  DWORD bytes = 0;
  LONG r = RegQueryValueExW(key, kLinkValueName, nullptr, &type, nullptr, &bytes);
  if ((r != ERROR_SUCCESS && r != ERROR_MORE_DATA) || type != REG_LINK) return false;
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD got = (DWORD)(text.size() * sizeof(wchar_t));
  r = RegQueryValueExW(key, kLinkValueName, nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &got);
  if (r != ERROR_SUCCESS || type != REG_LINK) {
    target->clear();  // a link whose target cannot be read is followed nowhere
    return true;
  }
  text.resize(got / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  *target = text;
  return true;
}

// Opens keyPath below root one component at a time, each relative to the handle of the one
// before and opened with REG_OPTION_OPEN_LINK, so that every registry link on the way is seen
// and decided here instead of being followed by the system. The rule runs elevated over keys an
// unelevated user may own:
// - a link in a key the user can change (below HKEY_CURRENT_USER, HKEY_USERS, HKEY_CLASSES_ROOT)
//   is followed only when its target lies in the user's own hives ("\REGISTRY\USER\<SID>" and
//   "<SID>_Classes", as the user's classes key is on Windows);
// - a link below HKEY_LOCAL_MACHINE or HKEY_CURRENT_CONFIG, where only administrators create
//   keys, is the system's own (CurrentControlSet) and is followed into the machine's or the
//   users' hives;
// - any other link is refused with ERROR_ACCESS_DENIED and named in *refusal.
// A followed link is walked again from its target's hive with the same rule, so a chain of links
// is decided link by link. finalAccess is the access to the last key; the keys on the way are
// opened to read their link value only (and to create below them). *reached, when given, gets
// the key reached as a root name and the path below it, links resolved.
uint32_t WalkKeyPath(HKEY root, const wchar_t* keyPath, int view64, WalkEnd end, REGSAM finalAccess, CRegKey* out,
                     RegistryRefusal* refusal, std::wstring* reached = nullptr) {
  if (keyPath[0] == L'\\') return ERROR_FILE_NOT_FOUND;  // a leading backslash names no key
  REGSAM view = RegistryAccessMask(0, view64) & (kView64 | kView32);
  const REGSAM walkBase = KEY_QUERY_VALUE | (end == WalkEnd::kCreate ? KEY_CREATE_SUB_KEY : 0);
  std::wstring pending(keyPath);
  std::wstring walked(RootName(root));
  bool userArea = root != HKEY_LOCAL_MACHINE && root != HKEY_CURRENT_CONFIG;
  HKEY base = root;
  CRegKey current;
  unsigned links = 0;
  size_t pos = 0;
  for (;;) {
    while (pos < pending.size() && pending[pos] == L'\\') ++pos;
    if (pos >= pending.size()) break;
    size_t stop = pending.find(L'\\', pos);
    if (stop == std::wstring::npos) stop = pending.size();
    const std::wstring name = pending.substr(pos, stop - pos);
    size_t next = stop;
    while (next < pending.size() && pending[next] == L'\\') ++next;
    const bool last = next >= pending.size();
    const REGSAM access = (last ? finalAccess : walkBase) | view;

    CRegKey child;
    bool created = false;
    LONG opened = RegOpenKeyExW(base, name.c_str(), REG_OPTION_OPEN_LINK, access, child.Put());
    if (opened == ERROR_FILE_NOT_FOUND && end == WalkEnd::kCreate) {
      // REG_OPTION_OPEN_LINK makes the create open a link that appeared at the name meanwhile as
      // itself; a system that refuses the option creates without it, and a key found existing
      // then is opened again as itself to be decided below.
      DWORD disposition = 0;
      opened = RegCreateKeyExW(base, name.c_str(), 0, nullptr, REG_OPTION_OPEN_LINK, access, nullptr, child.Put(),
                               &disposition);
      if (opened == ERROR_INVALID_PARAMETER)
        opened = RegCreateKeyExW(base, name.c_str(), 0, nullptr, 0, access, nullptr, child.Put(), &disposition);
      if (opened == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY) {
        created = true;
      } else if (opened == ERROR_SUCCESS) {
        opened = RegOpenKeyExW(base, name.c_str(), REG_OPTION_OPEN_LINK, access, child.Put());
      }
    }
    QRETURN_IF(opened);
    std::wstring target;
    if (!created && ReadLinkTarget(child.Get(), &target) && !(last && end == WalkEnd::kLinkItself)) {
      HKEY targetRoot = nullptr;
      std::wstring rest;
      const bool allowed = (!userArea || InOwnUserHives(target)) && SplitTarget(target, &targetRoot, &rest) &&
                           !rest.empty() && ++links <= kMaxLinksFollowed;
      if (!allowed) {
        if (refusal) {
          refusal->link = walked + L"\\" + name;
          refusal->target = target;
        }
        return ERROR_ACCESS_DENIED;
      }
      if (!last) rest += L"\\" + pending.substr(next);
      pending = std::move(rest);
      pos = 0;
      walked = RootName(targetRoot);
      userArea = targetRoot != HKEY_LOCAL_MACHINE;
      // A target is a path in the registry itself: the 64-bit view, which no redirection changes.
      view = RegistryAccessMask(0, 1) & (kView64 | kView32);
      current.Reset();
      base = targetRoot;
      continue;
    }
    walked += L"\\" + name;
    current = std::move(child);
    base = current.Get();
    pos = next;
  }
  if (!current) return ERROR_FILE_NOT_FOUND;
  *out = std::move(current);
  if (reached) *reached = std::move(walked);
  return Q_OK;
}

// Deletes the key behind the handle: a link at once; any other key after its subkeys, depth
// first, always the first remaining one. The first failure stops the walk, and the key's own
// deletion then fails too (it still has subkeys).
uint32_t DeleteTreeAt(HKEY key, REGSAM mask, RegDeleteKeyFn deleteKey, uint32_t depth) {
  if (!IsLinkKey(key) && depth < kTreeMaxDepth) {
    for (;;) {
      wchar_t name[kSubkeyNameUnits];
      DWORD nameUnits = kSubkeyNameUnits;
      if (RegEnumKeyExW(key, 0, name, &nameUnits, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      CRegKey child;
      if (RegOpenKeyExW(key, name, REG_OPTION_OPEN_LINK, mask, child.Put()) != ERROR_SUCCESS) break;
      if (DeleteTreeAt(child.Get(), mask, deleteKey, depth + 1) != Q_OK) break;
    }
  }
  return ErrorFromNtStatus(deleteKey(key));
}

uint32_t WriteLocation(const RegistryLocation* location, DWORD type, const void* data, DWORD byteCount,
                       RegistryRefusal* refusal) {
  if (!location) return Q_E_INVALIDARG;
  return RegistryWriteValue(location->root, location->keyPath, location->valueName, type, data, byteCount,
                            location->view64, refusal);
}

}  // namespace

REGSAM RegistryAccessMask(int forWrite, int view64) {
  REGSAM mask = forWrite ? kWriteMask : kReadMask;
  if (IsNativeX64()) mask |= view64 ? kView64 : kView32;
  return mask;
}

uint32_t RegistryWriteValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, DWORD type, const void* data,
                            DWORD byteCount, int view64, RegistryRefusal* refusal) {
  if (!keyPath) return Q_E_INVALIDARG;
  // The key path is held to the length a Q_PATH buffer takes; a longer one is refused before
  // anything is created.
  const size_t length = wcslen(keyPath);
  if (length >= kKeyPathUnits) return Q_E_SMALLBUF;
  if (length == 0 || keyPath[0] == L'\\') return Q_E_GENERAL;  // the path begins with "\" (or is empty)
  CRegKey key;
  QRETURN_IF(WalkKeyPath(root, keyPath, view64, WalkEnd::kCreate, kWriteMask, &key, refusal));
  return (uint32_t)RegSetValueExW(key.Get(), valueName, 0, type, static_cast<const BYTE*>(data), byteCount);
}

uint32_t RegistryWriteString(const RegistryLocation* location, const wchar_t* text, RegistryRefusal* refusal) {
  if (!text) return Q_E_INVALIDARG;
  const DWORD bytes = (DWORD)((wcslen(text) + 1) * sizeof(wchar_t));
  return WriteLocation(location, REG_SZ, text, bytes, refusal);
}

uint32_t RegistryWriteDword(const RegistryLocation* location, DWORD value, RegistryRefusal* refusal) {
  const uint8_t bytes[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
  return WriteLocation(location, REG_DWORD, bytes, sizeof bytes, refusal);
}

uint32_t RegistryWriteBinary(const RegistryLocation* location, const uint8_t* bytes, DWORD count,
                             RegistryRefusal* refusal) {
  if (!bytes && count != 0) return Q_E_INVALIDARG;
  return WriteLocation(location, REG_BINARY, bytes, count, refusal);
}

uint32_t RegistryReadValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, DWORD* type, void* data,
                           DWORD* byteCount, int view64, RegistryRefusal* refusal) {
  if (!keyPath) return Q_E_INVALIDARG;
  CRegKey key;
  QRETURN_IF(WalkKeyPath(root, keyPath, view64, WalkEnd::kOpen, kReadMask, &key, refusal));
  return (uint32_t)RegQueryValueExW(key.Get(), valueName, nullptr, type, static_cast<BYTE*>(data), byteCount);
}

uint32_t RegistryReadString(const RegistryLocation* location, wchar_t* buffer, DWORD* count, RegistryRefusal* refusal) {
  if (!location || !count) return Q_E_INVALIDARG;
  const DWORD capacity = *count;
  *count = 0;

  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kStringScratchBytes]);
  if (!scratch) return Q_E_NOMEM;
  DWORD type = 0;
  DWORD bytes = kStringScratchBytes;
  QRETURN_IF(RegistryReadValue(location->root, location->keyPath, location->valueName, &type, scratch.get(), &bytes,
                               location->view64, refusal));

  // Room for a terminator; one stored with the value is counted again.
  const DWORD needed = bytes == 0 ? 0 : bytes / 2 + 1;
  *count = needed;
  if (!buffer) return Q_OK;
  if (capacity < needed) return Q_E_SMALLBUF;
  memset(buffer, 0, capacity * sizeof(wchar_t));
  memcpy(buffer, scratch.get(), bytes);
  return Q_OK;
}

uint32_t RegistryDeleteValue(const RegistryLocation* location, RegistryRefusal* refusal) {
  if (!location || !location->valueName || !location->valueName[0] || !location->keyPath) return Q_E_INVALIDARG;
  CRegKey key;
  QRETURN_IF(
      WalkKeyPath(location->root, location->keyPath, location->view64, WalkEnd::kOpen, kWriteMask, &key, refusal));
  return (uint32_t)RegDeleteValueW(key.Get(), location->valueName);
}

uint32_t RegistryDeleteKey(HKEY root, const wchar_t* keyPath, int view64) {
  if (!keyPath) return Q_E_INVALIDARG;
  if (!IsNativeX64()) return (uint32_t)RegDeleteKeyW(root, keyPath);

  // The view-aware deletion is reached at run time: systems before Vista x64 lack it.
  static const auto deleteKeyEx = SystemProc<decltype(&::RegDeleteKeyExW)>(L"advapi32.dll", "RegDeleteKeyExW");
  if (!deleteKeyEx) return ERROR_PROC_NOT_FOUND;
  return (uint32_t)deleteKeyEx(root, keyPath, RegistryAccessMask(1, view64), 0);
}

uint32_t RegistryDeleteKeyTree(const RegistryLocation* location, RegistryRefusal* refusal) {
  if (!location || !location->keyPath || !location->keyPath[0]) return Q_E_INVALIDARG;
  const RegDeleteKeyFn deleteKey = Ntdll().deleteKey;
  if (!deleteKey) return ERROR_PROC_NOT_FOUND;
  CRegKey key;
  std::wstring reached;
  QRETURN_IF(WalkKeyPath(location->root, location->keyPath, location->view64, WalkEnd::kLinkItself, kWriteMask, &key,
                         refusal, &reached));
  // The key the path leads to, links on the way resolved, must not be a protected one either.
  const size_t split = reached.find(L'\\');
  if (split != std::wstring::npos &&
      IsProtectedRegistryKey(reached.substr(0, split).c_str(), reached.c_str() + split + 1)) {
    if (refusal) {
      refusal->link = reached;
      refusal->target.clear();
    }
    return Q_E_PROTECTED;
  }
  return DeleteTreeAt(key.Get(), RegistryAccessMask(1, location->view64), deleteKey, 0);
}
