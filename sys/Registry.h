// A thin layer over the registry in wide characters: the 32-bit/64-bit view choice, key creation
// one level at a time, and key-tree deletion. 0, a Win32 error code, or a Q_E_* code.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

struct RegistryLocation {
  HKEY root = nullptr;                 // a predefined root handle
  const wchar_t* keyPath = nullptr;    // below the root, "\"-separated
  const wchar_t* valueName = nullptr;  // empty or null: the key's default value
  int view64 = 0;                      // nonzero: the 64-bit view on a 64-bit system
};

// What a call refused, for the caller's log: the registry link it did not follow (with
// ERROR_ACCESS_DENIED), or the protected key a tree deletion reached (with Q_E_PROTECTED; no target).
struct RegistryRefusal {
  std::wstring link;    // root name and path as walked ("HKEY_CURRENT_USER\Software\X")
  std::wstring target;  // the registry path the link points at ("\REGISTRY\MACHINE\SOFTWARE\...")
};

REGSAM RegistryAccessMask(int forWrite, int view64);

// Every call below but RegistryDeleteKey walks its key path one key at a time and decides each
// registry link on the way by one rule: below HKEY_CURRENT_USER, HKEY_USERS and HKEY_CLASSES_ROOT
// (keys the user can change) a link is followed only into the user's own hives
// ("\REGISTRY\USER\<SID>" and "\REGISTRY\USER\<SID>_Classes"); below HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_CONFIG the system's own links are followed; any other link fails the call with
// ERROR_ACCESS_DENIED, before anything is written or deleted, and is named in *refusal when
// given. A write or a value deletion follows a link at the last key like one on the way; a tree
// deletion deletes it.
[[nodiscard]] uint32_t RegistryWriteValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, DWORD type,
                                          const void* data, DWORD byteCount, int view64,
                                          RegistryRefusal* refusal = nullptr);
[[nodiscard]] uint32_t RegistryWriteString(const RegistryLocation* location, const wchar_t* text,
                                           RegistryRefusal* refusal = nullptr);
[[nodiscard]] uint32_t RegistryWriteDword(const RegistryLocation* location, DWORD value,
                                          RegistryRefusal* refusal = nullptr);
[[nodiscard]] uint32_t RegistryWriteBinary(const RegistryLocation* location, const uint8_t* bytes, DWORD count,
                                           RegistryRefusal* refusal = nullptr);
[[nodiscard]] uint32_t RegistryReadValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, DWORD* type,
                                         void* data, DWORD* byteCount, int view64, RegistryRefusal* refusal = nullptr);
// count: in, the buffer's capacity in UTF-16 units; out, the units needed (with a terminator).
[[nodiscard]] uint32_t RegistryReadString(const RegistryLocation* location, wchar_t* buffer, DWORD* count,
                                          RegistryRefusal* refusal = nullptr);
[[nodiscard]] uint32_t RegistryDeleteValue(const RegistryLocation* location, RegistryRefusal* refusal = nullptr);
// Deletes one key without subkeys by its path as the system resolves it (links followed): only for
// keys whose whole path the program controls; the actions delete through RegistryDeleteKeyTree.
[[nodiscard]] uint32_t RegistryDeleteKey(HKEY root, const wchar_t* keyPath, int view64);
// Deletes the key and all its subkeys, never through a registry link: every subkey is opened with
// REG_OPTION_OPEN_LINK relative to its parent's handle; a link (the key itself or one below it)
// is deleted itself, its target and what lies below the target stay. The key reached, links on
// the way resolved, is refused with Q_E_PROTECTED when it is a protected one
// (text/ProtectedKeys.h), before anything is deleted. 2 when the key does not
// exist; the first failure stops the walk and the key's own deletion then reports the system's
// error.
[[nodiscard]] uint32_t RegistryDeleteKeyTree(const RegistryLocation* location, RegistryRefusal* refusal = nullptr);
