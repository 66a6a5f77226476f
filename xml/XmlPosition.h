// Where things are in a parsed text: the row and column of an element or an attribute, the
// attribute names of an element, and where and why a text failed to parse. For tools that point
// a person at a line of a script (the packer's check); the engine does not need them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "xml/XmlDocument.h"

// A place in the text, both counted from 1; 0 when unknown (a node built rather than parsed).
// Columns count characters (a UTF-8 sequence is one); see XmlParseWithPlaces for tabs.
struct XmlPlace {
  int row = 0;
  int column = 0;
};

// The place where the node's markup starts (the "<" of an element).
[[nodiscard]] uint32_t XmlGetPlace(XmlNode node, XmlPlace* out);
// The place of the element's attribute of that name (its first character); Q_E_NOATTR when the
// element has none.
[[nodiscard]] uint32_t XmlGetAttributePlace(XmlNode element, const char* name, XmlPlace* out);
// The attribute names of an element in document order, as XmlGetChildElements: with a null
// array only the count; Q_E_SMALLBUF when the array is smaller. The names point into the document.
[[nodiscard]] uint32_t XmlGetAttributeNames(XmlNode element, const char** names, uint32_t* count);

// Why a text does not parse: the place of the fault and the parser's description of it.
struct XmlParseFault {
  XmlPlace place;
  char description[128] = {};
};
// Parses a zero-terminated text for pointing at its places: columns count a tab as one. Q_OK and
// the document (owned by the caller), or Q_E_NOTXML with the first fault (out null). Elements
// nested deeper than kXmlPlaceDepth are a fault at their place, found before the parser runs, so
// a hostile text cannot exhaust the stack here.
constexpr int kXmlPlaceDepth = (int)kXmlMaxDepth;
[[nodiscard]] uint32_t XmlParseWithPlaces(const char* text, CXmlDocument* out, XmlParseFault* fault);
