// CSetupScript: loads the setup script, keeps its variable and string tables, expands the $(name)
// references of the raw text, and answers string and group questions from the expanded document.
#include "engine/SetupScript.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "actions/ScriptNode.h"
#include "sys/OsInfo.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// A variable name is held in 128 bytes with its zero: longer names name nothing.
constexpr size_t kMaxNameBytes = 127;
// A value that refers to itself without growing the text would make the passes repeat without
// end: the expansion gives up after this many.
constexpr int kMaxPasses = 64;
// FindGroup lists at most this many children of "Config".
constexpr uint32_t kMaxGroups = 128;

// One name table: a document with one top-level element per name, and the first element of each
// name, so that lookups do not walk the document.
struct NameTable {
  CXmlDocument doc = nullptr;  // owned by the script
  std::unordered_map<std::string, XmlNode> first;

  void Clear() {
    doc = nullptr;
    first.clear();
  }
  XmlNode Find(const std::string& name) const {
    const auto it = first.find(name);
    return it == first.end() ? nullptr : it->second;
  }
  uint32_t Append(const char* tag, const char* text) {
    XmlNode added = nullptr;
    QRETURN_IF(XmlAddElement(doc, tag, text, &added));
    first.emplace(tag, added);
    return Q_OK;
  }
  // Replaces the text of the first element with that tag, or appends one.
  uint32_t Set(const char* tag, const char* text) {
    if (XmlNode existing = Find(tag)) return XmlSetText(existing, text ? text : "");
    return Append(tag, text);
  }
};

const char* LanguageName(int32_t language) {
  switch (language) {
    case 0:
      return "zh_cn";
    case 2:
      return "zh_tw";
    default:
      return "en_us";
  }
}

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
uint32_t RefreshTable(CXmlDocument source, NameTable& table, const char* language) {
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

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Appends the value escaped for XML text at out[*used]; false when it does not fit in cap bytes.
// An "&" that already starts one of the five entities is kept as it is.
bool AppendEscaped(char* out, size_t* used, size_t cap, const char* value) {
  size_t n = *used;
  for (const char* p = value; *p; ++p) {
    const char* piece = nullptr;
    switch (*p) {
      case '<':
        piece = "&lt;";
        break;
      case '>':
        piece = "&gt;";
        break;
      case '"':
        piece = "&quot;";
        break;
      case '\'':
        piece = "&apos;";
        break;
      case '&':
        if (!StartsWith(p, "&amp;") && !StartsWith(p, "&lt;") && !StartsWith(p, "&gt;") &&
            !StartsWith(p, "&quot;") && !StartsWith(p, "&apos;")) {
          piece = "&amp;";
        }
        break;
      default:
        break;
    }
    const size_t len = piece ? strlen(piece) : 1;
    if (len > cap - n) return false;
    memcpy(out + n, piece ? piece : p, len);
    n += len;
  }
  *used = n;
  return true;
}

// One pass over in, written into out (cap bytes). *replaced tells whether a reference was found.
uint32_t ExpandPass(const char* in, char* out, size_t cap, const NameTable& variables, bool* replaced) {
  *replaced = false;
  size_t used = 0;
  const char* p = in;
  std::string name;
  for (;;) {
    const char* ref = strstr(p, "$(");
    if (!ref) {
      const size_t rest = strlen(p);
      if (rest + 1 > cap - used) return Q_E_SMALLBUF;
      memcpy(out + used, p, rest + 1);
      return Q_OK;
    }
    const size_t before = (size_t)(ref - p);
    if (before >= cap - used) return Q_E_SMALLBUF;
    memcpy(out + used, p, before);
    used += before;
    const char* nameStart = ref + 2;
    const char* close = strchr(nameStart, ')');
    if (!close) return Q_E_MALFORMED;
    const size_t nameLen = (size_t)(close - nameStart);
    if (nameLen > kMaxNameBytes) return Q_E_MALFORMED;
    name.assign(nameStart, nameLen);
    XmlNode variable = variables.Find(name);
    if (!variable) return Q_E_MALFORMED;
    const char* value = nullptr;
    QRETURN_IF(XmlGetText(variable, &value));
    if (!AppendEscaped(out, &used, cap, value ? value : "")) return Q_E_SMALLBUF;
    *replaced = true;
    p = close + 1;
  }
}

}  // namespace

struct CSetupScript::Index {
  NameTable variables;
  NameTable strings;
};

CSetupScript::CSetupScript() { Reset(); }

CSetupScript::~CSetupScript() {
  Reset();
  delete m_index;
}

void CSetupScript::Reset() {
  FreeBuffer(&m_text);
  m_textLength = 0;
  for (CXmlDocument* doc : {&m_raw, &m_expanded, &m_variables, &m_strings}) {
    if (*doc) XmlFreeDocument(*doc);
    *doc = nullptr;
  }
  if (m_index) {
    m_index->variables.Clear();
    m_index->strings.Clear();
  }
  m_encoding = kXmlOther;
  int32_t language = 1;
  if (GetSystemLanguageCode(&language) == Q_OK) m_language = language;
}

uint32_t CSetupScript::CodePage() const { return XmlEncodingCodePage(m_encoding); }

uint32_t CSetupScript::LoadFile(const char* path) {
  Reset();
  if (!path) return Q_E_INVALIDARG;
  uint32_t r = Q_OK;
  try {
    r = [&]() -> uint32_t {
      if (!m_index) m_index = new (std::nothrow) Index();
      if (!m_index) return Q_E_NOMEM;
      QRETURN_IF(ReadWholeFile(path, &m_text, &m_textLength));
      size_t skip = 0;
      if (m_textLength >= 3 && m_text[0] == 0xEF && m_text[1] == 0xBB && m_text[2] == 0xBF) {
        skip = 3;
      } else if (m_textLength >= 2 && m_text[0] == 0xFE && m_text[1] == 0xFF) {
        skip = 2;
      }
      if (skip) {
        // Moves the closing zero along with the text.
        memmove(m_text, m_text + skip, m_textLength - skip + 1);
        m_textLength -= (uint32_t)skip;
      }
      // The buffer's closing zero goes with the block, so it is parsed where it lies.
      QRETURN_IF(XmlParseBuffer(reinterpret_cast<const char*>(m_text), (size_t)m_textLength + 1, &m_raw));
      QRETURN_IF(XmlGetEncoding(m_raw, &m_encoding));
      QRETURN_IF(XmlNewDocument(m_encoding, &m_variables));
      QRETURN_IF(XmlNewDocument(m_encoding, &m_strings));
      m_index->variables.doc = m_variables;
      m_index->strings.doc = m_strings;
      XmlNode config = nullptr;
      QRETURN_IF(XmlFindChild(m_raw, "Config", &config));
      if (!config) return Q_E_INVALIDARG;
      NameTable& variables = m_index->variables;
      return ForEachVariable(config, LanguageName(m_language),
                             [&](const char* tag, const char* text) { return variables.Append(tag, text); });
    }();
  } catch (const std::bad_alloc&) {
    r = Q_E_NOMEM;
  }
  if (r != Q_OK) Reset();
  return r;
}

uint32_t CSetupScript::Expand() {
  if (m_expanded) XmlFreeDocument(m_expanded);
  m_expanded = nullptr;
  if (!m_text || !m_index) return Q_E_MALFORMED;
  uint32_t r = Q_OK;
  try {
    r = [&]() -> uint32_t {
      const char* language = LanguageName(m_language);
      QRETURN_IF(RefreshTable(m_raw, m_index->variables, language));
      // Two buffers of twice the text's length; each pass reads one and writes the other.
      if (m_textLength > (SIZE_MAX - 1) / 2) return Q_E_NOMEM;
      const size_t cap = (size_t)m_textLength * 2;
      std::unique_ptr<char[]> front(new (std::nothrow) char[cap]());
      std::unique_ptr<char[]> back(new (std::nothrow) char[cap]());
      if (!front || !back) return Q_E_NOMEM;
      memcpy(front.get(), m_text, m_textLength);
      for (int pass = 0;; ++pass) {
        if (pass == kMaxPasses) return Q_E_SMALLBUF;
        bool replaced = false;
        QRETURN_IF(ExpandPass(front.get(), back.get(), cap, m_index->variables, &replaced));
        front.swap(back);
        if (!replaced) break;
      }
      const char* text = front.get();
      QRETURN_IF(XmlParseBuffer(text, strlen(text) + 1, &m_expanded));
      XmlEncoding encoding = kXmlOther;
      QRETURN_IF(XmlGetEncoding(m_expanded, &encoding));
      return RefreshTable(m_expanded, m_index->strings, language);
    }();
  } catch (const std::bad_alloc&) {
    r = Q_E_NOMEM;
  }
  if (r != Q_OK) Reset();
  return r;
}

uint32_t CSetupScript::GetString(const char* name, CCodePageString& out) const {
  if (!name) return Q_E_INVALIDARG;
  XmlNode element = nullptr;
  try {
    if (m_index) element = m_index->strings.Find(name);
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
  if (!element) return Q_E_NOTFOUND;
  const char* text = nullptr;
  QRETURN_IF(XmlGetText(element, &text));
  out.AssignCodePage(text, CodePage(), CCodePageString::kUtf8);
  return Q_OK;
}

CScriptNode* CSetupScript::FindGroup(const char* tag, const char* name) const {
  if (!m_expanded) return nullptr;
  XmlNode config = nullptr;
  if (XmlFindChild(m_expanded, "Config", &config) != Q_OK || !config) return nullptr;
  XmlNode children[kMaxGroups];
  uint32_t count = kMaxGroups;
  if (XmlGetChildElements(config, children, &count) != Q_OK) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    if (tag && !NameIs(children[i], tag)) continue;
    if (name) {
      const char* value = nullptr;
      if (XmlGetAttribute(children[i], "name", &value) != Q_OK || !value || strcmp(value, name) != 0) continue;
    }
    return new (std::nothrow) CScriptNode(children[i], m_encoding, m_language);
  }
  return nullptr;
}

uint32_t CSetupScript::DefineVariable(const char* name, const wchar_t* value) {
  if (!name || !name[0] || !value) return Q_E_INVALIDARG;
  if (!m_index || !m_variables || !m_strings) return Q_E_MALFORMED;
  char* bytes = nullptr;
  if (value[0] && !WideToCodePage(value, CodePage(), &bytes)) return 0xFFFFFFFFu;
  std::unique_ptr<char[]> owner(bytes);
  const char* text = bytes ? bytes : "";
  try {
    QRETURN_IF(m_index->variables.Set(name, text));
    return m_index->strings.Set(name, text);
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}
