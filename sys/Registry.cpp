// Registry access in wide characters: the view choice on a 64-bit system, key creation one level
// at a time before a value is written, and depth-first key-tree deletion. Every call opens and
// closes its own keys.
#include "sys/Registry.h"

#include <cstring>
#include <memory>
#include <new>

#include "sys/Handles.h"
#include "sys/OsInfo.h"
#include "text/Result.h"

namespace {

constexpr REGSAM kWriteMask = 0xF003F;  // KEY_ALL_ACCESS
constexpr REGSAM kReadMask = 0x20019;   // KEY_READ
constexpr REGSAM kView64 = 0x100;       // KEY_WOW64_64KEY
constexpr REGSAM kView32 = 0x200;       // KEY_WOW64_32KEY
// A key path of a write is walked prefix by prefix in a buffer of this many units.
constexpr size_t kKeyPathUnits = 260;
// The working path of a tree deletion.
constexpr size_t kTreePathUnits = 1024;
constexpr size_t kSubkeyNameUnits = 260;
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
  // Each prefix is kept in a 260-unit buffer; a longer path is refused before anything is created.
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
  if (RegistryDeleteKey(location->root, location->keyPath, location->view64) == ERROR_SUCCESS) return Q_OK;

  // The working path: the key's path ending with "\", then one subkey name at a time.
  const size_t pathUnits = wcslen(location->keyPath);
  if (pathUnits + 2 > kTreePathUnits) return Q_E_SMALLBUF;
  std::unique_ptr<wchar_t[]> work(new (std::nothrow) wchar_t[kTreePathUnits]);
  if (!work) return Q_E_NOMEM;
  memcpy(work.get(), location->keyPath, pathUnits * sizeof(wchar_t));
  size_t base = pathUnits;
  if (work[base - 1] != L'\\') work[base++] = L'\\';
  work[base] = L'\0';

  const REGSAM mask = RegistryAccessMask(1, location->view64);
  CRegKey key;
  QRETURN_IF(RegOpenKeyExW(location->root, location->keyPath, 0, mask, key.Put()));
  for (;;) {
    wchar_t name[kSubkeyNameUnits];
    DWORD nameUnits = kSubkeyNameUnits;
    if (RegEnumKeyExW(key.Get(), 0, name, &nameUnits, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (base + nameUnits >= kTreePathUnits) break;
    memcpy(work.get() + base, name, (nameUnits + 1) * sizeof(wchar_t));
    RegistryLocation child = *location;
    child.keyPath = work.get();
    child.valueName = nullptr;
    if (RegistryDeleteKeyTree(&child) != ERROR_SUCCESS) break;
    key.Reset();
    if (RegOpenKeyExW(location->root, location->keyPath, 0, mask, key.Put()) != ERROR_SUCCESS) break;
  }
  key.Reset();
  return RegistryDeleteKey(location->root, location->keyPath, location->view64);
}
