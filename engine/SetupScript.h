// The loaded setup script: the raw text, its parsed and expanded documents, the variable table
// and the string table, and the language code that picks texts.
#pragma once
#include <cstdint>

#include "text/CodePageString.h"
#include "text/RefObject.h"
#include "xml/XmlDocument.h"

class CScriptNode;

// Calling order: LoadFile, DefineBuiltins, Expand, then GetString and FindGroup. A failed LoadFile
// or Expand leaves the script reset. Built on the main thread, afterwards only read.
class CSetupScript : public CRefObject {
 public:
  CSetupScript();
  ~CSetupScript() override;
  CSetupScript(const CSetupScript&) = delete;
  CSetupScript& operator=(const CSetupScript&) = delete;

  // The built-in folder variables, with the package folder as source root (8-bit, ANSI).
  virtual int32_t DefineBuiltins(const char* sourceRoot);

  uint32_t LoadFile(const char* path);
  uint32_t Expand();
  // 0 and the value; Q_E_NOTFOUND (out unchanged) when the name is not in the string table.
  uint32_t GetString(const char* name, CCodePageString& out) const;
  // A new node tree for the first child of "Config" with that tag and "name" attribute (either may
  // be null to match any); null when none. The caller destroys the tree.
  CScriptNode* FindGroup(const char* tag, const char* name) const;
  void Reset();

  // Stores a variable in both tables (replacing an existing one), the value as wide text.
  uint32_t DefineVariable(const char* name, const wchar_t* value);

  XmlEncoding Encoding() const { return m_encoding; }
  int32_t Language() const { return m_language; }
  void SetLanguage(int32_t language) { m_language = language; }
  // The code page of the script's texts.
  uint32_t CodePage() const;

 private:
  uint8_t* m_text = nullptr;
  uint32_t m_textLength = 0;
  CXmlDocument m_raw = nullptr;
  CXmlDocument m_expanded = nullptr;
  CXmlDocument m_variables = nullptr;
  CXmlDocument m_strings = nullptr;
  XmlEncoding m_encoding = -1;
  int32_t m_language = 1;
  struct Index;
  Index* m_index = nullptr;  // name lookup for the variable table
};
