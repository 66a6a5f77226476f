// The package archive over its bytes (memory or a region of the program file): the entry list
// with wide names, and extraction into a folder.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ArchiveIndex.h"
#include "engine/PackageEntry.h"
#include "text/TextUtil.h"

// Reads and extracts one archive. The bytes are not owned and must outlive the object. Not shared
// between threads (an extraction may use threads of its own inside, see Extract).
class CPackageArchive {
 public:
  explicit CPackageArchive(CArchiveBytes& bytes) : m_bytes(bytes) {}
  CPackageArchive(const CPackageArchive&) = delete;
  CPackageArchive& operator=(const CPackageArchive&) = delete;

  // 0 and the list of files and empty folders; on failure the list is empty and nothing may be
  // extracted: ReadArchiveIndex's refusals, or Q_E_MALFORMED for a name that does not convert.
  [[nodiscard]] uint32_t ReadIndex(std::vector<CPackageEntry>& list);

  // Writes the entries below targetFolder (which ends with "\"), each as targetFolder + path: the
  // folders of that path (a folder entry's path whole, a file entry's without its name) are made
  // with CreateDirectoryTree, then a file entry's bytes are written
  // (an existing file is replaced). An empty or null filter extracts every entry in list order and
  // stops at the first failure (files written before stay); otherwise only the first entry whose
  // path equals the filter without regard to case is extracted, Q_E_NOTFOUND when there is none.
  // 0, the failing step's result, or ERROR_FILENAME_EXCED_RANGE for a target path of Q_PATH
  // characters or more. Without a filter, a list of many small files over bytes in memory has its
  // folders made first, in list order, and its files written on a few threads (RunOrderedWork, each
  // with the calling thread's WOW64 redirection); the result is still that of the first failing
  // entry in list order, no file after it is started once a failure is seen, but folders of
  // entries after it may have been made, and files after it already started are written.
  [[nodiscard]] uint32_t Extract(const std::vector<CPackageEntry>& list, const wchar_t* filter,
                                 const wchar_t* targetFolder);

  // Writes one file entry to path. Q_E_INVALIDARG for an empty archive or path or a folder entry,
  // Q_E_MALFORMED when the entry's bytes lie outside the archive, else 0 or the system's error.
  [[nodiscard]] uint32_t WriteEntry(const CPackageEntry& entry, const wchar_t* path);

 private:
  class CFolderSet;

  bool WorthWritersFor(const std::vector<CPackageEntry>& list) const;
  // Makes the folders and writes the files of list on threads, from its start up to the first
  // entry that must follow the others one by one (*from; list.size() when there is none).
  uint32_t ExtractWithWriters(const std::vector<CPackageEntry>& list, const wchar_t* targetFolder, CFolderSet& folders,
                              size_t* from);
  // The entry's folders, made once per extraction when folders (those made so far) is given.
  uint32_t MakeFolderOf(const CPackageEntry& entry, const wchar_t* path, CFolderSet* folders);
  // buffer is the write buffer, made on first use.
  [[nodiscard]] uint32_t ExtractOne(const CPackageEntry& entry, const wchar_t* targetFolder,
                                    std::unique_ptr<uint8_t[]>& buffer, CFolderSet* folders);
  [[nodiscard]] uint32_t WriteEntryWith(const CPackageEntry& entry, const wchar_t* path,
                                        std::unique_ptr<uint8_t[]>& buffer);

  CArchiveBytes& m_bytes;
};
