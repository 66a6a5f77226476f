// Resource updates of the installer program: the package in, the program's other resources kept.
#include "tools/PackageEmbed.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/ArchiveIndex.h"
#include "sys/DeleteUnlessKept.h"
#include "sys/Handles.h"
#include "sys/ImageDigest.h"
#include "sys/SelfImage.h"
#include "text/Result.h"
#include "tools/PeResourceWriter.h"

namespace {

using KeptResource = ResourceItem;

struct Collection {
  std::vector<KeptResource> kept;
  uint32_t status = Q_OK;
};

BOOL CALLBACK OnLanguage(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param) {
  Collection& c = *reinterpret_cast<Collection*>(param);
  try {
    ResourceId t(type), n(name);
    // The package and the seal's record are written anew.
    if (t.Is(kPackageResourceType) && (n.Is(kPackageResourceName) || n.Is(kDigestResourceName))) return TRUE;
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
  // The result of the inner enumeration is not used; status tells whether a callback failed, and
  // FALSE stops the outer enumeration as well.
  return reinterpret_cast<Collection*>(param)->status == Q_OK;
}

BOOL CALLBACK OnType(HMODULE module, LPWSTR type, LONG_PTR param) {
  EnumResourceNamesW(module, type, OnName, param);
  return reinterpret_cast<Collection*>(param)->status == Q_OK;
}

// The resources of a program file but its package and its seal's record.
uint32_t CollectResources(const wchar_t* program, Collection* c) {
  // Loading as a data file runs none of the program's code and also works for a program of another
  // processor type.
  CLibrary module(LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module) return LastErrorOr(ERROR_BAD_EXE_FORMAT);
  EnumResourceTypesW(module.Get(), OnType, reinterpret_cast<LONG_PTR>(c));  // FALSE also when there are none
  return c->status;
}

constexpr WORD kIconGroupName = 128;  // the program's icon (the dialog and the shell show it)
constexpr WORD kBannerName = 133;     // the dialog's banner

uint16_t U16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
void PutU16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back((uint8_t)v);
  out->push_back((uint8_t)(v >> 8));
}
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  PutU16(out, (uint16_t)v);
  PutU16(out, (uint16_t)(v >> 16));
}
void SetU16(std::vector<uint8_t>* out, size_t at, uint16_t v) {
  (*out)[at] = (uint8_t)v;
  (*out)[at + 1] = (uint8_t)(v >> 8);
}
void Align4(std::vector<uint8_t>* out) {
  while (out->size() % 4) out->push_back(0);
}

// One block of a version resource: length, value length, type, key, padding, value, children
// (each starting on a 32-bit boundary). The length counts everything but the block's own
// closing padding.
std::vector<uint8_t> VersionBlock(const wchar_t* key, uint16_t type, const std::vector<uint8_t>& value,
                                  uint16_t valueLength, const std::vector<std::vector<uint8_t>>& children) {
  std::vector<uint8_t> out;
  // Placeholder for the length, filled in at the end.
  PutU16(&out, 0);
  PutU16(&out, valueLength);
  PutU16(&out, type);
  for (const wchar_t* k = key; *k; ++k) PutU16(&out, (uint16_t)*k);
  PutU16(&out, 0);
  // The value starts on a 32-bit boundary. For the key "Translation" the three header words take 6
  // bytes and the 11 letters with their null 24, which makes 30 and is padded to 32; a 4-byte
  // value then gives a length of 36.
  Align4(&out);
  out.insert(out.end(), value.begin(), value.end());
  for (const std::vector<uint8_t>& child : children) {
    // The padding goes in before a child, not after it, so it counts in the parent's length and
    // not in that of the child before.
    Align4(&out);
    out.insert(out.end(), child.begin(), child.end());
  }
  SetU16(&out, 0, (uint16_t)out.size());
  return out;
}

std::vector<uint8_t> VersionString(const wchar_t* key, const std::wstring& text) {
  std::vector<uint8_t> value;
  for (wchar_t c : text) PutU16(&value, (uint16_t)c);
  PutU16(&value, 0);
  // For text (type 1) the value length counts characters with the null, not bytes: "1.2" gives 4,
  // although the value takes 8 bytes.
  return VersionBlock(key, 1, value, (uint16_t)(text.size() + 1), {});
}

uint32_t ReadWhole(const wchar_t* path, std::vector<uint8_t>* bytes) {
  bytes->clear();
  CFileHandle file(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastErrorOr(Q_E_OPENFILE);
  LARGE_INTEGER length;
  if (!GetFileSizeEx(file.Get(), &length)) return LastErrorOr(ERROR_READ_FAULT);
  if (length.QuadPart > 16 * 1024 * 1024) return Q_E_MALFORMED;
  bytes->resize((size_t)length.QuadPart);
  DWORD read = 0;
  if (!bytes->empty() &&
      (!ReadFile(file.Get(), bytes->data(), (DWORD)bytes->size(), &read, nullptr) || read != bytes->size()))
    return LastErrorOr(ERROR_READ_FAULT);
  return Q_OK;
}

// The RT_ICON names that an icon group lists.
std::vector<WORD> IconsOfGroup(const std::vector<uint8_t>& group) {
  std::vector<WORD> ids;
  if (group.size() < 6) return ids;
  const size_t count = U16(&group[4]);
  // After the 6-byte header come entries of 14 bytes, with the image's number in the last two: the
  // second entry starts at 20 and its number is at 32. A count larger than the data allows ends at
  // the last whole entry.
  for (size_t i = 0; i < count && 6 + (i + 1) * 14 <= group.size(); ++i) ids.push_back(U16(&group[6 + i * 14 + 12]));
  return ids;
}

// The face's resources in place of the stub's: the version resource (every language, the new one
// in the language of the stub's first), the icon group 128 with its images (the images the stub's
// group listed are dropped, the new ones take free names), bitmap 133.
uint32_t ApplyInstallerFace(const InstallerFace& face, Collection* c) {
  const bool icon = !face.icon.empty(), banner = !face.banner.empty();
  if (!face.versionSet && !icon && !banner) return Q_OK;
  WORD versionLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  WORD iconLanguage = versionLanguage, bannerLanguage = versionLanguage;
  bool versionSeen = false;
  std::vector<WORD> dropIcons;
  for (const KeptResource& r : c->kept) {
    if (r.type.Is((WORD)(ULONG_PTR)RT_GROUP_ICON) && r.name.Is(kIconGroupName) && icon) {
      iconLanguage = r.language;
      const std::vector<WORD> ids = IconsOfGroup(r.data);
      dropIcons.insert(dropIcons.end(), ids.begin(), ids.end());
    }
    if (r.type.Is((WORD)(ULONG_PTR)RT_VERSION) && !versionSeen) {
      versionSeen = true;
      versionLanguage = r.language;
    }
    if (r.type.Is((WORD)(ULONG_PTR)RT_BITMAP) && r.name.Is(kBannerName)) bannerLanguage = r.language;
  }
  std::vector<KeptResource> kept;
  std::vector<WORD> usedIcons;
  for (KeptResource& r : c->kept) {
    const bool isIcon = r.type.Is((WORD)(ULONG_PTR)RT_ICON);
    if (face.versionSet && r.type.Is((WORD)(ULONG_PTR)RT_VERSION)) continue;
    if (icon && r.type.Is((WORD)(ULONG_PTR)RT_GROUP_ICON) && r.name.Is(kIconGroupName)) continue;
    if (icon && isIcon && r.name.text.empty() &&
        std::find(dropIcons.begin(), dropIcons.end(), r.name.number) != dropIcons.end())
      continue;
    if (banner && r.type.Is((WORD)(ULONG_PTR)RT_BITMAP) && r.name.Is(kBannerName)) continue;
    if (isIcon && r.name.text.empty()) usedIcons.push_back(r.name.number);
    kept.push_back(std::move(r));
  }
  c->kept = std::move(kept);

  if (face.versionSet) {
    KeptResource r{ResourceId(RT_VERSION), ResourceId(MAKEINTRESOURCEW(1)), versionLanguage,
                   BuildVersionResource(face)};
    c->kept.push_back(std::move(r));
  }
  if (icon) {
    // ICONDIR (6 bytes) and 16-byte entries in the file; GRPICONDIR and 14-byte entries naming
    // RT_ICON resources in the program.
    const std::vector<uint8_t>& file = face.icon;
    const size_t count = U16(&file[4]);
    std::vector<uint8_t> group(file.begin(), file.begin() + 6);
    WORD next = 1;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* entry = &file[6 + i * 16];
      while (std::find(usedIcons.begin(), usedIcons.end(), next) != usedIcons.end()) ++next;
      const WORD id = next++;
      group.insert(group.end(), entry, entry + 12);
      PutU16(&group, id);
      const uint32_t size = U32(entry + 8), offset = U32(entry + 12);
      KeptResource image{ResourceId(RT_ICON), ResourceId(MAKEINTRESOURCEW(id)), iconLanguage,
                         std::vector<uint8_t>(file.begin() + offset, file.begin() + offset + size)};
      c->kept.push_back(std::move(image));
    }
    KeptResource g{ResourceId(RT_GROUP_ICON), ResourceId(MAKEINTRESOURCEW(kIconGroupName)), iconLanguage, group};
    c->kept.push_back(std::move(g));
  }
  if (banner) {
    // A bitmap resource is the file without its 14-byte file header.
    KeptResource b{ResourceId(RT_BITMAP), ResourceId(MAKEINTRESOURCEW(kBannerName)), bannerLanguage,
                   std::vector<uint8_t>(face.banner.begin() + 14, face.banner.end())};
    c->kept.push_back(std::move(b));
  }
  return Q_OK;
}

BOOL CALLBACK CountLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD, LONG_PTR param) {
  ++*reinterpret_cast<uint32_t*>(param);
  return TRUE;
}

// The program holds exactly one package resource, where it was written, as large as the archive
// and ending in the archive's last bytes (its index), as the system's resource functions find it.
uint32_t VerifyPackage(const wchar_t* program, const wchar_t* archive, uint64_t writtenAt, uint32_t size) {
  CLibrary module(LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module) return LastErrorOr(ERROR_BAD_EXE_FORMAT);
  uint32_t packages = 0;
  EnumResourceLanguagesW(module.Get(), MAKEINTRESOURCEW(kPackageResourceType), MAKEINTRESOURCEW(kPackageResourceName),
                         CountLanguage, reinterpret_cast<LONG_PTR>(&packages));
  ResourceRegion region;
  if (packages != 1 ||
      LocateModuleResource(module.Get(), program, MAKEINTRESOURCEW(kPackageResourceType),
                           MAKEINTRESOURCEW(kPackageResourceName), &region) != Q_OK ||
      region.offset != writtenAt || region.size != size)
    return ERROR_RESOURCE_DATA_NOT_FOUND;
  CFileRegionBytes bytes;
  QRETURN_IF(bytes.Open(archive, 0, size));
  const uint32_t tail = size < 65536 ? size : 65536;
  std::vector<uint8_t> expected(tail);
  QRETURN_IF(bytes.Read(size - tail, expected.data(), tail));
  if (memcmp(region.mapped + (size - tail), expected.data(), tail) != 0) return ERROR_RESOURCE_DATA_NOT_FOUND;
  return Q_OK;
}

// Whether the program has the place of the seal's record already (the embedding writes it).
bool HasDigestRecordPlace(const wchar_t* program) {
  CLibrary module(LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module) return false;
  HRSRC info =
      FindResourceW(module.Get(), MAKEINTRESOURCEW(kDigestResourceName), MAKEINTRESOURCEW(kDigestResourceType));
  return info && SizeofResource(module.Get(), info) == kDigestRecordSize;
}

}  // namespace

uint32_t EmbedPackage(const wchar_t* stub, const wchar_t* archive, const wchar_t* output, const InstallerFace* face) {
  if (!stub || !stub[0] || !archive || !archive[0] || !output || !output[0]) return Q_E_INVALIDARG;
  uint32_t size = 0;
  {
    CFileHandle file(
        CreateFileW(archive, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastErrorOr(Q_E_OPENFILE);
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file.Get(), &length)) return LastErrorOr(ERROR_READ_FAULT);
    if (length.QuadPart == 0) return Q_E_MALFORMED;
    if (!PackageFitsInstaller((uint64_t)length.QuadPart)) return ERROR_FILE_TOO_LARGE;
    size = (uint32_t)length.QuadPart;
  }
  {
    CFileRegionBytes bytes;
    QRETURN_IF(bytes.Open(archive, 0, size));
    std::vector<ArchiveEntry> entries;
    QRETURN_IF(ReadArchiveIndex(bytes, &entries));
  }

  const std::wstring work = std::wstring(output) + L".tmp";
  CDeleteUnlessKept removal(work.c_str());
  uint32_t status = Q_OK;
  uint64_t writtenAt = 0;
  try {
    Collection resources;
    status = CollectResources(stub, &resources);
    if (status == Q_OK && face) status = ApplyInstallerFace(*face, &resources);
    if (status == Q_OK) {
      // The place of the seal's record, filled in by SealInstaller.
      uint8_t record[kDigestRecordSize];
      FormatDigestRecord(ImageDigestRecord(), record);
      resources.kept.push_back(KeptResource{
          ResourceId(MAKEINTRESOURCEW(kDigestResourceType)), ResourceId(MAKEINTRESOURCEW(kDigestResourceName)),
          MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), std::vector<uint8_t>(record, record + sizeof record)});
      StreamedResource package{ResourceId(MAKEINTRESOURCEW(kPackageResourceType)),
                               ResourceId(MAKEINTRESOURCEW(kPackageResourceName)),
                               MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                               archive,
                               0,
                               size};
      status = WriteProgramWithResources(stub, work.c_str(), resources.kept, package, &writtenAt);
    }
  } catch (const std::bad_alloc&) {
    status = Q_E_NOMEM;
  }
  if (status == Q_OK) status = VerifyPackage(work.c_str(), archive, writtenAt, size);
  if (status == Q_OK) status = SealInstaller(work.c_str());
  // The checksum last: the seal's digest reads the field as zero, and signing sets it again.
  if (status == Q_OK) status = WriteImageChecksum(work.c_str());
  if (status == Q_OK && !MoveFileExW(work.c_str(), output, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
    status = LastErrorOr(ERROR_WRITE_FAULT);
  if (status == Q_OK) removal.Keep();  // moved to output
  return status;
}

uint32_t SealInstaller(const wchar_t* program) {
  if (!program || !program[0]) return Q_E_INVALIDARG;
  // 1. The record's place, with a placeholder (its length and digest are filled in below).
  uint8_t record[kDigestRecordSize];
  FormatDigestRecord(ImageDigestRecord(), record);
  if (!HasDigestRecordPlace(program)) {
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
  CFileHandle file(
      CreateFileW(program, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastErrorOr(Q_E_OPENFILE);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size)) return LastErrorOr(ERROR_READ_FAULT);
  const uint64_t length = (uint64_t)size.QuadPart;
  std::vector<uint8_t> buffer(4096);  // the headers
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
  QRETURN_IF(DigestOfFile(file.Get(), &digest));
  digest.Finish(sealed.digest);
  FormatDigestRecord(sealed, record);
  QRETURN_IF(writeAt(recordAt, record, sizeof record));
  if (!FlushFileBuffers(file.Get())) return LastErrorOr(ERROR_WRITE_FAULT);
  return Q_OK;
}

std::wstring PackageLimitText() {
  return std::to_wstring(kPackageSizeLimit / (1024 * 1024)) +
         L" MB, the most an installer carries (the running installer, a 32-bit program, maps its whole file)";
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
  CFileHandle file(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastErrorOr(Q_E_OPENFILE);
  LARGE_INTEGER length;
  if (!GetFileSizeEx(file.Get(), &length)) return LastErrorOr(ERROR_READ_FAULT);
  if (length.QuadPart > 0xFFFFFFFFll) return Q_E_MALFORMED;
  file.Reset();
  return bytes->Open(path, 0, (uint32_t)length.QuadPart);
}

uint32_t ReadIconFile(const wchar_t* path, std::vector<uint8_t>* bytes, std::wstring* why) {
  why->clear();
  QRETURN_IF(ReadWhole(path, bytes));
  const std::vector<uint8_t>& b = *bytes;
  // The first word is 0 and the second is the type: 1 for icons, where cursor files have 2.
  if (b.size() < 6 || U16(&b[0]) != 0 || U16(&b[2]) != 1) {
    *why = L"not an icon file (no icon directory at its start)";
    return Q_E_MALFORMED;
  }
  const size_t count = U16(&b[4]);
  // The size test covers the whole directory, so the loop can read its entries freely: two images
  // need at least 6 + 32 = 38 bytes.
  if (count == 0 || count > 64 || b.size() < 6 + count * 16) {
    *why = L"its icon directory lists " + std::to_wstring(count) + L" images (1 to 64 are taken)";
    return Q_E_MALFORMED;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint32_t size = U32(&b[6 + i * 16 + 8]), offset = U32(&b[6 + i * 16 + 12]);
    // The offset is tested first so that the subtraction cannot wrap. In a file of 100 bytes, an
    // image at 80 with 30 bytes is refused, as only 20 are left. ApplyInstallerFace relies on this
    // when it copies the images.
    if (size == 0 || offset > b.size() || size > b.size() - offset) {
      *why = L"image " + std::to_wstring(i + 1) + L" lies outside the file";
      return Q_E_MALFORMED;
    }
  }
  return Q_OK;
}

uint32_t ReadBannerFile(const wchar_t* path, std::vector<uint8_t>* bytes, std::wstring* why) {
  why->clear();
  QRETURN_IF(ReadWhole(path, bytes));
  const std::vector<uint8_t>& b = *bytes;
  // BITMAPFILEHEADER (14 bytes, "BM"), then at least a BITMAPINFOHEADER (40 bytes).
  if (b.size() < 14 + 40 || b[0] != 'B' || b[1] != 'M' || U32(&b[14]) < 40 || U32(&b[14]) > b.size() - 14) {
    *why = L"not a Windows bitmap file (BM with an information header of 40 bytes or more)";
    return Q_E_MALFORMED;
  }
  const int32_t width = (int32_t)U32(&b[18]), height = (int32_t)U32(&b[22]);
  const int32_t rows = height < 0 ? -height : height;
  if (width != kBannerWidth || rows != kBannerHeight) {
    *why = L"the bitmap is " + std::to_wstring(width) + L"x" + std::to_wstring(rows) +
           L" pixels; the dialog's banner is " + std::to_wstring(kBannerWidth) + L"x" + std::to_wstring(kBannerHeight);
    return Q_E_MALFORMED;
  }
  return Q_OK;
}

std::vector<uint8_t> BuildVersionResource(const InstallerFace& face) {
  const ProductVersion& v = face.version;
  const uint32_t ms = ((v.major & 0xFFFF) << 16) | (v.minor & 0xFFFF),
                 ls = ((v.build & 0xFFFF) << 16) | (v.revision & 0xFFFF);
  std::vector<uint8_t> fixed;  // VS_FIXEDFILEINFO
  for (uint32_t field :
       {0xFEEF04BDu, 0x00010000u, ms, ls, ms, ls, 0x3Fu, 0u, (uint32_t)VOS_NT_WINDOWS32, (uint32_t)VFT_APP, 0u, 0u, 0u})
    PutU32(&fixed, field);
  std::vector<std::vector<uint8_t>> strings = {
      VersionString(L"CompanyName", face.publisher),
      VersionString(L"FileDescription", face.productName + L" Setup"),
      VersionString(L"FileVersion", face.versionText),
      VersionString(L"InternalName", L"Setup"),
  };
  if (!face.copyright.empty()) strings.push_back(VersionString(L"LegalCopyright", face.copyright));
  strings.push_back(VersionString(L"OriginalFilename", face.originalFilename));
  strings.push_back(VersionString(L"ProductName", face.productName));
  strings.push_back(VersionString(L"ProductVersion", face.versionText));
  const std::vector<uint8_t> table = VersionBlock(L"040904b0", 1, {}, 0, strings);
  const std::vector<uint8_t> stringInfo = VersionBlock(L"StringFileInfo", 1, {}, 0, {table});
  std::vector<uint8_t> translation;
  PutU16(&translation, 0x0409);
  PutU16(&translation, 1200);
  const std::vector<uint8_t> var = VersionBlock(L"Translation", 0, translation, 4, {});
  const std::vector<uint8_t> varInfo = VersionBlock(L"VarFileInfo", 1, {}, 0, {var});
  return VersionBlock(L"VS_VERSION_INFO", 0, fixed, (uint16_t)fixed.size(), {stringInfo, varInfo});
}
