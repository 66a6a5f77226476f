// Registry access in wide characters: the view choice on a 64-bit system, key creation one level
// at a time before a value is written, and depth-first key-tree deletion that never follows a
// registry link. Every call opens and closes its own keys.
#include "sys/Registry.h"

#include <cstring>
#include <memory>
#include <new>

#include "sys/Handles.h"
#include "sys/OsInfo.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

constexpr REGSAM kWriteMask = KEY_ALL_ACCESS;
constexpr REGSAM kReadMask = KEY_READ;
constexpr REGSAM kView64 = KEY_WOW64_64KEY;
constexpr REGSAM kView32 = KEY_WOW64_32KEY;
// A key path of a write is walked prefix by prefix in a buffer of this many units.
constexpr size_t kKeyPathUnits = Q_PATH;
constexpr size_t kSubkeyNameUnits = Q_PATH;
constexpr DWORD kStringScratchBytes = 8192;

using RegDeleteKeyExWFn = LONG(WINAPI*)(HKEY key, LPCWSTR subKey, REGSAM access, DWORD reserved);

// Opens the key and closes it again: does it exist in this view?
bool KeyOpens(HKEY root, const wchar_t* path, REGSAM mask) {
  CRegKey key;
  return RegOpenKeyExW(root, path, 0, mask, key.Put()) == ERROR_SUCCESS;
}

uint32_t EnsureKey(HKEY root, const wchar_t* path, REGSAM mask) {
  if (KeyOpens(root, path, mask)) return Q_OK;
  CRegKey key;
  return (uint32_t)RegCreateKeyExW(root, path, 0, nullptr, 0, mask, nullptr, key.Put(), nullptr);
}

// A tree deletion runs elevated over keys an unelevated user may own (HKCU): a symbolic link
// there may point into HKLM. Every key of the tree is therefore opened relative to its parent's
// handle with REG_OPTION_OPEN_LINK, a link is deleted itself and never enumerated, and every key
// is deleted through its own handle (a deletion by path would follow a link).
using RegDeleteKeyFn = LONG(NTAPI*)(HANDLE key);  // NtDeleteKey: NTSTATUS, 0 on success
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG status);

constexpr wchar_t kLinkValueName[] = L"SymbolicLinkValue";
// The walk goes at most this deep below the deleted key; a deeper key stays, and so do the keys
// above it (their deletion fails while they have subkeys).
constexpr uint32_t kTreeMaxDepth = 512;

RegDeleteKeyFn NtDeleteKeyFunction() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return nullptr;
  return reinterpret_cast<RegDeleteKeyFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDeleteKey")));
}

uint32_t StatusToError(LONG status) {
  if (status == 0) return Q_OK;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto convert = ntdll ? reinterpret_cast<RtlNtStatusToDosErrorFn>(
                             reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")))
                       : nullptr;
  const ULONG error = convert ? convert(status) : 0;
  return error != 0 ? (uint32_t)error : (uint32_t)ERROR_ACCESS_DENIED;
}

// A key opened with REG_OPTION_OPEN_LINK is a link when it holds the link's target value.
bool IsLinkKey(HKEY key) {
  DWORD type = 0;
  DWORD bytes = 0;
  const LONG r = RegQueryValueExW(key, kLinkValueName, nullptr, &type, nullptr, &bytes);
  return (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) && type == REG_LINK;
}

// Opens keyPath below root one component at a time, each relative to the handle of the one
// before. A link as the last component is opened itself. A link on the way is followed only
// below HKEY_LOCAL_MACHINE, where only administrators create keys (the system's own links such
// as CurrentControlSet live there); below the user's roots it fails with ERROR_ACCESS_DENIED.
uint32_t OpenKeyNoLink(HKEY root, const wchar_t* keyPath, int view64, CRegKey* out) {
  const REGSAM finalMask = RegistryAccessMask(1, view64);
  const REGSAM walkMask = RegistryAccessMask(0, view64);
  const size_t length = wcslen(keyPath);
  std::unique_ptr<wchar_t[]> part(new (std::nothrow) wchar_t[length + 1]);
  if (!part) return Q_E_NOMEM;
  HKEY parent = root;
  CRegKey current;
  size_t start = 0;
  while (start < length) {
    size_t end = start;
    while (end < length && keyPath[end] != L'\\') ++end;
    const size_t n = end - start;
    size_t next = end;
    while (next < length && keyPath[next] == L'\\') ++next;
    if (n == 0) {  // a leading backslash (or doubled ones) names no key
      if (start == 0) return ERROR_FILE_NOT_FOUND;
      start = next;
      continue;
    }
    memcpy(part.get(), keyPath + start, n * sizeof(wchar_t));
    part[n] = L'\0';
    const bool last = next >= length;
    CRegKey child;
    QRETURN_IF(RegOpenKeyExW(parent, part.get(), REG_OPTION_OPEN_LINK, last ? finalMask : walkMask, child.Put()));
    if (!last && IsLinkKey(child.Get())) {
      if (root != HKEY_LOCAL_MACHINE) return ERROR_ACCESS_DENIED;
      QRETURN_IF(RegOpenKeyExW(parent, part.get(), 0, walkMask, child.Put()));
    }
    current = std::move(child);
    parent = current.Get();
    start = next;
  }
  if (!current) return ERROR_FILE_NOT_FOUND;
  *out = std::move(current);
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
  return StatusToError(deleteKey(key));
}

uint32_t WriteLocation(const RegistryLocation* location, DWORD type, const void* data, DWORD byteCount) {
  if (!location) return Q_E_INVALIDARG;
  return RegistryWriteValue(location->root, location->keyPath, location->valueName, type, data, byteCount,
                            location->view64);
}

}  // namespace

REGSAM RegistryAccessMask(int forWrite, int view64) {
  REGSAM mask = forWrite ? kWriteMask : kReadMask;
  if (IsNativeX64()) mask |= view64 ? kView64 : kView32;
  return mask;
}

uint32_t RegistryWriteValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, DWORD type,
                            const void* data, DWORD byteCount, int view64) {
  if (!keyPath) return Q_E_INVALIDARG;
  // Each prefix is kept in a Q_PATH buffer; a longer path is refused before anything is created.
  const size_t length = wcslen(keyPath);
  if (length >= kKeyPathUnits) return Q_E_SMALLBUF;
  const REGSAM mask = RegistryAccessMask(1, view64);

  wchar_t prefix[kKeyPathUnits];
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && keyPath[i] != L'\\') continue;
    if (i == 0) return Q_E_GENERAL;  // the path begins with "\" (or is empty)
    memcpy(prefix, keyPath, i * sizeof(wchar_t));
    prefix[i] = L'\0';
    QRETURN_IF(EnsureKey(root, prefix, mask));
  }

  CRegKey key;
  QRETURN_IF(RegOpenKeyExW(root, keyPath, 0, mask, key.Put()));
  return (uint32_t)RegSetValueExW(key.Get(), valueName, 0, type, static_cast<const BYTE*>(data), byteCount);
}

uint32_t RegistryWriteString(const RegistryLocation* location, const wchar_t* text) {
  if (!text) return Q_E_INVALIDARG;
  const DWORD bytes = (DWORD)((wcslen(text) + 1) * sizeof(wchar_t));
  return WriteLocation(location, REG_SZ, text, bytes);
}

uint32_t RegistryWriteDword(const RegistryLocation* location, DWORD value) {
  const uint8_t bytes[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
  return WriteLocation(location, REG_DWORD, bytes, sizeof bytes);
}

uint32_t RegistryWriteBinary(const RegistryLocation* location, const uint8_t* bytes, DWORD count) {
  if (!bytes && count != 0) return Q_E_INVALIDARG;
  return WriteLocation(location, REG_BINARY, bytes, count);
}

uint32_t RegistryReadValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, DWORD* type,
                           void* data, DWORD* byteCount, int view64) {
  if (!keyPath) return Q_E_INVALIDARG;
  CRegKey key;
  QRETURN_IF(RegOpenKeyExW(root, keyPath, 0, RegistryAccessMask(0, view64), key.Put()));
  return (uint32_t)RegQueryValueExW(key.Get(), valueName, nullptr, type, static_cast<BYTE*>(data), byteCount);
}

uint32_t RegistryReadString(const RegistryLocation* location, wchar_t* buffer, DWORD* count) {
  if (!location || !count) return Q_E_INVALIDARG;
  const DWORD capacity = *count;
  *count = 0;

  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kStringScratchBytes]);
  if (!scratch) return Q_E_NOMEM;
  DWORD type = 0;
  DWORD bytes = kStringScratchBytes;
  QRETURN_IF(RegistryReadValue(location->root, location->keyPath, location->valueName, &type, scratch.get(), &bytes,
                               location->view64));

  // Room for a terminator; one stored with the value is counted again.
  const DWORD needed = bytes == 0 ? 0 : bytes / 2 + 1;
  *count = needed;
  if (!buffer) return Q_OK;
  if (capacity < needed) return Q_E_SMALLBUF;
  memset(buffer, 0, capacity * sizeof(wchar_t));
  memcpy(buffer, scratch.get(), bytes);
  return Q_OK;
}

uint32_t RegistryDeleteValue(const RegistryLocation* location) {
  if (!location || !location->valueName || !location->valueName[0] || !location->keyPath) return Q_E_INVALIDARG;
  CRegKey key;
  QRETURN_IF(RegOpenKeyExW(location->root, location->keyPath, 0, RegistryAccessMask(1, location->view64), key.Put()));
  return (uint32_t)RegDeleteValueW(key.Get(), location->valueName);
}

uint32_t RegistryDeleteKey(HKEY root, const wchar_t* keyPath, int view64) {
  if (!keyPath) return Q_E_INVALIDARG;
  if (!IsNativeX64()) return (uint32_t)RegDeleteKeyW(root, keyPath);

  // The view-aware deletion is reached at run time: systems before Vista x64 lack it.
  CLibrary advapi(LoadLibraryW(L"Advapi32.dll"));
  if (!advapi) return GetLastError();
  auto deleteKeyEx = reinterpret_cast<RegDeleteKeyExWFn>(
      reinterpret_cast<void*>(GetProcAddress(advapi.Get(), "RegDeleteKeyExW")));
  if (!deleteKeyEx) return GetLastError();
  return (uint32_t)deleteKeyEx(root, keyPath, RegistryAccessMask(1, view64), 0);
}

uint32_t RegistryDeleteKeyTree(const RegistryLocation* location) {
  if (!location || !location->keyPath || !location->keyPath[0]) return Q_E_INVALIDARG;
  const RegDeleteKeyFn deleteKey = NtDeleteKeyFunction();
  if (!deleteKey) return GetLastError() != 0 ? GetLastError() : (uint32_t)ERROR_PROC_NOT_FOUND;
  CRegKey key;
  QRETURN_IF(OpenKeyNoLink(location->root, location->keyPath, location->view64, &key));
  return DeleteTreeAt(key.Get(), RegistryAccessMask(1, location->view64), deleteKey, 0);
}
