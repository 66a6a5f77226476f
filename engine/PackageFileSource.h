// The package archive's bytes as the source of the File copies out of the package folder: each
// file the extraction wrote is known by the state it left (size, last-write and change times,
// creation time, attributes), and a copy takes the archive's bytes instead of reading the file
// only while the file still has exactly that state. A file that anything changed, replaced or
// removed since (an earlier action, a program it started) differs in at least one of them and is
// copied from the file itself. A file the run did not extract exists in the bytes alone.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/PackageArchive.h"
#include "engine/PackageNeeds.h"
#include "sys/FileOps.h"

// The source of the File copies out of packageDir (with its closing "\"), made right after the
// extraction. extracted tells, per entry of list, whether the extraction wrote it: the state of
// each such file (of any size) is recorded now and its bytes serve a copy only
// while the file keeps that state. Null extracted means every entry was (the folders are listed on
// disk then). An entry that was not extracted is on disk nowhere: its bytes serve every copy of
// its path whatever its size, with the attributes a new file gets; and the folders of such an
// extraction are listed from the entry list. Null when the bytes are not held in memory, nothing
// could be recorded, or memory ran out. The bytes must outlive the result (the program's own
// image does).
std::shared_ptr<const CCopySource> NewPackageFileSource(CArchiveBytes& bytes, const std::vector<CPackageEntry>& list,
                                                        const wchar_t* packageDir,
                                                        const std::vector<char>* extracted = nullptr);
