// A thin layer over the registry in wide characters: the 32-bit/64-bit view choice, key creation
// one level at a time, and key-tree deletion. 0, a Win32 error code, or a Q_E_* code.
#pragma once
#include <windows.h>

#include <cstdint>

struct RegistryLocation {
  HKEY root = nullptr;                 // a predefined root handle
  const wchar_t* keyPath = nullptr;    // below the root, "\"-separated
  const wchar_t* valueName = nullptr;  // empty or null: the key's default value
  int view64 = 0;                      // nonzero: the 64-bit view on a 64-bit system
};

REGSAM RegistryAccessMask(int forWrite, int view64);

[[nodiscard]] uint32_t RegistryWriteValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, DWORD type,
                            const void* data, DWORD byteCount, int view64);
[[nodiscard]] uint32_t RegistryWriteString(const RegistryLocation* location, const wchar_t* text);
[[nodiscard]] uint32_t RegistryWriteDword(const RegistryLocation* location, DWORD value);
[[nodiscard]] uint32_t RegistryWriteBinary(const RegistryLocation* location, const uint8_t* bytes, DWORD count);
[[nodiscard]] uint32_t RegistryReadValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, DWORD* type,
                           void* data, DWORD* byteCount, int view64);
// count: in, the buffer's capacity in UTF-16 units; out, the units needed (with a terminator).
[[nodiscard]] uint32_t RegistryReadString(const RegistryLocation* location, wchar_t* buffer, DWORD* count);
[[nodiscard]] uint32_t RegistryDeleteValue(const RegistryLocation* location);
[[nodiscard]] uint32_t RegistryDeleteKey(HKEY root, const wchar_t* keyPath, int view64);
// Deletes the key and all its subkeys, never through a registry link: the key and every subkey
// are opened with REG_OPTION_OPEN_LINK relative to their parent's handle; a link (the key itself
// or one below it) is deleted itself, its target and what lies below the target stay. A link on
// the way to the key is followed only below HKEY_LOCAL_MACHINE (elsewhere ERROR_ACCESS_DENIED).
// 2 when the key does not exist; the first failure stops the walk and the key's own deletion
// then reports the system's error.
[[nodiscard]] uint32_t RegistryDeleteKeyTree(const RegistryLocation* location);
