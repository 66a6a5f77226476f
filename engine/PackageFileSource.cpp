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
  };

  bool Find(const wchar_t* path, CopySourceData* out) const override {
    if (!path || !out) return false;
    try {
      const std::wstring spelled = PackageLookupPath(path);
      const auto found = m_items.find(UpperCase(spelled));
      if (found == m_items.end() || found->second.ambiguous) return false;
      const Item& item = found->second;
      FileState now;
      if (!QueryState(spelled, &now) || !(now == item.state)) return false;
      out->data = item.data;
      out->size = item.size;
      out->attributes = item.state.attributes;
      out->lastWriteTime = item.state.lastWrite;
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  std::unordered_map<std::wstring, Item> m_items;
};

}  // namespace

std::wstring PackageLookupPath(const wchar_t* path) {
  std::wstring text(path ? path : L"");
  if (text.compare(0, 4, L"\\\\?\\") == 0 && text.compare(0, 8, L"\\\\?\\UNC\\") != 0) text.erase(0, 4);
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i] == L'/' ? L'\\' : text[i];
    if (c == L'\\' && out.size() > 1 && out.back() == L'\\') continue;
    out += c;
  }
  return out;
}

std::shared_ptr<const CCopySource> NewPackageFileSource(CArchiveBytes& bytes, const std::vector<CPackageEntry>& list,
                                                        const wchar_t* packageDir) {
  const uint8_t* data = bytes.Data();
  const uint32_t length = bytes.Length();
  if (!data || !packageDir || !packageDir[0]) return nullptr;
  try {
    std::shared_ptr<CPackageFileSource> source = std::make_shared<CPackageFileSource>();
    const std::wstring folder = packageDir;
    for (const CPackageEntry& entry : list) {
      if (entry.IsFolder() || entry.size > kPackageBytesLargestFile || entry.offset > length ||
          entry.size > length - entry.offset)
        continue;
      const std::wstring path = PackageLookupPath((folder + entry.path).c_str());
      CPackageFileSource::Item item;
      item.data = data + entry.offset;
      item.size = entry.size;
      // A file whose state does not match its size is not the one written for the entry.
      if (!QueryState(path, &item.state) || item.state.size != entry.size) continue;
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
