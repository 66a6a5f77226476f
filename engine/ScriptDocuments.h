// The documents of a loaded setup script, without anything of Windows: the text, the document
// parsed from it, the variable table, the expanded document and the string table, with the name
// lookups of the two tables. CSetupScript reads the file and converts texts; this does the rest,
// and builds natively for the sanitizer and fuzz runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/ScriptLanguage.h"
#include "xml/XmlDocument.h"

class CScriptDocuments {
 public:
  // Resets, then takes the script's bytes (a UTF-8 or UTF-16 big-endian byte-order mark is
  // dropped), parses them and builds the variable table from the "Config" element, with the
  // language children named language. Q_E_INVALIDARG when there is no "Config"; the XML layer's
  // codes pass through. A failure leaves everything reset.
  [[nodiscard]] uint32_t Load(const uint8_t* bytes, size_t length, const char* language);
  // Refreshes the variable table from the script, expands the text's references with it, parses
  // the result and refreshes the string table from it. Q_E_MALFORMED when nothing is loaded;
  // the codes of ExpandReferences and of the XML layer pass through. A failure leaves everything
  // reset.
  [[nodiscard]] uint32_t Expand(const char* language);
  // Sets a variable in both tables: the first element of that name gets the text, else one is
  // appended. Q_E_MALFORMED when nothing is loaded.
  [[nodiscard]] uint32_t Define(const char* name, const char* text);
  // Sets a variable as Define does and keeps it so: every later Expand sets it again after the
  // script's own definitions, in both tables, so that the script's value of the name never
  // replaces it. Q_E_MALFORMED when nothing is loaded; a reset forgets it.
  [[nodiscard]] uint32_t Fix(const char* name, const char* text);
  // 0 and the first element of that name in the string table, or null; Q_E_NOMEM.
  [[nodiscard]] uint32_t FindString(const char* name, XmlNode* out) const;
  void Reset();

  bool Loaded() const { return m_text != nullptr; }
  XmlEncoding Encoding() const { return m_encoding; }
  CXmlDocument Raw() const { return m_raw.get(); }
  CXmlDocument Expanded() const { return m_expanded.get(); }

  // One name table: a document with one top-level element per name, and the first element of
  // each name, so that lookups do not walk the document.
  struct NameTable {
    XmlDocumentPtr doc;
    std::unordered_map<std::string, XmlNode> first;

    void Clear();
    XmlNode Find(const std::string& name) const;
    [[nodiscard]] uint32_t Append(const char* tag, const char* text);
    [[nodiscard]] uint32_t Set(const char* tag, const char* text);
  };

 private:
  [[nodiscard]] uint32_t LoadText(const uint8_t* bytes, size_t length, const char* language);
  [[nodiscard]] uint32_t ExpandText(const char* language);

  std::unique_ptr<char[]> m_text;  // the bytes after the byte-order mark, with a closing zero
  size_t m_textLength = 0;         // without the zero
  XmlDocumentPtr m_raw;
  XmlDocumentPtr m_expanded;
  NameTable m_variables;
  NameTable m_strings;
  std::vector<std::pair<std::string, std::string>> m_fixed;  // name and text, in the order fixed
  XmlEncoding m_encoding = kXmlOther;
};
