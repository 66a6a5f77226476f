// The one string class: a UTF-16 text with an 8-bit rendering in the system ANSI code page and one
// in a chosen code page (UTF-8 unless told otherwise).
//
// Which string where: a text that crosses the script or an action's interface (attribute values,
// expanded texts, descriptions, the action context's facts) is a CCodePageString, so that every
// reader gets the rendering it needs from the same wide text; a text a function builds and uses
// itself (a path being composed, a command line, a message) is a std::wstring, or a fixed
// wchar_t[Q_PATH] where a system call fills it.
#pragma once
#include <cstdint>

// Conversion primitives: true and a new zero-terminated buffer (free with delete[]); false and a
// null out when the text is null or empty or the conversion yields nothing.
[[nodiscard]] bool WideToCodePage(const wchar_t* text, uint32_t codePage, char** out);
[[nodiscard]] bool CodePageToWide(const char* text, uint32_t codePage, wchar_t** out);

// Either empty (all renderings null, code page 65001) or holding at least one character with all
// three renderings made from the same wide text. Readers treat a null rendering as "": use the
// A()/W()/E() accessors, which never return null. A conversion failure while appending leaves the
// string empty. Not shared between threads.
class CCodePageString {
 public:
  static constexpr uint32_t kUtf8 = 65001;

  CCodePageString() = default;
  CCodePageString(const char* text, uint32_t sourceCodePage, uint32_t targetCodePage);
  CCodePageString(const wchar_t* text, uint32_t targetCodePage = kUtf8);
  explicit CCodePageString(int32_t value);
  CCodePageString(const CCodePageString& other);
  CCodePageString& operator=(const CCodePageString& other);
  ~CCodePageString();

  void Assign(const CCodePageString& other);
  void AssignAnsi(const char* text);
  void AssignWide(const wchar_t* text);
  // Reads 8-bit text in the given code page; the encoded rendering uses targetCodePage.
  void AssignCodePage(const char* text, uint32_t sourceCodePage, uint32_t targetCodePage);
  void Append(const CCodePageString& other);
  void AppendAnsi(const char* text);
  void AppendWide(const wchar_t* text);
  [[nodiscard]] bool Encode(uint32_t codePage);
  void ReplaceAll(const wchar_t* find, const wchar_t* replacement);
  void ReplaceAll(const CCodePageString& find, const CCodePageString& replacement);
  void Clear();

  uint32_t CodePage() const { return m_codePage; }
  // The three renderings; never null ("" for an empty string).
  const char* A() const { return m_ansi ? m_ansi : ""; }
  const wchar_t* W() const { return m_wide ? m_wide : L""; }
  const char* E() const { return m_encoded ? m_encoded : ""; }
  bool IsEmpty() const { return m_wide == nullptr; }
  // Emptiness as the actions test it: an empty ANSI rendering.
  bool AnsiEmpty() const { return !m_ansi || !m_ansi[0]; }
  uint32_t Length() const;

 private:
  void AppendWideText(const wchar_t* text, uint32_t targetCodePage);
  void AppendCodePageText(const char* text, uint32_t sourceCodePage, uint32_t targetCodePage);

  char* m_ansi = nullptr;
  wchar_t* m_wide = nullptr;
  char* m_encoded = nullptr;
  uint32_t m_codePage = kUtf8;
};
