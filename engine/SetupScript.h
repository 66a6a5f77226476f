// The loaded setup script: its documents and tables (CScriptDocuments), the language code that
// picks texts, the built-in folder variables, and the string and group questions.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/ScriptDocuments.h"
#include "text/CodePageString.h"
#include "text/RefObject.h"
#include "xml/XmlDocument.h"

class CScriptNode;

// The whole script file, opened by its wide path (as LoadFile reads it). Q_E_OPENFILE when it
// cannot be opened; 0xFFFFFFFE when it cannot be read completely (or is too large); Q_E_NOMEM.
uint32_t ReadScriptFile(const wchar_t* path, std::vector<uint8_t>* bytes);

// Calling order: LoadFile, DefineBuiltins, Expand, then GetString and FindGroup. A failed LoadFile
// or Expand leaves the script reset. Built on the main thread, afterwards only read.
class CSetupScript : public CRefObject {
 public:
  CSetupScript();
  ~CSetupScript() override;
  CSetupScript(const CSetupScript&) = delete;
  CSetupScript& operator=(const CSetupScript&) = delete;

  // The built-in folder variables, with the package folder as source root. Every path stays wide
  // text until it is stored in the script's own encoding.
  virtual int32_t DefineBuiltins(const wchar_t* sourceRoot);
  // The same with the source root in the system's ANSI code page.
  int32_t DefineBuiltins(const char* sourceRoot);

  // Reads the file by its wide path (a path the ANSI code page cannot write opens as well).
  [[nodiscard]] uint32_t LoadFile(const wchar_t* path);
  // The same with the path in the system's ANSI code page.
  [[nodiscard]] uint32_t LoadFile(const char* path);
  [[nodiscard]] uint32_t Expand();
  // 0 and the value; Q_E_NOTFOUND (out unchanged) when the name is not in the string table.
  [[nodiscard]] uint32_t GetString(const char* name, CCodePageString& out) const;
  // A new node tree for the first child of "Config" with that tag and "name" attribute (either may
  // be null to match any); null when none. The caller destroys the tree.
  CScriptNode* FindGroup(const char* tag, const char* name) const;
  void Reset();

  // Stores a variable in both tables (replacing an existing one), the value as wide text.
  [[nodiscard]] uint32_t DefineVariable(const char* name, const wchar_t* value);
  // The same for a variable that the script's own definition of the name does not replace, now
  // or at a later Expand (the install folder the command line chose).
  [[nodiscard]] uint32_t FixVariable(const char* name, const wchar_t* value);

  XmlEncoding Encoding() const { return m_documents.Encoding(); }
  int32_t Language() const { return m_language; }
  void SetLanguage(int32_t language) { m_language = language; }
  // The code page of the script's texts.
  uint32_t CodePage() const;

 private:
  [[nodiscard]] uint32_t StoreVariable(const char* name, const wchar_t* value, bool fixed);

  CScriptDocuments m_documents;
  int32_t m_language = 1;
};
