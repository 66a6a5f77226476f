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

}  // namespace

uint32_t CFileRegionBytes::Open(const wchar_t* path, uint64_t offset, uint32_t length) {
  m_file.Reset();
  m_length = 0;
  m_windowLength = 0;
  m_lastPos = 0;
  if (!path || !path[0]) return Q_E_INVALIDARG;
  CFileHandle file(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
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

uint32_t OpenResourceRegion(const ResourceRegion& region, CFileRegionBytes* bytes) {
  if (!bytes || !region.mapped || region.size == 0) return Q_E_INVALIDARG;
  QRETURN_IF(bytes->Open(region.file.c_str(), region.offset, region.size));
  const uint32_t tail = region.size < kCheckedTail ? region.size : kCheckedTail;
  uint8_t check[kCheckedTail];
  QRETURN_IF(bytes->Read(region.size - tail, check, tail));
  if (memcmp(check, region.mapped + region.size - tail, tail) != 0) {
    (void)bytes->Open(nullptr, 0, 0);  // closes; closing does not fail
    return Q_E_MALFORMED;
  }
  return Q_OK;
}
