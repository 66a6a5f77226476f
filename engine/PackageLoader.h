// The package folder and the package bytes of a run: a new folder of the engine's own below the
// temporary folder, and the package resource of the program.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>

#include "engine/ArchiveIndex.h"
#include "engine/PackageSource.h"

constexpr uint32_t kPackageFolderTries = 16;

// Draws the number of a folder name; false when no number can be had.
using PackageNumberFn = bool (*)(uint32_t* number);

// Creates "<temp>CorvaneV2Package_%08X\" (temp ends with "\"; missing folders of temp are made
// first) for a number from the system's cryptographic generator, never taking a folder that
// already exists: up to kPackageFolderTries numbers are drawn, then ERROR_ALREADY_EXISTS. The
// folder gets a protected DACL that gives full control to SYSTEM and the Administrators group
// only, inherited by everything created in it. 0 and the folder with its closing backslash; the
// system's error; Q_E_GENERAL when no number can be drawn; ERROR_FILENAME_EXCED_RANGE when the
// name does not fit. draw replaces the generator (tests).
uint32_t CreatePackageFolder(const wchar_t* temp, wchar_t (&folder)[MAX_PATH], PackageNumberFn draw = nullptr);

// A security descriptor with a protected DACL that gives full control to SYSTEM and the
// Administrators group only (the package folder's, inherited by what is created in it). 0 and the
// descriptor, freed by owner; or the system's error.
uint32_t NewAdministratorsOnlyDescriptor(CLocalMem* owner);

// The package resource of a loaded module, read from the loaded resource itself, never from the
// module's file by its path: the path may name another file by now. The bytes are not copied (the
// module must stay loaded while they are used); in the running program they lie in the image's
// pages, which the system maps from the file as it was when the process started (the program's
// file alignment is the page size), so the private memory used does not grow with the package.
class CModulePackage {
 public:
  // 0; Q_E_NOTFOUND when the module has no such resource or it is empty.
  uint32_t Open(HMODULE module, WORD type, WORD name);
  CArchiveBytes& Bytes() { return *m_memory; }

 private:
  std::unique_ptr<CMemoryArchiveBytes> m_memory;
};
