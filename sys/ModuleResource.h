// A resource of a loaded module, and the place of its bytes in the module's file: the package and
// the digest record of an installer are read from the running image, and the file positions tell
// which bytes of the file they are.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// A resource of a loaded module and the place of its bytes in the module's file.
struct ResourceRegion {
  std::wstring file;
  uint64_t offset = 0;  // position of the bytes in the file
  uint32_t size = 0;
  const uint8_t* mapped = nullptr;  // the same bytes in the loaded module
};

// The bytes of the resource (type, name) in a loaded module. 0; Q_E_NOTFOUND when it is missing
// or empty.
[[nodiscard]] uint32_t LoadModuleResource(HMODULE module, const wchar_t* type, const wchar_t* name,
                                          const uint8_t** bytes, uint32_t* size);

// Finds the resource (type, name) in a module loaded as an image (the running program, or
// LoadLibraryEx with LOAD_LIBRARY_AS_IMAGE_RESOURCE) or as a data file (LOAD_LIBRARY_AS_DATAFILE),
// and maps its position through the section table to the file. file names the module's file; null
// asks the loader (not possible for data files). 0; Q_E_NOTFOUND when the resource is missing or
// empty or its bytes lie in no section's file data; Q_E_INVALIDARG; or the system's error.
[[nodiscard]] uint32_t LocateModuleResource(HMODULE module, const wchar_t* file, const wchar_t* type,
                                            const wchar_t* name, ResourceRegion* region);
