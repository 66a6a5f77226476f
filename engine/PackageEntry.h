// One entry of the package archive's flat list with wide names, as the engine uses it.
#pragma once
#include <cstdint>
#include <string>

#include "engine/ArchiveIndex.h"

// One entry of the flat list (see ArchiveEntry): an 8-bit name converted from the ANSI code page.
struct CPackageEntry {
  std::wstring name;
  std::wstring path;  // relative to the extraction folder
  uint32_t size = 0;
  uint32_t offset = 0;  // absolute position of its bytes in the archive
  uint8_t flags = 0;    // bit 7 set for a folder
  bool IsFolder() const { return (flags & kArchiveFolderFlag) != 0; }
};
