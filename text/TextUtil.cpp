// quillon-portable
// Bounded text functions and buffer/file utilities; no Windows API, so they also build natively.
#include "text/TextUtil.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "text/Result.h"

namespace {

template <class C>
size_t Length(const C* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

template <class C>
bool Copy(C* dst, size_t size, const C* src) {
  if (!dst || !src || size == 0) return false;
  size_t i = 0;
  for (; i + 1 < size && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return true;
}

template <class C>
bool Append(C* dst, size_t size, const C* src) {
  if (!dst || !src || size == 0) return false;
  if (!src[0]) return true;
  size_t len = 0;
  while (len < size && dst[len]) ++len;
  if (len >= size) return false;
  size_t i = 0;
  for (; len + i + 1 < size && src[i]; ++i) dst[len + i] = src[i];
  dst[len + i] = 0;
  return true;
}

template <class C>
C Fold(C c) {
  return (c >= 'A' && c <= 'Z') ? C(c - 'A' + 'a') : c;
}

template <class C>
int Compare(const C* a, const C* b) {
  static const C empty[1] = {0};
  if (!a) a = empty;
  if (!b) b = empty;
  for (;; ++a, ++b) {
    const int ca = (int)Fold(*a), cb = (int)Fold(*b);
    if (ca != cb || ca == 0) return ca - cb;
  }
}

}  // namespace

bool BoundedCopy(char* dst, size_t size, const char* src) { return Copy(dst, size, src); }
bool BoundedCopyW(wchar_t* dst, size_t size, const wchar_t* src) { return Copy(dst, size, src); }
bool BoundedAppend(char* dst, size_t size, const char* src) { return Append(dst, size, src); }
bool BoundedAppendW(wchar_t* dst, size_t size, const wchar_t* src) { return Append(dst, size, src); }

namespace {

// The C library's formatting into at most size - 1 characters: the count written; more than
// size - 1 or negative when the output does not fit, negative when the format fails.
int FormatInto(char* dst, size_t size, const char* format, va_list args) {
#ifdef _WIN32
  // This function writes no zero when the output fills the count, so one place is kept free for
  // the caller to terminate.
  return _vsnprintf(dst, size - 1, format, args);
#else
  return vsnprintf(dst, size, format, args);
#endif
}

int FormatInto(wchar_t* dst, size_t size, const wchar_t* format, va_list args) {
#ifdef _WIN32
  return _vsnwprintf(dst, size - 1, format, args);
#else
  // vswprintf fails (negative) when the output does not fit in size characters with its zero.
  return vswprintf(dst, size, format, args);
#endif
}

template <class C>
bool BoundedFormatInto(C* dst, size_t size, const C* format, va_list args) {
  if (!dst || !format || size == 0 || size > (size_t)INT_MAX) return false;
  const int n = FormatInto(dst, size, format, args);
  if (n < 0 || (size_t)n > size - 1) {
    dst[size - 1] = 0;
    return false;
  }
  dst[n] = 0;
  return true;
}

}  // namespace

bool BoundedFormatV(char* dst, size_t size, const char* format, va_list args) {
  return BoundedFormatInto(dst, size, format, args);
}

bool BoundedFormatVW(wchar_t* dst, size_t size, const wchar_t* format, va_list args) {
  return BoundedFormatInto(dst, size, format, args);
}

bool BoundedFormat(char* dst, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = BoundedFormatV(dst, size, format, args);
  va_end(args);
  return ok;
}

bool BoundedFormatW(wchar_t* dst, size_t size, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = BoundedFormatVW(dst, size, format, args);
  va_end(args);
  return ok;
}

int CompareNoCase(const char* a, const char* b) { return Compare(a, b); }
int CompareNoCaseW(const wchar_t* a, const wchar_t* b) { return Compare(a, b); }

wchar_t* LowerCaseW(wchar_t* text, size_t count) {
  if (!text) return text;
  for (size_t i = 0; i < count && text[i]; ++i) text[i] = Fold(text[i]);
  return text;
}

// A null source with a nonzero size is treated like a destination that is too small. The size of 0
// is tested first, so null pointers are accepted with it.
bool CopyBytes(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  if (srcSize == 0) return true;
  if (!dst) return false;
  if (src && dstSize >= srcSize) {
    memmove(dst, src, srcSize);
    return true;
  }
  memset(dst, 0, dstSize);
  return false;
}

uint32_t AllocBuffer(uint8_t** out, const void* src, size_t size) {
  if (!out) return Q_E_INVALIDARG;
  *out = nullptr;
  // malloc(0) may return null, which would look like a lack of memory, so at least one byte is
  // requested.
  uint8_t* p = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (!p) return Q_E_NOMEM;
  if (src && size)
    memcpy(p, src, size);
  else
    memset(p, 0, size ? size : 1);
  *out = p;
  return Q_OK;
}

// Clearing the caller's pointer makes a second call do nothing. The memory must come from malloc,
// as in AllocBuffer.
void FreeBuffer(uint8_t** buffer) {
  if (buffer && *buffer) {
    free(*buffer);
    *buffer = nullptr;
  }
}

uint32_t ReadWholeFile(const char* path, uint8_t** out, uint32_t* length) {
  if (!path || !out || !length) return Q_E_INVALIDARG;
  *out = nullptr;
  *length = 0;
  FILE* f = fopen(path, "rb");
  if (!f) return Q_E_OPENFILE;
  // Stays -1 when the seek to the end fails, so one test below covers a failed seek and a failed
  // ftell.
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return Q_E_SHORTREAD;
  }
  uint8_t* buf = nullptr;
  // The buffer is zero-filled and one byte longer than the file, so text content can be read as a
  // terminated string; the reported length leaves that byte out.
  const uint32_t r = AllocBuffer(&buf, nullptr, (size_t)size + 1);
  if (r != 0) {
    fclose(f);
    return r;
  }
  const size_t got = size ? fread(buf, 1, (size_t)size, f) : 0;
  fclose(f);
  // A partial read is discarded, and the outputs keep the null and 0 set at the start.
  if (got != (size_t)size) {
    FreeBuffer(&buf);
    return Q_E_SHORTREAD;
  }
  *out = buf;
  *length = (uint32_t)size;
  return Q_OK;
}
