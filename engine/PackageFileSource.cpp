// The package's bytes for the copies from the package folder, checked against the state the
// extraction left each file in.
#include "engine/PackageFileSource.h"

#include <windows.h>
#include <winternl.h>

#include <new>
#include <string>
#include <unordered_map>

#include "sys/SystemDll.h"

namespace {

// What a path query tells about a file without opening it.
struct FileState {
  uint64_t creation = 0;
  uint64_t lastWrite = 0;
  uint64_t change = 0;
  uint64_t size = 0;
  uint32_t attributes = 0;
  bool operator==(const FileState& o) const {
    return creation == o.creation && lastWrite == o.lastWrite && change == o.change && size == o.size &&
           attributes == o.attributes;
  }
};

struct NetworkOpenInformation {
  LARGE_INTEGER creationTime;
  LARGE_INTEGER lastAccessTime;
  LARGE_INTEGER lastWriteTime;
  LARGE_INTEGER changeTime;
  LARGE_INTEGER allocationSize;
  LARGE_INTEGER endOfFile;
  ULONG fileAttributes;
};
using NtQueryFullAttributesFileFn = LONG(NTAPI*)(OBJECT_ATTRIBUTES* attributes, NetworkOpenInformation* info);

NtQueryFullAttributesFileFn QueryFullAttributes() {
  static const NtQueryFullAttributesFileFn query =
      SystemProc<NtQueryFullAttributesFileFn>(L"ntdll.dll", "NtQueryFullAttributesFile");
  return query;
}

// The state of the file at a drive path (as PackageLookupPath gives it), in one query by path.
// false for anything else, a folder, or a file system that keeps no change time (whose times alone
// could miss a change).
bool QueryState(const std::wstring& path, FileState* state) {
  const NtQueryFullAttributesFileFn query = QueryFullAttributes();
  if (!query || path.size() < 3 || path[1] != L':' || path[2] != L'\\') return false;
  std::wstring nt = L"\\??\\" + path;
  if (nt.size() * sizeof(wchar_t) >= 0xFFFF) return false;
  UNICODE_STRING name;
  name.Buffer = &nt[0];
  name.Length = (USHORT)(nt.size() * sizeof(wchar_t));
  name.MaximumLength = name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  NetworkOpenInformation info = {};
  if (query(&attributes, &info) < 0) return false;
  if (info.fileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  if (info.changeTime.QuadPart == 0) return false;
  state->creation = (uint64_t)info.creationTime.QuadPart;
  state->lastWrite = (uint64_t)info.lastWriteTime.QuadPart;
  state->change = (uint64_t)info.changeTime.QuadPart;
  state->size = (uint64_t)info.endOfFile.QuadPart;
  state->attributes = info.fileAttributes;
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
