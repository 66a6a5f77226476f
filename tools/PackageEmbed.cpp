// Resource updates of the installer program: the package in, the program's other resources kept.
#include "tools/PackageEmbed.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/ArchiveIndex.h"
#include "engine/ImageDigest.h"
#include "sys/Handles.h"
#include "text/Result.h"

namespace {

uint32_t LastErrorOr(uint32_t fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}

// A resource type or name: a number or a text.
struct ResourceId {
  WORD number = 0;
  std::wstring text;
  explicit ResourceId(LPCWSTR id) {
    if (IS_INTRESOURCE(id)) {
      number = (WORD)(ULONG_PTR)id;
    } else {
      text = id;
    }
  }
  LPCWSTR Get() const { return text.empty() ? MAKEINTRESOURCEW(number) : text.c_str(); }
  bool Is(WORD n) const { return text.empty() && number == n; }
};

struct KeptResource {
  ResourceId type;
  ResourceId name;
  WORD language;
  std::vector<uint8_t> data;
};

struct Collection {
  std::vector<KeptResource> kept;
  uint32_t packages = 0;  // 256/170 resources seen, in any language
  uint32_t status = Q_OK;
};

BOOL CALLBACK OnLanguage(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param) {
  Collection& c = *reinterpret_cast<Collection*>(param);
  try {
    ResourceId t(type), n(name);
    if (t.Is(kPackageResourceType) && n.Is(kPackageResourceName)) {
      ++c.packages;
      return TRUE;
    }
    HRSRC info = FindResourceExW(module, type, name, language);
    HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
    const uint8_t* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    const DWORD size = info ? SizeofResource(module, info) : 0;
    if (!bytes && size != 0) {
      c.status = LastErrorOr(ERROR_RESOURCE_DATA_NOT_FOUND);
      return FALSE;
    }
    KeptResource r{t, n, language, std::vector<uint8_t>(bytes, bytes + size)};
    c.kept.push_back(std::move(r));
    return TRUE;
  } catch (const std::bad_alloc&) {
    c.status = Q_E_NOMEM;
    return FALSE;
  }
}

BOOL CALLBACK OnName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
  EnumResourceLanguagesW(module, type, name, OnLanguage, param);
  return reinterpret_cast<Collection*>(param)->status == Q_OK;
}

BOOL CALLBACK OnType(HMODULE module, LPWSTR type, LONG_PTR param) {
  EnumResourceNamesW(module, type, OnName, param);
  return reinterpret_cast<Collection*>(param)->status == Q_OK;
}

// The resources of a program file: every one but the package, and how many packages it has.
uint32_t CollectResources(const wchar_t* program, Collection* c) {
  CLibrary module(LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module) return LastErrorOr(ERROR_BAD_EXE_FORMAT);
  EnumResourceTypesW(module.Get(), OnType, reinterpret_cast<LONG_PTR>(c));  // FALSE also when there are none
  return c->status;
}

uint32_t UpdateResources(const wchar_t* program, const Collection& c, const void* package, DWORD size) {
  const bool rebuild = c.packages > 0;
  HANDLE update = BeginUpdateResourceW(program, rebuild ? TRUE : FALSE);
  if (!update) return LastErrorOr(ERROR_OPEN_FAILED);
  uint32_t status = Q_OK;
  if (rebuild) {
    for (const KeptResource& r : c.kept) {
      if (!UpdateResourceW(update, r.type.Get(), r.name.Get(), r.language,
                           r.data.empty() ? nullptr : const_cast<uint8_t*>(r.data.data()), (DWORD)r.data.size())) {
        status = LastErrorOr(ERROR_WRITE_FAULT);
        break;
      }
    }
  }
  if (status == Q_OK &&
      !UpdateResourceW(update, MAKEINTRESOURCEW(kPackageResourceType), MAKEINTRESOURCEW(kPackageResourceName),
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), const_cast<void*>(package), size))
    status = LastErrorOr(ERROR_WRITE_FAULT);
  if (status != Q_OK) {
    EndUpdateResourceW(update, TRUE);  // discard
    return status;
  }
  if (!EndUpdateResourceW(update, FALSE)) return LastErrorOr(ERROR_WRITE_FAULT);
  return Q_OK;
}

BOOL CALLBACK CountLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD, LONG_PTR param) {
  ++reinterpret_cast<Collection*>(param)->packages;
  return TRUE;
}

// The program holds exactly one package resource, equal to the archive.
uint32_t VerifyPackage(const wchar_t* program, const void* package, DWORD size) {
  CLibrary module(LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module) return LastErrorOr(ERROR_BAD_EXE_FORMAT);
  Collection c;
  EnumResourceLanguagesW(module.Get(), MAKEINTRESOURCEW(kPackageResourceType), MAKEINTRESOURCEW(kPackageResourceName),
                         CountLanguage, reinterpret_cast<LONG_PTR>(&c));
  HRSRC info = FindResourceW(module.Get(), MAKEINTRESOURCEW(kPackageResourceName), MAKEINTRESOURCEW(kPackageResourceType));
  HGLOBAL loaded = info ? LoadResource(module.Get(), info) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (c.packages != 1 || !bytes || SizeofResource(module.Get(), info) != size || memcmp(bytes, package, size) != 0)
    return ERROR_RESOURCE_DATA_NOT_FOUND;
  return Q_OK;
}

// A read-only view of a whole file.
struct MappedFile {
  CFileHandle file;
  CHandle mapping;
  CMappedView view;
  DWORD size = 0;
  uint32_t Open(const wchar_t* path) {
    file.Reset(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastErrorOr(Q_E_OPENFILE);
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file.Get(), &length)) return LastErrorOr(ERROR_READ_FAULT);
    if (length.QuadPart == 0 || length.QuadPart > 0xFFFFFFFFll) return Q_E_MALFORMED;
    size = (DWORD)length.QuadPart;
    mapping.Reset(CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) return LastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
    view.Reset(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
    if (!view) return LastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
    return Q_OK;
  }
};

}  // namespace

uint32_t EmbedPackage(const wchar_t* stub, const wchar_t* archive, const wchar_t* output) {
  if (!stub || !stub[0] || !archive || !archive[0] || !output || !output[0]) return Q_E_INVALIDARG;
  MappedFile package;
  QRETURN_IF(package.Open(archive));
  {
    CMemoryArchiveBytes bytes(package.view.Get(), package.size);
    std::vector<ArchiveEntry> entries;
    QRETURN_IF(ReadArchiveIndex(bytes, &entries));
  }

  const std::wstring work = std::wstring(output) + L".tmp";
  if (!CopyFileW(stub, work.c_str(), FALSE)) return LastErrorOr(ERROR_FILE_NOT_FOUND);
  SetFileAttributesW(work.c_str(), FILE_ATTRIBUTE_NORMAL);
  uint32_t status = Q_OK;
  try {
    Collection resources;
    status = CollectResources(work.c_str(), &resources);
    if (status == Q_OK) status = UpdateResources(work.c_str(), resources, package.view.Get(), package.size);
  } catch (const std::bad_alloc&) {
    status = Q_E_NOMEM;
  }
  if (status == Q_OK) status = VerifyPackage(work.c_str(), package.view.Get(), package.size);
  if (status == Q_OK) status = SealInstaller(work.c_str());
  if (status == Q_OK && !MoveFileExW(work.c_str(), output, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
    status = LastErrorOr(ERROR_WRITE_FAULT);
  if (status != Q_OK) {
    const DWORD error = GetLastError();
    DeleteFileW(work.c_str());
    SetLastError(error);
  }
  return status;
}

uint32_t SealInstaller(const wchar_t* program) {
  if (!program || !program[0]) return Q_E_INVALIDARG;
  // 1. The record's place, with a placeholder (its length and digest are filled in below).
  uint8_t record[kDigestRecordSize];
  FormatDigestRecord(ImageDigestRecord(), record);
  {
    HANDLE update = BeginUpdateResourceW(program, FALSE);
    if (!update) return LastErrorOr(ERROR_OPEN_FAILED);
    if (!UpdateResourceW(update, MAKEINTRESOURCEW(kDigestResourceType), MAKEINTRESOURCEW(kDigestResourceName),
                         MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), record, sizeof record)) {
      const uint32_t status = LastErrorOr(ERROR_WRITE_FAULT);
      EndUpdateResourceW(update, TRUE);
      return status;
    }
    if (!EndUpdateResourceW(update, FALSE)) return LastErrorOr(ERROR_WRITE_FAULT);
  }
  uint64_t recordAt = 0;
  {
    CLibrary module(LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) return LastErrorOr(ERROR_BAD_EXE_FORMAT);
    ResourceRegion region;
    QRETURN_IF(LocateModuleResource(module.Get(), program, MAKEINTRESOURCEW(kDigestResourceType),
                                    MAKEINTRESOURCEW(kDigestResourceName), &region));
    if (region.size != kDigestRecordSize) return Q_E_MALFORMED;
    recordAt = region.offset;
  }

  // 2. The digest of the finished file, the record's digest field read as zero.
  CFileHandle file(CreateFileW(program, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
  if (!file) return LastErrorOr(Q_E_OPENFILE);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size)) return LastErrorOr(ERROR_READ_FAULT);
  const uint64_t length = (uint64_t)size.QuadPart;
  std::vector<uint8_t> buffer(1024 * 1024);
  auto readAt = [&](uint64_t position, DWORD count) -> uint32_t {
    OVERLAPPED at = {};
    at.Offset = (DWORD)position;
    at.OffsetHigh = (DWORD)(position >> 32);
    DWORD got = 0;
    if (!ReadFile(file.Get(), buffer.data(), count, &got, &at)) return LastErrorOr(ERROR_READ_FAULT);
    return got == count ? Q_OK : (uint32_t)ERROR_HANDLE_EOF;
  };
  auto writeAt = [&](uint64_t position, const void* data, DWORD count) -> uint32_t {
    OVERLAPPED at = {};
    at.Offset = (DWORD)position;
    at.OffsetHigh = (DWORD)(position >> 32);
    DWORD put = 0;
    if (!WriteFile(file.Get(), data, count, &put, &at)) return LastErrorOr(ERROR_WRITE_FAULT);
    return put == count ? Q_OK : (uint32_t)ERROR_WRITE_FAULT;
  };
  if (length < 4096 || recordAt > length - kDigestRecordSize) return Q_E_MALFORMED;
  QRETURN_IF(readAt(0, 4096));
  ImageSignatureFields fields;
  QRETURN_IF(ReadImageSignatureFields(buffer.data(), 4096, &fields));
  if (fields.certificateAt != 0 || fields.certificateSize != 0) return Q_E_MALFORMED;

  ImageDigestRecord sealed;
  sealed.length = length;
  FormatDigestRecord(sealed, record);
  QRETURN_IF(writeAt(recordAt, record, sizeof record));
  CImageDigest digest(length, fields, recordAt);
  for (uint64_t position = 0; position < length;) {
    const DWORD count = length - position < buffer.size() ? (DWORD)(length - position) : (DWORD)buffer.size();
    QRETURN_IF(readAt(position, count));
    digest.Update(buffer.data(), count);
    position += count;
  }
  digest.Finish(sealed.digest);
  FormatDigestRecord(sealed, record);
  QRETURN_IF(writeAt(recordAt, record, sizeof record));
  if (!FlushFileBuffers(file.Get())) return LastErrorOr(ERROR_WRITE_FAULT);
  return Q_OK;
}

uint32_t OpenPackageFile(const wchar_t* path, CFileRegionBytes* bytes, bool* fromProgram) {
  if (!path || !bytes || !fromProgram) return Q_E_INVALIDARG;
  *fromProgram = false;
  {
    CLibrary module(LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (module) {
      ResourceRegion region;
      const uint32_t located = LocateModuleResource(module.Get(), path, MAKEINTRESOURCEW(kPackageResourceType),
                                                    MAKEINTRESOURCEW(kPackageResourceName), &region);
      if (located == Q_OK) {
        *fromProgram = true;
        return OpenResourceRegion(region, bytes);
      }
      if (located != Q_E_NOTFOUND) return located;
    }
  }
  CFileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastErrorOr(Q_E_OPENFILE);
  LARGE_INTEGER length;
  if (!GetFileSizeEx(file.Get(), &length)) return LastErrorOr(ERROR_READ_FAULT);
  if (length.QuadPart > 0xFFFFFFFFll) return Q_E_MALFORMED;
  file.Reset();
  return bytes->Open(path, 0, (uint32_t)length.QuadPart);
}
