// Resources of loaded modules and their places in the modules' files.
#include "sys/ModuleResource.h"

#include <vector>

#include "text/Result.h"

namespace {

// The file position of the image bytes at rva..rva+size, from the section table of an image
// mapped at base.
uint32_t ImageRvaToFileOffset(const uint8_t* base, uint32_t rva, uint32_t size, uint64_t* offset) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return Q_E_MALFORMED;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return Q_E_MALFORMED;
  const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
      reinterpret_cast<const uint8_t*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
    const IMAGE_SECTION_HEADER& s = sections[i];
    if (rva < s.VirtualAddress) continue;
    const uint32_t into = rva - s.VirtualAddress;
    if (into >= s.SizeOfRawData || size > s.SizeOfRawData - into) continue;
    *offset = (uint64_t)s.PointerToRawData + into;
    return Q_OK;
  }
  return Q_E_NOTFOUND;
}

}  // namespace

uint32_t LoadModuleResource(HMODULE module, const wchar_t* type, const wchar_t* name, const uint8_t** bytes,
                            uint32_t* size) {
  if (!module || !bytes || !size) return Q_E_INVALIDARG;
  *bytes = nullptr;
  *size = 0;
  HRSRC info = FindResourceW(module, name, type);
  if (!info) return Q_E_NOTFOUND;
  const DWORD length = SizeofResource(module, info);
  HGLOBAL loaded = LoadResource(module, info);
  const uint8_t* data = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
  if (!data || length == 0) return Q_E_NOTFOUND;
  *bytes = data;
  *size = length;
  return Q_OK;
}

uint32_t LocateModuleResource(HMODULE module, const wchar_t* file, const wchar_t* type, const wchar_t* name,
                              ResourceRegion* region) {
  if (!module || !region) return Q_E_INVALIDARG;
  *region = ResourceRegion();
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  QRETURN_IF(LoadModuleResource(module, type, name, &bytes, &size));

  // A module loaded as a data file is a flat view of the file (its handle has bit 0 set); one
  // loaded as an image resource (bit 1) or normally is laid out by sections.
  const ULONG_PTR raw = reinterpret_cast<ULONG_PTR>(module);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(raw & ~(ULONG_PTR)3);
  if (bytes < base) return Q_E_MALFORMED;
  const ULONG_PTR distance = (ULONG_PTR)(bytes - base);
  uint64_t offset = 0;
  if (raw & 1) {
    offset = distance;
  } else {
    if (distance > 0xFFFFFFFFu) return Q_E_MALFORMED;
    QRETURN_IF(ImageRvaToFileOffset(base, (uint32_t)distance, size, &offset));
  }

  std::wstring path;
  if (file && file[0]) {
    path = file;
  } else {
    if (raw & 3) return Q_E_INVALIDARG;  // the loader does not name data-file modules
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetModuleFileNameW(module, buffer.data(), (DWORD)buffer.size());
    if (n == 0 || n >= buffer.size()) return LastErrorOr(ERROR_INSUFFICIENT_BUFFER);
    path.assign(buffer.data(), n);
  }
  region->file = std::move(path);
  region->offset = offset;
  region->size = size;
  region->mapped = bytes;
  return Q_OK;
}
