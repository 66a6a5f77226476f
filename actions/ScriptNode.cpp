// CScriptNode: one script element with its child elements, read in the document's code page.
#include "actions/ScriptNode.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "text/Result.h"
#include "text/ScriptLanguage.h"
#include "text/TextUtil.h"

CScriptNode::CScriptNode(XmlNode element, XmlEncoding encoding, int32_t language, CScriptNode* parent)
    : m_element(element), m_encoding(encoding), m_language(language), m_parent(parent) {
  if (!m_element) return;
  uint32_t count = 0;
  if (XmlGetChildElements(m_element, nullptr, &count) != Q_OK || count == 0) return;
  XmlNode* elements = new (std::nothrow) XmlNode[count]();
  if (!elements) return;
  if (XmlGetChildElements(m_element, elements, &count) == Q_OK) {
    m_children = new (std::nothrow) CScriptNode*[count]();
    if (m_children) {
      m_childCount = count;
      // A child that cannot be made leaves its slot empty.
      for (uint32_t i = 0; i < count; ++i) {
        m_children[i] = new (std::nothrow) CScriptNode(elements[i], encoding, language, this);
      }
    }
  }
  delete[] elements;
}

CScriptNode::~CScriptNode() {
  for (uint32_t i = 0; i < m_childCount; ++i) delete m_children[i];
  delete[] m_children;
}

const char* CScriptNode::GetName() const {
  const char* name = nullptr;
  if (!m_element || XmlGetName(m_element, &name) != Q_OK) return nullptr;
  return name;
}

CScriptNode* CScriptNode::FirstChild() {
  m_cursor = 0;
  return m_childCount ? m_children[0] : nullptr;
}

CScriptNode* CScriptNode::NextChild() {
  if (m_cursor >= m_childCount) return nullptr;
  ++m_cursor;
  return m_cursor < m_childCount ? m_children[m_cursor] : nullptr;
}

CScriptNode* CScriptNode::FindChild(const char* name) const {
  if (!name) return nullptr;
  for (uint32_t i = 0; i < m_childCount; ++i) {
    CScriptNode* child = m_children[i];
    const char* childName = child ? child->GetName() : nullptr;
    if (childName && strcmp(childName, name) == 0) return child;
  }
  return nullptr;
}

uint32_t CScriptNode::CodePage() const { return XmlEncodingCodePage(m_encoding); }

uint32_t CScriptNode::GetAttribute(const char* name, CCodePageString& out) const {
  if (!m_element) return Q_OK;
  const char* value = nullptr;
  QRETURN_IF(XmlGetAttribute(m_element, name, &value));
  out.AssignCodePage(value, CodePage(), CCodePageString::kUtf8);
  return Q_OK;
}

int32_t CScriptNode::GetIntAttribute(const char* name, int32_t defaultValue) const {
  const char* value = nullptr;
  if (!m_element || XmlGetAttribute(m_element, name, &value) != Q_OK || !value) return defaultValue;
  // Leading blanks and a sign, then decimal digits up to the first other character, as "%d" reads
  // them; no digits gives the default. (strtol, not the scanf family: the stub stays small.)
  char* end = nullptr;
  const long parsed = strtol(value, &end, 10);
  if (end == value) return defaultValue;
  return static_cast<int32_t>(parsed);
}

int32_t CScriptNode::GetBoolAttribute(const char* name, int32_t defaultValue) const {
  const char* value = nullptr;
  if (!m_element || XmlGetAttribute(m_element, name, &value) != Q_OK || !value) return defaultValue;
  return CompareNoCase(value, "true") == 0 ? 1 : 0;
}

uint32_t CScriptNode::GetLocalizedText(CCodePageString& out) const {
  if (!m_element) return Q_OK;
  const char* text = nullptr;
  QRETURN_IF(XmlGetText(m_element, &text));
  if (text && text[0]) {
    out.AssignCodePage(text, CodePage(), CCodePageString::kUtf8);
    return Q_OK;
  }
  const char* tag = ScriptLanguageName(m_language);
  if (!tag) return Q_OK;
  // Every child of that name writes in turn: the last one's text remains.
  for (uint32_t i = 0; i < m_childCount; ++i) {
    CScriptNode* child = m_children[i];
    const char* childName = child ? child->GetName() : nullptr;
    if (childName && strcmp(childName, tag) == 0) QRETURN_IF(child->GetLocalizedText(out));
  }
  return Q_OK;
}
