// The package's bytes for the copies from the package folder, checked against the state the
// extraction left each file in.
#include "engine/PackageFileSource.h"

#include <windows.h>

#include <new>
#include <string>
#include <unordered_map>

#include "sys/NtFile.h"

namespace {

// The state of the file at a drive path (as PackageLookupPath gives it), in one query by path.
// false for anything else, a folder, or a file system that keeps no change time (whose times alone
// could miss a change).
bool QueryState(const std::wstring& path, FileState* state) {
  FileState now;
  if (QueryFileState(path, &now) != 0) return false;
  if (now.attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  if (now.change == 0) return false;
  *state = now;
  return true;
}

std::wstring UpperCase(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(&text[0], (DWORD)text.size());
  return text;
}

class CPackageFileSource : public CCopySource {
 public:
  struct Item {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    FileState state;
    bool ambiguous = false;
    bool onDisk = true;  // false: not extracted, the bytes stand for the file
  };

  bool Find(const wchar_t* path, CopySourceData* out) const override {
    if (!path || !out) return false;
    try {
      const std::wstring spelled = PackageLookupPath(path);
      const auto found = m_items.find(UpperCase(spelled));
      if (found == m_items.end() || found->second.ambiguous) return false;
      const Item& item = found->second;
      out->data = item.data;
      out->size = item.size;
      if (!item.onDisk) {
        // What the extraction would have written: a new file, written now.
        out->attributes = FILE_ATTRIBUTE_ARCHIVE;
        out->lastWriteTime = 0;
        return true;
      }
      FileState now;
      if (!QueryState(spelled, &now) || !(now == item.state)) return false;
      out->attributes = item.state.attributes;
      out->lastWriteTime = item.state.lastWrite;
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  bool ListFolder(const wchar_t* path, std::vector<CopySourceEntry>* entries) const override {
    if (!path || !entries || m_folders.empty()) return false;
    try {
      std::wstring key = PackageLookupPath(path);
      if (key.empty() || key.back() != L'\\') key += L'\\';
      const auto found = m_folders.find(UpperCase(key));
      if (found == m_folders.end()) return false;
      *entries = found->second;
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // Adds the entry (its path below folder, with its closing "\") to the listing of its folder, and
  // each folder on its way, when first met, to the listing of the folder above it. The names of one
  // folder are unique (the index reader refuses two that differ in letter case only).
  void AddToFolders(const std::wstring& folder, const CPackageEntry& entry) {
    std::wstring relative = entry.path;
    if (!relative.empty() && relative[0] == L'\\') relative.erase(0, 1);
    std::wstring parentKey = UpperCase(folder);
    m_folders[parentKey];
    size_t start = 0;
    while (start < relative.size()) {
      const size_t slash = relative.find(L'\\', start);
      const bool folderPart = slash != std::wstring::npos;
      const std::wstring name = relative.substr(start, folderPart ? slash - start : std::wstring::npos);
      if (name.empty()) return;
      CopySourceEntry added;
      added.name = name;
      added.folder = folderPart;
      added.size = folderPart ? 0 : entry.size;
      if (!folderPart) {
        m_folders[parentKey].push_back(added);
        return;
      }
      const std::wstring childKey = parentKey + UpperCase(name) + L"\\";
      if (m_folders.find(childKey) == m_folders.end()) {
        m_folders[parentKey].push_back(added);
        m_folders[childKey];
      }
      parentKey = childKey;
      start = slash + 1;
    }
  }

  std::unordered_map<std::wstring, Item> m_items;
  // Each folder's entries in list order, by the folder's lookup path in upper case with its
  // closing "\"; empty when the folders are on disk.
  std::unordered_map<std::wstring, std::vector<CopySourceEntry>> m_folders;
};

}  // namespace

std::shared_ptr<const CCopySource> NewPackageFileSource(CArchiveBytes& bytes, const std::vector<CPackageEntry>& list,
                                                        const wchar_t* packageDir, const std::vector<char>* extracted) {
  const uint8_t* data = bytes.Data();
  const uint32_t length = bytes.Length();
  if (!data || !packageDir || !packageDir[0]) return nullptr;
  try {
    std::shared_ptr<CPackageFileSource> source = std::make_shared<CPackageFileSource>();
    if (extracted && extracted->size() != list.size()) return nullptr;
    const std::wstring folder = packageDir;
    std::wstring lookupFolder = PackageLookupPath(packageDir);
    if (lookupFolder.back() != L'\\') lookupFolder += L'\\';
    for (size_t i = 0; i < list.size(); ++i) {
      const CPackageEntry& entry = list[i];
      const bool onDisk = !extracted || (*extracted)[i];
      if (extracted) source->AddToFolders(lookupFolder, entry);
      // Large files too: writing a file from the mapped bytes was measured faster than copying the
      // extracted file (bench/LargeWriteBench.cpp: 64 MB in 18.6 ms against 26.4 ms).
      if (entry.IsFolder() || entry.offset > length || entry.size > length - entry.offset) continue;
      const std::wstring path = PackageLookupPath((folder + entry.path).c_str());
      CPackageFileSource::Item item;
      item.data = data + entry.offset;
      item.size = entry.size;
      item.onDisk = onDisk;
      // A file whose state does not match its size is not the one written for the entry.
      if (onDisk && (!QueryState(path, &item.state) || item.state.size != entry.size)) continue;
      const auto inserted = source->m_items.emplace(UpperCase(path), item);
      // Two entries under one name: which one the file holds is not known here.
      if (!inserted.second) inserted.first->second.ambiguous = true;
    }
    if (source->m_items.empty()) return nullptr;
    return source;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
