// The package archive's entry list with wide names, and its extraction with the file API.
#include "engine/PackageArchive.h"

#include <windows.h>

#include <memory>
#include <new>
#include <set>

#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "sys/OrderedWork.h"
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

// The folders one extraction knows to exist, each by its key: the path below the target folder
// in upper case, with single backslashes and none at either end ("" for the target itself).
class CPackageArchive::CFolderSet {
 public:
  static std::wstring Key(const wchar_t* relative, size_t length) {
    std::wstring key;
    key.reserve(length);
    for (size_t i = 0; i < length; ++i) {
      if (relative[i] == L'\\' && (key.empty() || key.back() == L'\\')) continue;
      key += relative[i];
    }
    if (!key.empty() && key.back() == L'\\') key.pop_back();
    if (!key.empty()) CharUpperBuffW(&key[0], (DWORD)key.size());
    return key;
  }
  // The key of the folder an entry's extraction makes: a folder entry's whole path, a file
  // entry's path without its name.
  static std::wstring FolderOf(const CPackageEntry& entry) {
    const std::wstring& path = entry.path;
    if (entry.IsFolder()) return Key(path.c_str(), path.size());
    const size_t slash = path.rfind(L'\\');
    return Key(path.c_str(), slash == std::wstring::npos ? 0 : slash);
  }
  bool Has(const std::wstring& key) const { return m_keys.count(key) != 0; }
  // A folder that exists, and with it every folder above it.
  void Add(const std::wstring& key) {
    m_keys.insert(std::wstring());
    for (size_t slash = key.find(L'\\'); slash != std::wstring::npos; slash = key.find(L'\\', slash + 1))
      m_keys.insert(key.substr(0, slash));
    m_keys.insert(key);
  }

 private:
  std::set<std::wstring> m_keys;
};

namespace {

// Many small files are written on a few threads (under Wine the cost of a file is the server's,
// and a few threads overlap it); a few large ones are not: the threads would only compete for
// the disk.
constexpr size_t kParallelMinFiles = 64;
constexpr uint32_t kParallelMaxAverage = 1024 * 1024;
size_t WriterCount() {
  SYSTEM_INFO info = {};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors < kOrderedWorkMaxThreads ? (size_t)info.dwNumberOfProcessors
                                                            : kOrderedWorkMaxThreads;
}

}  // namespace

uint32_t CPackageArchive::Extract(const std::vector<CPackageEntry>& list, const wchar_t* filter,
                                  const wchar_t* targetFolder) {
  if (!targetFolder) return Q_E_INVALIDARG;
  try {
    if (filter && filter[0]) {
      std::unique_ptr<uint8_t[]> buffer;
      for (const CPackageEntry& entry : list) {
        if (CompareNoCaseW(entry.path.c_str(), filter) == 0) return ExtractOne(entry, targetFolder, buffer, nullptr);
      }
      return Q_E_NOTFOUND;
    }
    CFolderSet folders;
    size_t from = 0;
    if (WorthWritersFor(list)) QRETURN_IF(ExtractWithWriters(list, targetFolder, folders, &from));
    // One write buffer serves every entry.
    std::unique_ptr<uint8_t[]> buffer;
    for (size_t i = from; i < list.size(); ++i) QRETURN_IF(ExtractOne(list[i], targetFolder, buffer, &folders));
    return Q_OK;
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

bool CPackageArchive::WorthWritersFor(const std::vector<CPackageEntry>& list) const {
  // The threads share the bytes only where reading them changes nothing (bytes in memory).
  if (!m_bytes.Data() || list.size() < kParallelMinFiles || WriterCount() < 2) return false;
  uint64_t files = 0, bytes = 0;
  for (const CPackageEntry& entry : list) {
    if (entry.IsFolder()) continue;
    ++files;
    bytes += entry.size;
  }
  return files >= kParallelMinFiles && bytes <= (uint64_t)kParallelMaxAverage * files;
}

uint32_t CPackageArchive::ExtractWithWriters(const std::vector<CPackageEntry>& list, const wchar_t* targetFolder,
                                             CFolderSet& folders, size_t* from) {
  // 1. Every folder, in list order, and the files' target paths. The plan ends before an entry
  // whose folders have the name of a file before it, or whose file has one met before: written in
  // parallel, such files and folders could land in another order than the list's. The rest of
  // the list then follows one entry after the other. A short name ("~") could alias any of
  // these and ends the plan too.
  struct Job {
    const CPackageEntry* entry;
    std::wstring path;
  };
  std::vector<Job> jobs;
  jobs.reserve(list.size());
  std::set<std::wstring> files;
  size_t planned = 0;
  uint32_t stop = Q_OK;  // the result of the entry the plan ended on, when it failed
  for (; planned < list.size(); ++planned) {
    const CPackageEntry& entry = list[planned];
    if (entry.path.find(L'~') != std::wstring::npos) break;
    const std::wstring folder = CFolderSet::FolderOf(entry);
    bool clash = files.count(folder) != 0;
    for (size_t slash = folder.find(L'\\'); !clash && slash != std::wstring::npos;
         slash = folder.find(L'\\', slash + 1))
      clash = files.count(folder.substr(0, slash)) != 0;
    const std::wstring file =
        entry.IsFolder() ? std::wstring() : CFolderSet::Key(entry.path.c_str(), entry.path.size());
    if (clash || (!entry.IsFolder() && files.count(file) != 0)) break;
    wchar_t path[Q_PATH];
    if (!BoundedFormatW(path, Q_PATH, L"%ls%ls", targetFolder, entry.path.c_str())) {
      stop = ERROR_FILENAME_EXCED_RANGE;
      break;
    }
    stop = MakeFolderOf(entry, path, &folders);
    if (stop != Q_OK) break;
    if (entry.IsFolder()) continue;
    files.insert(file);
    jobs.push_back(Job{&entry, path});
  }

  // 2. The files, on a few threads; the first failing one in list order decides, and every file
  // before it is written.
  auto write = [this, &jobs](size_t i) -> uint32_t {
    std::unique_ptr<uint8_t[]> buffer;  // stays empty: the bytes are in memory (WorthWritersFor)
    return WriteEntryWith(*jobs[i].entry, jobs[i].path.c_str(), buffer);
  };
  OrderedWorkResult run;
  QRETURN_IF(RunOrderedWork(jobs.size(), jobs.size() >= kParallelMinFiles ? WriterCount() : 1, write, &run));
  QRETURN_IF(stop);
  *from = planned;
  return Q_OK;
}

uint32_t CPackageArchive::MakeFolderOf(const CPackageEntry& entry, const wchar_t* path, CFolderSet* folders) {
  std::wstring key;
  if (folders) {
    key = CFolderSet::FolderOf(entry);
    if (folders->Has(key)) return Q_OK;
  }
  // A file entry's folders are made, a folder entry is made whole: dots in either name mean nothing.
  QRETURN_IF(CreateDirectoryTree(path, entry.IsFolder() ? TreePath::kFolder : TreePath::kFile));
  if (folders) folders->Add(key);
  return Q_OK;
}

uint32_t CPackageArchive::ExtractOne(const CPackageEntry& entry, const wchar_t* targetFolder,
                                     std::unique_ptr<uint8_t[]>& buffer, CFolderSet* folders) {
  wchar_t path[Q_PATH];
  if (!BoundedFormatW(path, Q_PATH, L"%ls%ls", targetFolder, entry.path.c_str())) return ERROR_FILENAME_EXCED_RANGE;
  QRETURN_IF(MakeFolderOf(entry, path, folders));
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

  CFileHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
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
