// quillon-portable
// The setup script's documents and tables: loading the text, walking "Config" for its variables,
// expanding the references and building the string table.
#include "engine/ScriptDocuments.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/CatchAllocation.h"
#include "engine/ExpandReferences.h"
#include "text/Result.h"

namespace {

uint32_t ChildElements(XmlNode node, std::vector<XmlNode>& out) {
  out.clear();
  uint32_t count = 0;
  QRETURN_IF(XmlGetChildElements(node, nullptr, &count));
  out.resize(count);
  if (count == 0) return Q_OK;
  QRETURN_IF(XmlGetChildElements(node, out.data(), &count));
  out.resize(count);
  return Q_OK;
}

bool NameIs(XmlNode element, const char* name) {
  const char* tag = nullptr;
  return XmlGetName(element, &tag) == Q_OK && tag && strcmp(tag, name) == 0;
}

// Calls visit(tag, text) for every variable that the "Config" element defines, in document order:
// the children of "SetupInfo" and "CustomInfo", and the language child of each child of
// "CustomString" and "ActionDescString". The first failure ends the walk.
template <class Visit>
uint32_t ForEachVariable(XmlNode config, const char* language, Visit visit) {
  std::vector<XmlNode> sections, items, texts;
  QRETURN_IF(ChildElements(config, sections));
  for (XmlNode section : sections) {
    const bool plain = NameIs(section, "SetupInfo") || NameIs(section, "CustomInfo");
    const bool localized = NameIs(section, "CustomString") || NameIs(section, "ActionDescString");
    if (!plain && !localized) continue;
    QRETURN_IF(ChildElements(section, items));
    for (XmlNode item : items) {
      const char* tag = nullptr;
      QRETURN_IF(XmlGetName(item, &tag));
      const char* text = nullptr;
      if (plain) {
        QRETURN_IF(XmlGetText(item, &text));
        QRETURN_IF(visit(tag, text));
        continue;
      }
      QRETURN_IF(ChildElements(item, texts));
      for (XmlNode t : texts) {
        if (!NameIs(t, language)) continue;
        QRETURN_IF(XmlGetText(t, &text));
        QRETURN_IF(visit(tag, text));
      }
    }
  }
  return Q_OK;
}

// Sets every variable of the source document's "Config" into the table. Where the source defines
// a name twice, its first definition is the one set, so that the first definition of a name wins
// in the table as it does in a lookup. Nothing to do without a source, a table or a "Config".
uint32_t RefreshTable(CXmlDocument source, CScriptDocuments::NameTable& table, const char* language) {
  if (!source || !table.doc) return Q_OK;
  XmlNode config = nullptr;
  QRETURN_IF(XmlFindChild(source, "Config", &config));
  if (!config) return Q_OK;
  std::unordered_set<std::string> seen;
  return ForEachVariable(config, language, [&](const char* tag, const char* text) -> uint32_t {
    if (!seen.insert(tag).second) return Q_OK;
    return table.Set(tag, text);
  });
}

}  // namespace

void CScriptDocuments::NameTable::Clear() {
  first.clear();
  doc.reset();
}

XmlNode CScriptDocuments::NameTable::Find(const std::string& name) const {
  const auto it = first.find(name);
  return it == first.end() ? nullptr : it->second;
}

uint32_t CScriptDocuments::NameTable::Append(const char* tag, const char* text) {
  XmlNode added = nullptr;
  QRETURN_IF(XmlAddElement(doc.get(), tag, text, &added));
  first.emplace(tag, added);
  return Q_OK;
}

// Replaces the text of the first element with that tag, or appends one.
uint32_t CScriptDocuments::NameTable::Set(const char* tag, const char* text) {
  if (XmlNode existing = Find(tag)) return XmlSetText(existing, text ? text : "");
  return Append(tag, text);
}

void CScriptDocuments::Reset() {
  // The indexes point into the documents: they go first.
  m_variables.Clear();
  m_strings.Clear();
  m_fixed.clear();
  m_expanded.reset();
  m_raw.reset();
  m_text.reset();
  m_textLength = 0;
  m_encoding = kXmlOther;
}

uint32_t CScriptDocuments::Load(const uint8_t* bytes, size_t length, const char* language) {
  Reset();
  if ((!bytes && length) || !language) return Q_E_INVALIDARG;
  const uint32_t r = ResultCatchingAllocation([&] { return LoadText(bytes, length, language); });
  if (r != Q_OK) Reset();
  return r;
}

uint32_t CScriptDocuments::LoadText(const uint8_t* bytes, size_t length, const char* language) {
  size_t skip = 0;
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    skip = 3;
  } else if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    skip = 2;
  }
  const size_t textLength = length - skip;
  if (textLength > 0xFFFFFFFEu) return Q_E_NOMEM;
  m_text.reset(new char[textLength + 1]);
  if (textLength) memcpy(m_text.get(), bytes + skip, textLength);
  m_text[textLength] = 0;
  m_textLength = textLength;

  CXmlDocument parsed = nullptr;
  QRETURN_IF(XmlParseBuffer(m_text.get(), m_textLength + 1, &parsed));
  m_raw.reset(parsed);
  QRETURN_IF(XmlGetEncoding(m_raw.get(), &m_encoding));
  for (NameTable* table : {&m_variables, &m_strings}) {
    CXmlDocument doc = nullptr;
    QRETURN_IF(XmlNewDocument(m_encoding, &doc));
    table->doc.reset(doc);
  }
  XmlNode config = nullptr;
  QRETURN_IF(XmlFindChild(m_raw.get(), "Config", &config));
  if (!config) return Q_E_INVALIDARG;
  return ForEachVariable(config, language,
                         [&](const char* tag, const char* text) { return m_variables.Append(tag, text); });
}

uint32_t CScriptDocuments::Expand(const char* language) {
  m_expanded.reset();
  if (!m_text) return Q_E_MALFORMED;
  if (!language) return Q_E_INVALIDARG;
  const uint32_t r = ResultCatchingAllocation([&] { return ExpandText(language); });
  if (r != Q_OK) Reset();
  return r;
}

uint32_t CScriptDocuments::ExpandText(const char* language) {
  QRETURN_IF(RefreshTable(m_raw.get(), m_variables, language));
  for (const auto& fixed : m_fixed) QRETURN_IF(m_variables.Set(fixed.first.c_str(), fixed.second.c_str()));
  const ReferenceLookup lookup = [this](const std::string& name, const char** value) {
    XmlNode variable = m_variables.Find(name);
    return variable && XmlGetText(variable, value) == Q_OK;
  };
  std::string text;
  QRETURN_IF(ExpandReferences(m_text.get(), m_textLength, lookup, &text));
  CXmlDocument parsed = nullptr;
  QRETURN_IF(XmlParseBuffer(text.c_str(), text.size() + 1, &parsed));
  m_expanded.reset(parsed);
  XmlEncoding encoding = kXmlOther;
  QRETURN_IF(XmlGetEncoding(m_expanded.get(), &encoding));
  QRETURN_IF(RefreshTable(m_expanded.get(), m_strings, language));
  for (const auto& fixed : m_fixed) QRETURN_IF(m_strings.Set(fixed.first.c_str(), fixed.second.c_str()));
  return Q_OK;
}

uint32_t CScriptDocuments::Define(const char* name, const char* text) {
  if (!name || !name[0] || !text) return Q_E_INVALIDARG;
  if (!m_variables.doc || !m_strings.doc) return Q_E_MALFORMED;
  return ResultCatchingAllocation([&]() -> uint32_t {
    QRETURN_IF(m_variables.Set(name, text));
    return m_strings.Set(name, text);
  });
}

uint32_t CScriptDocuments::Fix(const char* name, const char* text) {
  if (!name || !name[0] || !text) return Q_E_INVALIDARG;
  if (!m_variables.doc || !m_strings.doc) return Q_E_MALFORMED;
  return ResultCatchingAllocation([&]() -> uint32_t {
    QRETURN_IF(m_variables.Set(name, text));
    QRETURN_IF(m_strings.Set(name, text));
    for (auto& fixed : m_fixed) {
      if (fixed.first == name) {
        fixed.second = text;
        return Q_OK;
      }
    }
    m_fixed.emplace_back(name, text);
    return Q_OK;
  });
}

uint32_t CScriptDocuments::FindString(const char* name, XmlNode* out) const {
  if (!out) return Q_E_INVALIDARG;
  *out = nullptr;
  if (!name) return Q_E_INVALIDARG;
  return ResultCatchingAllocation([&]() -> uint32_t {
    *out = m_strings.Find(name);
    return Q_OK;
  });
}
