// The XML document layer: the only code that touches the XML library. Free functions over an
// owning document handle and a non-owning node handle; every operation returns a result code and
// hands its results out through out-parameters. All texts are 8-bit, in the document's encoding,
// as the parser left them; returned strings point into the document.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The library's types are the handles; the full declarations let a document handle convert to a
// node handle wherever one is asked for. Only this layer calls the library.
#include <tinyxml.h>

using XmlNode = TiXmlNode*;           // any node; a document is a node too
using CXmlDocument = TiXmlDocument*;  // owning: created by XmlParseBuffer/XmlNewDocument only

// Encoding ids: 0 "utf-8", 1 "gbk", 2 "gb18030", 3 "gb2312", -1 any other.
using XmlEncoding = int32_t;
constexpr XmlEncoding kXmlUtf8 = 0;
constexpr XmlEncoding kXmlGbk = 1;
constexpr XmlEncoding kXmlGb18030 = 2;
constexpr XmlEncoding kXmlGb2312 = 3;
constexpr XmlEncoding kXmlOther = -1;

// The deepest element nesting a parsed text may have; a deeper one is not well-formed for this
// layer (Q_E_NOTXML), so that neither the parser nor a walk of the document runs out of stack.
constexpr size_t kXmlMaxDepth = 256;

// True when the parser, reading the block (as XmlParseBuffer does), meets no element nested more
// than limit levels deep; false also when no copy of the block can be made.
bool XmlNestingWithin(const char* text, size_t length, size_t limit);
[[nodiscard]] uint32_t XmlParseBuffer(const char* text, size_t length, CXmlDocument* out);
[[nodiscard]] uint32_t XmlFreeDocument(CXmlDocument doc);
[[nodiscard]] uint32_t XmlGetEncoding(XmlNode node, XmlEncoding* out);
[[nodiscard]] uint32_t XmlGetChildElements(XmlNode node, XmlNode* array, uint32_t* count);
[[nodiscard]] uint32_t XmlFindChild(XmlNode node, const char* name, XmlNode* out);
[[nodiscard]] uint32_t XmlGetName(XmlNode node, const char** out);
[[nodiscard]] uint32_t XmlGetText(XmlNode node, const char** out);
[[nodiscard]] uint32_t XmlGetAttribute(XmlNode node, const char* name, const char** out);
// True when text occurs (ASCII letters matched without regard to case, other bytes exactly) in
// any element name, attribute name or value, text or comment of node and everything below it.
// An empty text occurs everywhere; a null node holds nothing.
bool XmlSubtreeContainsNoCase(XmlNode node, const char* text);
// The same for what the element holds below its own name and attributes: its texts, comments and
// the elements below it.
bool XmlContentContainsNoCase(XmlNode node, const char* text);
// The element's attribute names in document order (pointers into the document); Q_E_INVALIDARG
// for a node that is not an element, Q_E_NOMEM.
[[nodiscard]] uint32_t XmlGetAttributeNames(XmlNode node, std::vector<const char*>* names);
[[nodiscard]] uint32_t XmlNewDocument(XmlEncoding encoding, CXmlDocument* out);
[[nodiscard]] uint32_t XmlAddElement(XmlNode parent, const char* tag, const char* text, XmlNode* out);
[[nodiscard]] uint32_t XmlSetText(XmlNode element, const char* text);
uint32_t XmlEncodingCodePage(XmlEncoding encoding);
// The node as its document (a document handle standing for a node), or null.
CXmlDocument XmlAsDocument(XmlNode node);

// Frees a document when the owner goes out of scope.
struct XmlDocumentDeleter {
  void operator()(TiXmlDocument* d) const { (void)XmlFreeDocument(d); }  // a deleter cannot report
};
using XmlDocumentPtr = std::unique_ptr<TiXmlDocument, XmlDocumentDeleter>;
