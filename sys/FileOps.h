// File system operations over the Windows file API: folder trees created component by component
// (a path with a "." names a file), copies with an optional version test and the in-use rename,
// deletions that fall back to the next restart. 0, a Win32 error code, Q_E_MALFORMED or
// Q_E_INVALIDARG.
#pragma once
#include <cstdint>

#include "engine/ProductVersion.h"

int IsDirectory(const wchar_t* path);
uint32_t ReadFileVersion(const wchar_t* path, ProductVersion* version);
uint32_t CreateDirectoryTree(const wchar_t* path);
uint32_t CopyFileOver(const wchar_t* source, const wchar_t* destination, int versionTest);
uint32_t CopyDirectoryTree(const wchar_t* source, const wchar_t* destination);
// restartFlag, when given, becomes 1 when the deletion was left to the next restart.
uint32_t RemoveFile(const wchar_t* path, int* restartFlag = nullptr);
uint32_t RemoveDirectoryTree(const wchar_t* path, int* restartFlag = nullptr);
uint32_t RegisterServer(const wchar_t* path, int target64);
uint32_t UnregisterServer(const wchar_t* path, int target64);
