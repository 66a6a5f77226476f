// The package archive's entry list with wide names, and its extraction with the file API.
#include "engine/PackageArchive.h"

#include <windows.h>

#include <memory>
#include <new>

#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "text/CodePageString.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

constexpr uint32_t kWriteChunk = 256 * 1024;

// The 8-bit text in the system's ANSI code page as wide text; false when it does not convert.
bool AnsiToWide(const std::string& text, std::wstring* out) {
  wchar_t* wide = nullptr;
  if (!CodePageToWide(text.c_str(), CP_ACP, &wide)) return false;
  out->assign(wide);
  delete[] wide;
  return true;
}

uint32_t WriteAll(HANDLE file, const uint8_t* data, uint32_t count) {
  DWORD written = 0;
  if (!WriteFile(file, data, count, &written, nullptr)) return LastErrorOr(ERROR_WRITE_FAULT);
  return written == count ? Q_OK : (uint32_t)ERROR_WRITE_FAULT;
}

}  // namespace

uint32_t CPackageArchive::ReadIndex(std::vector<CPackageEntry>& list) {
  list.clear();
  try {
    std::vector<ArchiveEntry> entries;
    QRETURN_IF(ReadArchiveIndex(m_bytes, &entries));
    std::vector<CPackageEntry> converted(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      CPackageEntry& entry = converted[i];
      if (!AnsiToWide(entries[i].name, &entry.name) || !AnsiToWide(entries[i].path, &entry.path)) return Q_E_MALFORMED;
      entry.size = entries[i].size;
      entry.offset = entries[i].offset;
      entry.flags = entries[i].flags;
    }
    list.swap(converted);
    return Q_OK;
  } catch (const std::bad_alloc&) {
    list.clear();
    return Q_E_NOMEM;
  }
}

uint32_t CPackageArchive::Extract(const std::vector<CPackageEntry>& list, const wchar_t* filter, const wchar_t* targetFolder) {
  if (!targetFolder) return Q_E_INVALIDARG;
  if (filter && filter[0]) {
    std::unique_ptr<uint8_t[]> buffer;
    for (const CPackageEntry& entry : list) {
      if (CompareNoCaseW(entry.path.c_str(), filter) == 0) return ExtractOne(entry, targetFolder, buffer);
    }
    return Q_E_NOTFOUND;
  }
  // One write buffer serves every entry.
  std::unique_ptr<uint8_t[]> buffer;
  for (const CPackageEntry& entry : list) QRETURN_IF(ExtractOne(entry, targetFolder, buffer));
  return Q_OK;
}

uint32_t CPackageArchive::ExtractOne(const CPackageEntry& entry, const wchar_t* targetFolder,
                                     std::unique_ptr<uint8_t[]>& buffer) {
  wchar_t path[Q_PATH];
  if (!BoundedFormatW(path, Q_PATH, L"%ls%ls", targetFolder, entry.path.c_str())) return ERROR_FILENAME_EXCED_RANGE;
  // A file entry's folders are made, a folder entry is made whole: dots in either name mean nothing.
  QRETURN_IF(CreateDirectoryTree(path, entry.IsFolder() ? TreePath::kFolder : TreePath::kFile));
  if (entry.IsFolder()) return Q_OK;
  return WriteEntryWith(entry, path, buffer);
}

uint32_t CPackageArchive::WriteEntry(const CPackageEntry& entry, const wchar_t* path) {
  std::unique_ptr<uint8_t[]> buffer;
  return WriteEntryWith(entry, path, buffer);
}

uint32_t CPackageArchive::WriteEntryWith(const CPackageEntry& entry, const wchar_t* path,
                                         std::unique_ptr<uint8_t[]>& buffer) {
  const uint32_t length = m_bytes.Length();
  if (length == 0 || !path || !path[0] || entry.IsFolder()) return Q_E_INVALIDARG;
  if (entry.offset > length || entry.size > length - entry.offset) return Q_E_MALFORMED;

  CFileHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                               nullptr));
  if (!file) return LastErrorOr(Q_E_OPENFILE);
  if (entry.size == 0) return Q_OK;

  // Bytes in memory go out in one write; otherwise in pieces through one buffer.
  if (const uint8_t* data = m_bytes.Data()) return WriteAll(file.Get(), data + entry.offset, entry.size);
  if (!buffer) buffer.reset(new (std::nothrow) uint8_t[kWriteChunk]);
  if (!buffer) return Q_E_NOMEM;
  for (uint32_t done = 0; done < entry.size;) {
    const uint32_t piece = entry.size - done < kWriteChunk ? entry.size - done : kWriteChunk;
    QRETURN_IF(m_bytes.Read(entry.offset + done, buffer.get(), piece));
    QRETURN_IF(WriteAll(file.Get(), buffer.get(), piece));
    done += piece;
  }
  return Q_OK;
}
