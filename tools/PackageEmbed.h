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

// The last step of making an installer: stores the digest record (engine/ImageDigest.h) of the
// finished program file as its resource 256/171, so that the running installer can tell whether
// the file it holds is the one it was started from. Nothing may change the file afterwards except
// signing. Q_E_MALFORMED for a file that is not a PE program or is signed already; 0 or the
// failing step's error.
uint32_t SealInstaller(const wchar_t* program);

// The package of path: the 256/170 resource when path is a program that has one, else the whole
// file as an archive. 0 (the index is not read yet), or the error of opening it.
uint32_t OpenPackageFile(const wchar_t* path, CFileRegionBytes* bytes, bool* fromProgram);
