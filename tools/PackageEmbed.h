// Puts a package archive into an installer program as its resource 256/170, and finds the package
// of a program or archive file again.
#pragma once
#include <windows.h>

#include <cstdint>

#include "engine/PackageSource.h"

// Writes output as a copy of stub whose resource of type 256 and name 170 (neutral language) holds
// the archive's bytes. Every 256/170 resource the stub already has, in any language, is replaced:
// the resources are then rebuilt from nothing with the stub's other resources added back (an
// update with no data does not delete a resource under Wine). The archive must read as a package
// (Q_E_MALFORMED otherwise). The program is assembled beside output and moved over it at the end,
// so a failure leaves an existing output unchanged. 0 or the failing step's error.
uint32_t EmbedPackage(const wchar_t* stub, const wchar_t* archive, const wchar_t* output);

// The package of path: the 256/170 resource when path is a program that has one, else the whole
// file as an archive. 0 (the index is not read yet), or the error of opening it.
uint32_t OpenPackageFile(const wchar_t* path, CFileRegionBytes* bytes, bool* fromProgram);
