// quillon-portable
// The XML document layer over TinyXML: parsing, walking, reading and building documents. The
// handles are the library's own document and node pointers. The library allocates with plain new,
// so every entry point that can allocate catches the allocation failure and reports it as a code.
// The parser is handed only texts it can read safely: padded with zero bytes, and nested no
// deeper than kXmlMaxDepth.
#include "xml/XmlDocument.h"

#include <tinyxml.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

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

// Zero bytes after the parser's copy of a block: more than the longest UTF-8 sequence the parser
// may step over at the end of the text.
constexpr size_t kParsePadding = 8;

// The element nesting that the parser will meet in a text, found without building the document. It
// follows the parser's own steps, with the library's own readers for everything that is not an
// element (attributes, texts, comments, declarations, CDATA sections and unknown markup), so
// that it ends an element exactly where the parser does, also in the byte-skipping cases of
// malformed UTF-8. Where the parser would stop with an error the scan stops too, or goes on
// (a duplicate attribute): it may only see more nesting, never less.
class CNestingScan : private TiXmlBase {
 public:
  // False when an element would be nested more than limit levels deep.
  static bool WithinLimit(const char* p, size_t limit);

 private:
  enum Kind { kNone, kDeclaration, kComment, kCdata, kUnknown, kElement };
  static Kind Identify(const char* p, TiXmlEncoding encoding);
  static const char* Leaf(Kind kind, const char* p, TiXmlEncoding encoding, TiXmlEncoding* declared);
  static const char* StartTag(const char* p, TiXmlEncoding encoding, TIXML_STRING* name, bool* content);
};

CNestingScan::Kind CNestingScan::Identify(const char* p, TiXmlEncoding encoding) {
  p = SkipWhiteSpace(p, encoding);
  if (!p || !*p || *p != '<') return kNone;
  if (StringEqual(p, "<?xml", true, encoding)) return kDeclaration;
  if (StringEqual(p, "<!--", false, encoding)) return kComment;
  if (StringEqual(p, "<![CDATA[", false, encoding)) return kCdata;
  if (StringEqual(p, "<!", false, encoding)) return kUnknown;
  if (IsAlpha((unsigned char)p[1], encoding) || p[1] == '_') return kElement;
  return kUnknown;
}

// Reads one node that holds no elements, as the parser does; a declaration's encoding decides
// how the rest of the document is read.
const char* CNestingScan::Leaf(Kind kind, const char* p, TiXmlEncoding encoding, TiXmlEncoding* declared) {
  switch (kind) {
    case kDeclaration: {
      TiXmlDeclaration declaration;
      p = declaration.Parse(p, nullptr, encoding);
      if (declared) {
        const char* name = declaration.Encoding();
        *declared = (!*name || StringEqual(name, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
                     StringEqual(name, "UTF8", true, TIXML_ENCODING_UNKNOWN))
                        ? TIXML_ENCODING_UTF8
                        : TIXML_ENCODING_LEGACY;
      }
      return p;
    }
    case kComment: {
      TiXmlComment comment;
      return comment.Parse(p, nullptr, encoding);
    }
    case kCdata: {
      TiXmlText text("");
      text.SetCDATA(true);
      return text.Parse(p, nullptr, encoding);
    }
    default: {
      TiXmlUnknown unknown;
      return unknown.Parse(p, nullptr, encoding);
    }
  }
}

// Reads an element's start tag up to its ">" (*content true: the element's content follows) or
// "/>" (*content false: the element is complete). Null where the parser fails.
const char* CNestingScan::StartTag(const char* p, TiXmlEncoding encoding, TIXML_STRING* name, bool* content) {
  *content = false;
  p = SkipWhiteSpace(p, encoding);
  if (!p || *p != '<') return nullptr;
  p = SkipWhiteSpace(p + 1, encoding);
  p = p ? ReadName(p, name, encoding) : nullptr;
  if (!p || !*p) return nullptr;
  while (p && *p) {
    p = SkipWhiteSpace(p, encoding);
    if (!p || !*p) return nullptr;
    if (*p == '/') {
      if (p[1] != '>') return nullptr;
      return p + 2;
    }
    if (*p == '>') {
      *content = true;
      return p + 1;
    }
    TiXmlAttribute attribute;
    p = attribute.Parse(p, nullptr, encoding);
    if (!p || !*p) return nullptr;
  }
  return p;
}

bool CNestingScan::WithinLimit(const char* p, size_t limit) {
  TiXmlEncoding encoding = TIXML_ENCODING_UNKNOWN;
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) encoding = TIXML_ENCODING_UTF8;
  p = SkipWhiteSpace(p, encoding);
  std::vector<TIXML_STRING> open;  // the elements whose content is being read, outermost first
  const char* withWhiteSpace = p;  // where the current content text begins, blanks included
  while (p && *p) {
    const bool inContent = !open.empty();
    if (inContent && *p != '<') {
      TiXmlText text("");
      p = text.Parse(TiXmlBase::IsWhiteSpaceCondensed() ? p : withWhiteSpace, nullptr, encoding);
    } else if (inContent && StringEqual(p, "</", false, encoding)) {
      TIXML_STRING endTag("</");
      endTag += open.back();
      if (!StringEqual(p, endTag.c_str(), false, encoding)) return true;  // the parser stops here
      p = SkipWhiteSpace(p + endTag.length(), encoding);
      if (!p || *p != '>') return true;
      ++p;
      open.pop_back();
    } else {
      const Kind kind = Identify(p, encoding);
      if (kind == kNone) return true;
      if (kind == kElement) {
        // The parser makes the element before it reads its start tag, so it counts at once.
        if (open.size() >= limit) return false;
        TIXML_STRING name;
        bool content = false;
        p = StartTag(p, encoding, &name, &content);
        if (p && content) {
          open.push_back(name);
          withWhiteSpace = p;
          p = SkipWhiteSpace(p, encoding);
          continue;
        }
      } else {
        TiXmlEncoding declared = encoding;
        p = Leaf(kind, p, encoding, inContent ? nullptr : &declared);
        if (!inContent && encoding == TIXML_ENCODING_UNKNOWN && kind == kDeclaration) encoding = declared;
      }
    }
    if (!open.empty()) withWhiteSpace = p;
    p = SkipWhiteSpace(p, encoding);
  }
  return true;
}

bool NestingWithinLimit(const char* text, size_t limit) { return CNestingScan::WithinLimit(text, limit); }

}  // namespace

namespace {

// The block as the parser reads it: copied, followed by kParsePadding zero bytes. Null when the
// copy cannot be made.
std::unique_ptr<char[]> PaddedCopy(const char* text, size_t length) {
  if (length > SIZE_MAX - kParsePadding) return nullptr;
  std::unique_ptr<char[]> copy(new (std::nothrow) char[length + kParsePadding]);
  if (!copy) return nullptr;
  if (length) memcpy(copy.get(), text, length);
  memset(copy.get() + length, 0, kParsePadding);
  return copy;
}

}  // namespace

bool XmlNestingWithin(const char* text, size_t length, size_t limit) {
  if (!text && length != 0) return false;
  try {
    const std::unique_ptr<char[]> copy = PaddedCopy(text, length);
    return copy && NestingWithinLimit(copy.get(), limit);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

uint32_t XmlParseBuffer(const char* text, size_t length, CXmlDocument* out) {
  if (!out) return Q_E_INVALIDARG;
  *out = nullptr;
  if (!text && length != 0) return Q_E_INVALIDARG;
  try {
    // The parser reads up to a zero byte, and in places a few bytes past it (a UTF-8 lead byte
    // is taken with its trail bytes whatever follows): it always reads a copy followed by
    // several zero bytes. Nothing past the block's length is read, and a zero inside the block
    // ends the text there.
    const std::unique_ptr<char[]> copy = PaddedCopy(text, length);
    if (!copy) return Q_E_NOMEM;
    // The parser recurses once per level of nesting: a text nested deeper than the layer takes
    // is refused before the parser sees it.
    if (!NestingWithinLimit(copy.get(), kXmlMaxDepth)) return Q_E_NOTXML;
    std::unique_ptr<TiXmlDocument> doc(new (std::nothrow) TiXmlDocument());
    if (!doc) return Q_E_NOMEM;
    doc->Parse(copy.get(), nullptr, TIXML_ENCODING_UNKNOWN);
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

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool ContainsNoCase(const char* haystack, const char* needle) {
  if (!needle[0]) return true;
  if (!haystack) return false;
  for (const char* start = haystack; *start; ++start) {
    size_t i = 0;
    while (needle[i] && start[i] && AsciiLower(start[i]) == AsciiLower(needle[i])) ++i;
    if (!needle[i]) return true;
  }
  return false;
}

}  // namespace

bool XmlSubtreeContainsNoCase(XmlNode node, const char* text) {
  if (!node || !text) return false;
  // A walk without recursion: down to the first child, else on to the next sibling, else back up.
  const TiXmlNode* current = node;
  while (current) {
    if (ContainsNoCase(current->Value(), text)) return true;
    if (const TiXmlElement* element = current->ToElement()) {
      for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
        if (ContainsNoCase(a->Name(), text) || ContainsNoCase(a->Value(), text)) return true;
      }
    }
    if (current->FirstChild()) {
      current = current->FirstChild();
      continue;
    }
    while (current && current != node && !current->NextSibling()) current = current->Parent();
    if (!current || current == node) break;
    current = current->NextSibling();
  }
  return false;
}

bool XmlContentContainsNoCase(XmlNode node, const char* text) {
  if (!node || !text) return false;
  for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
    if (XmlSubtreeContainsNoCase(const_cast<TiXmlNode*>(child), text)) return true;
  }
  return false;
}

uint32_t XmlGetAttributeNames(XmlNode node, std::vector<const char*>* names) {
  if (!names) return Q_E_INVALIDARG;
  names->clear();
  const TiXmlElement* element = node ? node->ToElement() : nullptr;
  if (!element) return Q_E_INVALIDARG;
  try {
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) names->push_back(a->Name());
    return Q_OK;
  } catch (const std::bad_alloc&) {
    names->clear();
    return Q_E_NOMEM;
  }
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
    case kXmlUtf8: return 65001;
    case kXmlGbk:
    case kXmlGb18030:
    case kXmlGb2312: return 936;
    default: return 0;
  }
}

CXmlDocument XmlAsDocument(XmlNode node) { return node ? node->ToDocument() : nullptr; }
