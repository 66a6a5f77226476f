// Bounded functions for fixed character buffers, and small buffer, file and identifier utilities.
// Sizes count characters of the buffer's type and include the terminating zero. None of these
// writes outside the size it is given.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

constexpr size_t Q_PATH = 260;  // the fixed buffer length used for paths and names

// Copying and appending cut what does not fit; false only for a null argument or a size of 0,
// so a caller with a real array has nothing to check.
bool BoundedCopy(char* dst, size_t size, const char* src);
bool BoundedCopyW(wchar_t* dst, size_t size, const wchar_t* src);
bool BoundedAppend(char* dst, size_t size, const char* src);
bool BoundedAppendW(wchar_t* dst, size_t size, const wchar_t* src);
// True when the whole output fitted; the destination always ends with a zero within its size.
[[nodiscard]] bool BoundedFormat(char* dst, size_t size, const char* format, ...);
[[nodiscard]] bool BoundedFormatW(wchar_t* dst, size_t size, const wchar_t* format, ...);
[[nodiscard]] bool BoundedFormatV(char* dst, size_t size, const char* format, va_list args);
[[nodiscard]] bool BoundedFormatVW(wchar_t* dst, size_t size, const wchar_t* format, va_list args);
// Case-insensitive for the ASCII letters only; null compares as "".
int CompareNoCase(const char* a, const char* b);
int CompareNoCaseW(const wchar_t* a, const wchar_t* b);
// Lowers A-Z among the first count characters (at most the text's length), in place.
wchar_t* LowerCaseW(wchar_t* text, size_t count);

// Array forms: the size comes from the type.
template <size_t N>
bool CopyInto(char (&dst)[N], const char* src) {
  return BoundedCopy(dst, N, src);
}
template <size_t N>
bool CopyInto(wchar_t (&dst)[N], const wchar_t* src) {
  return BoundedCopyW(dst, N, src);
}
template <size_t N>
bool AppendTo(char (&dst)[N], const char* src) {
  return BoundedAppend(dst, N, src);
}
template <size_t N>
bool AppendTo(wchar_t (&dst)[N], const wchar_t* src) {
  return BoundedAppendW(dst, N, src);
}

// Copies (overlap allowed) when the destination is large enough; otherwise zero-fills the whole
// destination and returns false. A source size of 0 does nothing and succeeds.
[[nodiscard]] bool CopyBytes(void* dst, size_t dstSize, const void* src, size_t srcSize);
// Allocates size bytes, filled from src or with zeros. 0, Q_E_INVALIDARG, or Q_E_NOMEM (out null).
[[nodiscard]] uint32_t AllocBuffer(uint8_t** out, const void* src, size_t size);
void FreeBuffer(uint8_t** buffer);
// Reads a whole file into a new buffer of length + 1 bytes (the last one zero).
// 0; Q_E_OPENFILE; Q_E_NOMEM; Q_E_SHORTREAD (0xFFFFFFFE) when the file could not be read completely.
[[nodiscard]] uint32_t ReadWholeFile(const char* path, uint8_t** out, uint32_t* length);
// Zero-fills dst; with size >= 37 writes the lower-case text (8-4-4-4-12) of the version 4 UUID
// made of the 16 random bytes (their version and variant bits set).
void FormatUuidText(const uint8_t (&random)[16], char* dst, size_t size);
