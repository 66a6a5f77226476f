// The package resource located in the module's file, and reads of a file region through a window.
#include "engine/PackageSource.h"

#include <cstring>
#include <new>

#include "text/Result.h"

namespace {

// The window: the index is read backwards in small fields through 64 KB, file entries forwards
// through the whole window, so that a run of small files costs one read per window.
constexpr uint32_t kWindow = 1024 * 1024;
constexpr uint32_t kBackwardWindow = 64 * 1024;
constexpr uint32_t kCheckedTail = 4096;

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

uint32_t CFileRegionBytes::Open(const wchar_t* path, uint64_t offset, uint32_t length) {
  m_file.Reset();
  m_length = 0;
  m_windowLength = 0;
  m_lastPos = 0;
  if (!path || !path[0]) return Q_E_INVALIDARG;
  CFileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastErrorOr(Q_E_OPENFILE);
  LARGE_INTEGER fileSize;
  if (!GetFileSizeEx(file.Get(), &fileSize)) return LastErrorOr(Q_E_OPENFILE);
  const uint64_t total = (uint64_t)fileSize.QuadPart;
  if (offset > total || length > total - offset) return Q_E_MALFORMED;
  try {
    m_window.resize(kWindow);
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
  m_file = std::move(file);
  m_offset = offset;
  m_length = length;
  m_lastPos = length;  // the index is read first, from the end
  return Q_OK;
}

uint32_t CFileRegionBytes::ReadFileAt(uint64_t position, void* dst, uint32_t count) {
  uint8_t* out = static_cast<uint8_t*>(dst);
  while (count > 0) {
    OVERLAPPED at = {};
    at.Offset = (DWORD)position;
    at.OffsetHigh = (DWORD)(position >> 32);
    DWORD got = 0;
    if (!ReadFile(m_file.Get(), out, count, &got, &at)) return LastErrorOr(ERROR_READ_FAULT);
    if (got == 0) return ERROR_HANDLE_EOF;
    out += got;
    position += got;
    count -= got;
  }
  return Q_OK;
}

uint32_t CFileRegionBytes::Read(uint32_t pos, void* dst, uint32_t count) {
  if (!m_file || pos > m_length || count > m_length - pos) return Q_E_MALFORMED;
  if (count == 0) return Q_OK;
  const bool forward = pos > m_lastPos;
  m_lastPos = pos;
  // Large pieces go straight to the caller's buffer.
  if (count >= kWindow / 4) return ReadFileAt(m_offset + pos, dst, count);
  if (m_windowLength == 0 || pos < m_windowPos || pos - m_windowPos > m_windowLength ||
      count > m_windowLength - (pos - m_windowPos)) {
    // A new window in the direction of the reads: one that starts with the requested bytes, or a
    // smaller one that ends with them.
    uint32_t start = pos, end = pos + (m_length - pos < kWindow ? m_length - pos : kWindow);
    if (!forward) {
      end = pos + count;
      const uint32_t span = count > kBackwardWindow ? count : kBackwardWindow;
      start = end > span ? end - span : 0;
    }
    m_windowLength = 0;
    QRETURN_IF(ReadFileAt(m_offset + start, m_window.data(), end - start));
    m_windowPos = start;
    m_windowLength = end - start;
  }
  memcpy(dst, m_window.data() + (pos - m_windowPos), count);
  return Q_OK;
}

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

uint32_t OpenResourceRegion(const ResourceRegion& region, CFileRegionBytes* bytes) {
  if (!bytes || !region.mapped || region.size == 0) return Q_E_INVALIDARG;
  QRETURN_IF(bytes->Open(region.file.c_str(), region.offset, region.size));
  const uint32_t tail = region.size < kCheckedTail ? region.size : kCheckedTail;
  uint8_t check[kCheckedTail];
  QRETURN_IF(bytes->Read(region.size - tail, check, tail));
  if (memcmp(check, region.mapped + region.size - tail, tail) != 0) {
    bytes->Open(nullptr, 0, 0);  // closes
    return Q_E_MALFORMED;
  }
  return Q_OK;
}
