// The package folder and the package bytes of a run: a new folder of the engine's own below the
// temporary folder, and the package resource of the program.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/ArchiveIndex.h"
#include "engine/PackageNeeds.h"
#include "engine/PackageSource.h"
#include "sys/Handles.h"
#include "text/TextUtil.h"

constexpr uint32_t kPackageFolderTries = 16;
// The security of the package folder of an elevated run: full control for SYSTEM and the
// Administrators group only (also for everything made in it), nothing inherited from above. A
// process of the same user without administrator rights may not add, change or remove anything.
extern const wchar_t kPackageFolderSddl[];

// Draws the number of a folder name; false when no number can be had.
using PackageNumberFn = bool (*)(uint32_t* number);

// What keeps a package folder in place: the handle its creation gave, and a handle on every
// folder above it (from the drive's or share's root down). All are open without delete sharing,
// so none of these folders can be renamed, deleted or replaced while they are held, and the
// folder's path keeps naming it. Movable, not copyable; Reset or destruction closes them all.
class CPackageFolderHold {
 public:
  // Creates the folder at path (without its closing backslash), with descriptor as its security
  // (null: the default), holding it from its creation, then holds the folders above it along its
  // path as the system resolves it and checks that the folder still has that path. resolved
  // receives that path with its closing backslash (where the system cannot resolve a path, the
  // path as made, and the folder is held alone). 0; ERROR_ALREADY_EXISTS when the name is taken by
  // anything (nothing is made); the system's error, the new folder removed again when it cannot be
  // held. On failure nothing is held and resolved is empty.
  [[nodiscard]] uint32_t Create(const wchar_t* path, PSECURITY_DESCRIPTOR descriptor, wchar_t (&resolved)[Q_PATH]);

  explicit operator bool() const { return static_cast<bool>(m_folder); }
  // The folder's own handle (INVALID_HANDLE_VALUE when nothing is held).
  HANDLE Folder() const { return m_folder.Get(); }
  // How many folders above it are held.
  size_t AncestorCount() const { return m_ancestors.size(); }
  void Reset() {
    m_folder.Reset();
    m_ancestors.clear();
  }

 private:
  CFileHandle m_folder;
  std::vector<CFileHandle> m_ancestors;
};

// Creates "<temp>CorvaneV2Package_%08X" (temp ends with "\"; missing folders of temp are made
// first) for a number from the system's cryptographic generator, never taking a name that exists
// (as a folder, a file or a link): up to kPackageFolderTries numbers are drawn, then
// ERROR_ALREADY_EXISTS. The folder is created with a protected DACL that gives full control to
// SYSTEM and the Administrators group only, inherited by everything created in it, and the
// creation itself yields the folder's handle (FILE_FLAG_BACKUP_SEMANTICS, shared for reading and
// writing but not for deletion); then the folders above it, along the path as the system resolves
// it, are opened the same way and the folder is checked to have that path still. held receives
// the handles (without held they are closed at once). 0 and that resolved path (junctions in temp
// resolved) with its closing backslash; the system's error (the new folder is removed again when
// it cannot be held); Q_E_GENERAL when no number can be drawn; ERROR_FILENAME_EXCED_RANGE when
// the name does not fit. draw replaces the generator (tests).
[[nodiscard]] uint32_t CreatePackageFolder(const wchar_t* temp, wchar_t (&folder)[Q_PATH],
                                           PackageNumberFn draw = nullptr, CPackageFolderHold* held = nullptr);

class CSetupScript;

// What a run of mode extracts besides the script (DecidePackageNeeds, engine/PackageNeeds.h),
// from the elements of the groups the mode runs in the expanded script ("Insall" and "Install
// Finish", or "Uninstall" and "Uninstall Finish"), every attribute read as the actions read it.
PackageNeedsDecision DecideRunPackageNeeds(const CSetupScript& script, int32_t mode, const wchar_t* packageDir,
                                           const std::vector<CPackageEntry>& entries);

// A security descriptor with a protected DACL that gives full control to SYSTEM and the
// Administrators group only (the package folder's, inherited by what is created in it). 0 and the
// descriptor, freed by owner; or the system's error.
[[nodiscard]] uint32_t NewAdministratorsOnlyDescriptor(CLocalMem* owner);

// The package resource of a loaded module, read from the loaded resource itself, never from the
// module's file by its path: the path may name another file by now. The bytes are not copied (the
// module must stay loaded while they are used); in the running program they lie in the image's
// pages, which the system maps from the file as it was when the process started (the program's
// file alignment is the page size), so the private memory used does not grow with the package.
class CModulePackage {
 public:
  // 0; Q_E_NOTFOUND when the module has no such resource or it is empty.
  [[nodiscard]] uint32_t Open(HMODULE module, WORD type, WORD name);
  CArchiveBytes& Bytes() { return *m_memory; }

 private:
  std::unique_ptr<CMemoryArchiveBytes> m_memory;
};
