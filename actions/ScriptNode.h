// One element of the expanded setup script, with its child elements built at construction, its
// document's encoding and the script's language code. Attribute and text bytes are converted from
// the document's code page. Destroying a node destroys its children; the element is not owned.
#pragma once
#include <cstdint>

#include "text/CodePageString.h"
#include "text/RefObject.h"
#include "xml/XmlDocument.h"

class CScriptNode : public CRefObject {
 public:
  CScriptNode(XmlNode element, XmlEncoding encoding, int32_t language, CScriptNode* parent = nullptr);
  ~CScriptNode() override;
  CScriptNode(const CScriptNode&) = delete;
  CScriptNode& operator=(const CScriptNode&) = delete;

  const char* GetName() const;
  uint32_t GetChildCount() const { return m_childCount; }
  CScriptNode* FirstChild();
  CScriptNode* NextChild();
  CScriptNode* FindChild(const char* name) const;
  CScriptNode* ChildAt(uint32_t index) const { return index < m_childCount ? m_children[index] : nullptr; }
  [[nodiscard]] uint32_t GetAttribute(const char* name, CCodePageString& out) const;
  int32_t GetIntAttribute(const char* name, int32_t defaultValue) const;
  int32_t GetBoolAttribute(const char* name, int32_t defaultValue) const;
  [[nodiscard]] uint32_t GetLocalizedText(CCodePageString& out) const;

  XmlNode Element() const { return m_element; }
  XmlEncoding Encoding() const { return m_encoding; }
  int32_t Language() const { return m_language; }
  CScriptNode* Parent() const { return m_parent; }
  // The code page in which this node's bytes are read.
  uint32_t CodePage() const;

 private:
  XmlNode m_element;
  XmlEncoding m_encoding;
  int32_t m_language;
  CScriptNode* m_parent;
  CScriptNode** m_children = nullptr;
  uint32_t m_childCount = 0;
  uint32_t m_cursor = 0;
};
