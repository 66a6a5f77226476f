// quillon-portable
// The XML document layer over TinyXML: parsing, walking, reading and building documents. The
// handles are the library's own document and node pointers. The library allocates with plain new,
// so every entry point that can allocate catches the allocation failure and reports it as a code.
#include "xml/XmlDocument.h"

#include <tinyxml.h>

#include <cstring>
#include <memory>
#include <new>

#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

struct EncodingName {
  XmlEncoding id;
  const char* declared;  // written into a new declaration
  const char* matched;   // recognised in a parsed one (any case)
};

// In the order in which a parsed declaration's name is compared.
constexpr EncodingName kEncodings[] = {
    {kXmlUtf8, "utf-8", "utf-8"},
    {kXmlGbk, "gbk", "gbk"},
    {kXmlGb2312, "gb2312", "gb2312"},
    {kXmlGb18030, "GB18030", "gb18030"},
};

const char* DeclaredName(XmlEncoding id) {
  for (const EncodingName& e : kEncodings) {
    if (e.id == id) return e.declared;
  }
  // No name for other ids: the declaration then has no encoding, so a script whose declaration
  // names an unknown encoding (or none) still gets its tables.
  return "";
}

TiXmlElement* AsElement(XmlNode node) { return node ? node->ToElement() : nullptr; }

}  // namespace

uint32_t XmlParseBuffer(const char* text, size_t length, CXmlDocument* out) {
  if (!out) return Q_E_INVALIDARG;
  *out = nullptr;
  if (!text && length != 0) return Q_E_INVALIDARG;
  try {
    // The parser reads up to a zero byte. A block that ends with one is parsed where it lies;
    // any other is copied with a zero appended. Nothing past the block's length is read.
    std::unique_ptr<char[]> copy;
    const char* parsed = text;
    if (length == 0) {
      parsed = "";
    } else if (text[length - 1] != 0) {
      copy.reset(new (std::nothrow) char[length + 1]);
      if (!copy) return Q_E_NOMEM;
      memcpy(copy.get(), text, length);
      copy[length] = 0;
      parsed = copy.get();
    }
    std::unique_ptr<TiXmlDocument> doc(new (std::nothrow) TiXmlDocument());
    if (!doc) return Q_E_NOMEM;
    doc->Parse(parsed, nullptr, TIXML_ENCODING_UNKNOWN);
    if (doc->Error()) return Q_E_NOTXML;
    *out = doc.release();
    return Q_OK;
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

uint32_t XmlFreeDocument(CXmlDocument doc) {
  TiXmlNode* node = doc;
  if (!node || !node->ToDocument()) return Q_E_INVALIDARG;
  delete node->ToDocument();
  return Q_OK;
}

uint32_t XmlGetEncoding(XmlNode node, XmlEncoding* out) {
  if (!node || !out) return Q_E_INVALIDARG;
  const TiXmlDocument* doc = node->GetDocument();
  if (!doc) return Q_E_INVALIDARG;
  const TiXmlNode* first = doc->FirstChild();
  const TiXmlDeclaration* decl = first ? first->ToDeclaration() : nullptr;
  if (!decl) return Q_E_MALFORMED;
  const char* name = decl->Encoding();
  XmlEncoding id = kXmlOther;
  for (const EncodingName& e : kEncodings) {
    if (CompareNoCase(name, e.matched) == 0) {
      id = e.id;
      break;
    }
  }
  *out = id;
  return Q_OK;
}

uint32_t XmlGetChildElements(XmlNode node, XmlNode* array, uint32_t* count) {
  if (!node || !count) return Q_E_INVALIDARG;
  uint32_t n = 0;
  for (TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) ++n;
  if (array) {
    if (*count < n) return Q_E_SMALLBUF;
    uint32_t i = 0;
    for (TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) array[i++] = e;
  }
  *count = n;
  return Q_OK;
}

uint32_t XmlFindChild(XmlNode node, const char* name, XmlNode* out) {
  if (!out) return Q_E_INVALIDARG;
  *out = nullptr;
  if (!node || !name) return Q_E_INVALIDARG;
  *out = node->FirstChild(name);
  return Q_OK;
}

uint32_t XmlGetName(XmlNode node, const char** out) {
  if (!out) return Q_E_INVALIDARG;
  *out = nullptr;
  TiXmlElement* element = AsElement(node);
  if (!element) return Q_E_INVALIDARG;
  *out = element->Value();
  return Q_OK;
}

uint32_t XmlGetText(XmlNode node, const char** out) {
  if (!out) return Q_E_INVALIDARG;
  *out = nullptr;
  TiXmlElement* element = AsElement(node);
  if (!element) return Q_E_INVALIDARG;
  const TiXmlNode* first = element->FirstChild();
  const TiXmlText* text = first ? first->ToText() : nullptr;
  if (text) *out = text->Value();
  return Q_OK;
}

uint32_t XmlGetAttribute(XmlNode node, const char* name, const char** out) {
  if (!out) return Q_E_INVALIDARG;
  *out = nullptr;
  TiXmlElement* element = AsElement(node);
  if (!element || !name) return Q_E_INVALIDARG;
  const char* value = element->Attribute(name);
  if (!value) return Q_E_NOATTR;
  *out = value;
  return Q_OK;
}

uint32_t XmlNewDocument(XmlEncoding encoding, CXmlDocument* out) {
  if (!out) return Q_E_INVALIDARG;
  *out = nullptr;
  try {
    std::unique_ptr<TiXmlDocument> doc(new (std::nothrow) TiXmlDocument());
    if (!doc) return Q_E_NOMEM;
    TiXmlDeclaration* decl = new (std::nothrow) TiXmlDeclaration("1.0", DeclaredName(encoding), "");
    if (!decl) return Q_E_NOMEM;
    doc->LinkEndChild(decl);
    *out = doc.release();
    return Q_OK;
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

uint32_t XmlAddElement(XmlNode parent, const char* tag, const char* text, XmlNode* out) {
  if (out) *out = nullptr;
  if (!parent || !tag) return Q_E_INVALIDARG;
  if (!parent->ToElement() && !parent->ToDocument()) return Q_E_INVALIDARG;
  try {
    std::unique_ptr<TiXmlElement> element(new (std::nothrow) TiXmlElement(tag));
    if (!element) return Q_E_NOMEM;
    if (text) {
      TiXmlText* child = new (std::nothrow) TiXmlText(text);
      if (!child) return Q_E_NOMEM;
      element->LinkEndChild(child);
    }
    TiXmlElement* added = element.release();
    parent->LinkEndChild(added);
    if (out) *out = added;
    return Q_OK;
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

uint32_t XmlSetText(XmlNode element, const char* text) {
  TiXmlElement* e = AsElement(element);
  if (!e || !text) return Q_E_INVALIDARG;
  try {
    // The first child's value is replaced whatever its kind: a first child element is renamed.
    if (TiXmlNode* first = e->FirstChild()) {
      first->SetValue(text);
      return Q_OK;
    }
    TiXmlText* child = new (std::nothrow) TiXmlText(text);
    if (!child) return Q_E_NOMEM;
    e->LinkEndChild(child);
    return Q_OK;
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

uint32_t XmlEncodingCodePage(XmlEncoding encoding) {
  switch (encoding) {
    case kXmlUtf8:
      return 65001;
    case kXmlGbk:
    case kXmlGb18030:
    case kXmlGb2312:
      return 936;
    default:
      return 0;
  }
}

CXmlDocument XmlAsDocument(XmlNode node) { return node ? node->ToDocument() : nullptr; }
