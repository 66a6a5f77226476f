// CCodePageString and the code-page conversion primitives over the system's converters.
#include "text/CodePageString.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <utility>

// Keeps one text in three forms, wide, ANSI and a chosen target code page, and converts between
// them with the Windows converters. Narrow input is first made wide; AppendWideText then joins it
// to the present text and derives both narrow forms from the result. The string owns its three
// buffers, and AppendWideText sets them together or leaves none. The two converters return false
// with a null output for null or empty input, and on success the caller frees the result with
// delete[].
bool WideToCodePage(const wchar_t* text, uint32_t codePage, char** out) {
  if (!out) return false;
  *out = nullptr;
  if (!text || !text[0]) return false;
  const int len = (int)wcslen(text);
  // An explicit length leaves the terminator out of the count; the extra zeroed element allocated
  // below supplies it. The last two arguments must be null for UTF-8, or the call fails.
  const int need = WideCharToMultiByte(codePage, 0, text, len, nullptr, 0, nullptr, nullptr);
  if (need <= 0) return false;
  char* buf = new (std::nothrow) char[(size_t)need + 1]();
  if (!buf) return false;
  if (WideCharToMultiByte(codePage, 0, text, len, buf, need, nullptr, nullptr) <= 0) {
    delete[] buf;
    return false;
  }
  *out = buf;
  return true;
}

bool CodePageToWide(const char* text, uint32_t codePage, wchar_t** out) {
  if (!out) return false;
  *out = nullptr;
  if (!text || !text[0]) return false;
  // Length -1 includes the terminator, so "ab" needs 3 and the buffer holds 4.
  const int need = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (need <= 0) return false;
  wchar_t* buf = new (std::nothrow) wchar_t[(size_t)need + 1]();
  if (!buf) return false;
  if (MultiByteToWideChar(codePage, 0, text, -1, buf, need) <= 0 || !buf[0]) {
    delete[] buf;
    return false;
  }
  *out = buf;
  return true;
}

CCodePageString::CCodePageString(const char* text, uint32_t sourceCodePage, uint32_t targetCodePage) {
  AppendCodePageText(text, sourceCodePage, targetCodePage);
}

CCodePageString::CCodePageString(const wchar_t* text, uint32_t targetCodePage) { AppendWideText(text, targetCodePage); }

CCodePageString::CCodePageString(int32_t value) {
  // The longest value, -2147483648, takes 11 characters and a zero, so 16 are enough.
  char buf[16];
  snprintf(buf, sizeof buf, "%d", (int)value);
  AppendCodePageText(buf, CP_ACP, kUtf8);
}

CCodePageString::CCodePageString(const CCodePageString& other) { Assign(other); }

CCodePageString& CCodePageString::operator=(const CCodePageString& other) {
  if (this != &other) Assign(other);
  return *this;
}

CCodePageString::~CCodePageString() { Clear(); }

void CCodePageString::Clear() {
  delete[] m_ansi;
  delete[] m_wide;
  delete[] m_encoded;
  m_ansi = nullptr;
  m_wide = nullptr;
  m_encoded = nullptr;
  m_codePage = kUtf8;
}

// Counts wchar_t units: on Windows a character outside the basic plane counts as two.
uint32_t CCodePageString::Length() const { return m_wide ? (uint32_t)wcslen(m_wide) : 0; }

void CCodePageString::Assign(const CCodePageString& other) {
  if (this == &other) return;
  // Copy first: other may alias a part of this string's text.
  CCodePageString copy;
  copy.AppendWideText(other.m_wide, other.m_codePage);
  Clear();
  std::swap(m_ansi, copy.m_ansi);
  std::swap(m_wide, copy.m_wide);
  std::swap(m_encoded, copy.m_encoded);
  std::swap(m_codePage, copy.m_codePage);
}

void CCodePageString::AssignAnsi(const char* text) {
  Clear();
  AppendCodePageText(text, CP_ACP, kUtf8);
}

void CCodePageString::AssignWide(const wchar_t* text) {
  // Clear would free the text about to be copied if the caller passed this string's own buffer.
  // The string, its code page included, then stays as it is.
  if (text && text == m_wide) return;
  Clear();
  AppendWideText(text, kUtf8);
}

void CCodePageString::AssignCodePage(const char* text, uint32_t sourceCodePage, uint32_t targetCodePage) {
  Clear();
  AppendCodePageText(text, sourceCodePage, targetCodePage);
}

void CCodePageString::Append(const CCodePageString& other) {
  if (this == &other) {
    CCodePageString copy(other);
    AppendWideText(copy.m_wide, copy.m_codePage);
    return;
  }
  AppendWideText(other.m_wide, other.m_codePage);
}

void CCodePageString::AppendAnsi(const char* text) { AppendCodePageText(text, CP_ACP, kUtf8); }

void CCodePageString::AppendWide(const wchar_t* text) { AppendWideText(text, kUtf8); }

void CCodePageString::AppendCodePageText(const char* text, uint32_t sourceCodePage, uint32_t targetCodePage) {
  if (!text || !text[0]) return;
  wchar_t* wide = nullptr;
  if (!CodePageToWide(text, sourceCodePage, &wide)) return;
  AppendWideText(wide, targetCodePage);
  delete[] wide;
}

void CCodePageString::AppendWideText(const wchar_t* text, uint32_t targetCodePage) {
  if (!text || !text[0]) return;
  const size_t oldLen = m_wide ? wcslen(m_wide) : 0;
  const size_t addLen = wcslen(text);
  // The joined text is complete before Clear frees the old buffer, so text may point into it. If
  // the allocation fails, the old text stays.
  wchar_t* joined = new (std::nothrow) wchar_t[oldLen + addLen + 1]();
  if (!joined) return;
  if (oldLen) memcpy(joined, m_wide, oldLen * sizeof(wchar_t));
  memcpy(joined + oldLen, text, addLen * sizeof(wchar_t));
  Clear();
  m_wide = joined;
  // If either conversion fails the whole string becomes empty, earlier text included, so the forms
  // cannot disagree.
  if (!WideToCodePage(m_wide, CP_ACP, &m_ansi) || !WideToCodePage(m_wide, targetCodePage, &m_encoded)) {
    Clear();
    return;
  }
  m_codePage = targetCodePage;
}

// Converts from the wide text, not from the present encoded form, so characters lost in one code
// page return in the next. On failure the old encoding and its code page stay.
bool CCodePageString::Encode(uint32_t codePage) {
  if (!m_wide) return false;
  if (codePage == m_codePage) return true;
  char* encoded = nullptr;
  if (!WideToCodePage(m_wide, codePage, &encoded)) return false;
  delete[] m_encoded;
  m_encoded = encoded;
  m_codePage = codePage;
  return true;
}

void CCodePageString::ReplaceAll(const wchar_t* find, const wchar_t* replacement) {
  if (!find || !find[0] || !m_wide) return;
  if (!replacement) replacement = L"";
  const size_t findLen = wcslen(find), replLen = wcslen(replacement);
  // First count the matches so the result is built in one allocation.
  size_t matches = 0;
  // Matches do not overlap: "aa" occurs once in "aaa".
  for (const wchar_t* p = wcsstr(m_wide, find); p; p = wcsstr(p + findLen, find)) ++matches;
  if (matches == 0) return;
  const size_t oldLen = wcslen(m_wide);
  // Replacing "-" by "::" in "a-b-c" gives 5 - 2 * 1 + 2 * 2 = 7.
  const size_t newLen = oldLen - matches * findLen + matches * replLen;
  wchar_t* out = new (std::nothrow) wchar_t[newLen + 1]();
  if (!out) return;
  wchar_t* w = out;
  const wchar_t* r = m_wide;
  for (const wchar_t* p = wcsstr(r, find); p; p = wcsstr(r, find)) {
    memcpy(w, r, (size_t)(p - r) * sizeof(wchar_t));
    w += p - r;
    memcpy(w, replacement, replLen * sizeof(wchar_t));
    w += replLen;
    // The search goes on in the old text, so a replacement that contains the searched text is not
    // replaced again.
    r = p + findLen;
  }
  wcscpy(w, r);
  // Clear resets the code page, so it is saved first. If nothing is left after the replacement,
  // AppendWideText returns at once and the string stays empty with kUtf8.
  const uint32_t codePage = m_codePage;
  Clear();
  AppendWideText(out, codePage);
  delete[] out;
}

void CCodePageString::ReplaceAll(const CCodePageString& find, const CCodePageString& replacement) {
  const CCodePageString f(find), r(replacement);  // either may be this string
  ReplaceAll(f.m_wide, r.m_wide);
}
