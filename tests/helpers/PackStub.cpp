// A stand-in for the installer stub: a program with a manifest, a version, a named and a string
// resource. Run, it reads the package resource (256/170) of its own running image from its file
// and prints one line per entry ("<size> <path>"); exit 0, or 2 when there is no package, 3 when
// it does not read.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "engine/PackageArchive.h"
#include "engine/PackageSource.h"

int wmain() {
  ResourceRegion region;
  if (LocateModuleResource(GetModuleHandleW(nullptr), nullptr, MAKEINTRESOURCEW(kPackageResourceType),
                           MAKEINTRESOURCEW(kPackageResourceName), &region) != 0)
    return 2;
  CFileRegionBytes bytes;
  if (OpenResourceRegion(region, &bytes) != 0) return 3;
  CPackageArchive archive(bytes);
  std::vector<CPackageEntry> list;
  if (archive.ReadIndex(list) != 0) return 3;
  for (const CPackageEntry& e : list) wprintf(L"%u %ls\n", (unsigned)e.size, e.path.c_str());
  return 0;
}
