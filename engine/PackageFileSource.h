// The package archive's bytes as the source of the File copies out of the package folder: each
// file the extraction wrote is known by the state it left (size, last-write and change times,
// creation time, attributes), and a copy takes the archive's bytes instead of reading the file
// only while the file still has exactly that state. A file that anything changed, replaced or
// removed since (an earlier action, a program it started) differs in at least one of them and is
// copied from the file itself.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/PackageArchive.h"
#include "sys/FileOps.h"

// The largest file copied from the archive's bytes. A copy's cost is per file for small files (the
// file system's requests), where leaving out the read side of the copy pays; for large ones it is
// per byte, and writing them from the program's image was measured slower than copying the file.
constexpr uint32_t kPackageBytesLargestFile = 1024 * 1024;

// Records the state of every file entry of list below packageDir (with its closing "\") now: call
// it right after the extraction. Null when the bytes are not held in memory, none of the files
// could be recorded or memory ran out. The bytes must outlive the result (the program's own image
// does).
std::shared_ptr<const CCopySource> NewPackageFileSource(CArchiveBytes& bytes, const std::vector<CPackageEntry>& list,
                                                        const wchar_t* packageDir);

// A path as the lookup compares it: "\\?\" of a drive path dropped, "/" made "\", doubled
// backslashes collapsed (a leading "\\" stays). Any other spelling of a package file (a short
// name, "..") finds nothing and is copied from the file.
std::wstring PackageLookupPath(const wchar_t* path);
