// quillon-portable
// Rows and columns of parsed nodes and attributes, attribute names, and the first fault of a text
// that does not parse, from the places TinyXML records while it parses.
#include "xml/XmlPosition.h"

#include <tinyxml.h>

#include <cstring>
#include <string>
#include <memory>
#include <new>

#include "text/Result.h"

namespace {

void Copy(char (&out)[128], const char* text) {
  size_t n = text ? strlen(text) : 0;
  if (n >= sizeof out) n = sizeof out - 1;
  if (n) memcpy(out, text, n);
  out[n] = 0;
}

// Moves a row and column past one byte of UTF-8 text (continuation bytes do not count).
void Advance(unsigned char c, XmlPlace* place) {
  if (c == '\n') {
    ++place->row;
    place->column = 1;
  } else if ((c & 0xC0) != 0x80 && c != '\r') {
    ++place->column;
  }
}

// Finds the first element nested deeper than the limit, roughly as the parser nests: comments,
// declarations, CDATA and quoted attribute values are skipped. True and its place when there is
// one.
bool FindTooDeep(const char* text, int limit, XmlPlace* place) {
  XmlPlace at{1, 1};
  int depth = 0;
  const char* p = text;
  auto skipTo = [&](const char* end) {
    const size_t n = strlen(end);
    while (*p && strncmp(p, end, n) != 0) Advance((unsigned char)*p++, &at);
    for (size_t i = 0; i < n && *p; ++i) Advance((unsigned char)*p++, &at);
  };
  while (*p) {
    if (*p != '<') {
      Advance((unsigned char)*p++, &at);
      continue;
    }
    if (strncmp(p, "<!--", 4) == 0) {
      skipTo("-->");
    } else if (strncmp(p, "<![CDATA[", 9) == 0) {
      skipTo("]]>");
    } else if (p[1] == '?' || p[1] == '!') {
      skipTo(">");
    } else if (p[1] == '/') {
      --depth;
      skipTo(">");
    } else {
      const XmlPlace start = at;
      char quote = 0;
      char last = 0;
      while (*p && (quote || *p != '>')) {
        if (quote && *p == quote)
          quote = 0;
        else if (!quote && (*p == '"' || *p == '\''))
          quote = *p;
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') last = *p;
        Advance((unsigned char)*p++, &at);
      }
      if (*p) Advance((unsigned char)*p++, &at);
      if (last != '/' && ++depth > limit) {
        *place = start;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

uint32_t XmlGetPlace(XmlNode node, XmlPlace* out) {
  if (!out) return Q_E_INVALIDARG;
  *out = XmlPlace();
  if (!node) return Q_E_INVALIDARG;
  if (node->Row() > 0 && node->Column() > 0) *out = XmlPlace{node->Row(), node->Column()};
  return Q_OK;
}

uint32_t XmlGetAttributePlace(XmlNode element, const char* name, XmlPlace* out) {
  if (!out) return Q_E_INVALIDARG;
  *out = XmlPlace();
  TiXmlElement* e = element ? element->ToElement() : nullptr;
  if (!e || !name) return Q_E_INVALIDARG;
  for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
    if (strcmp(a->Name(), name) != 0) continue;
    if (a->Row() > 0 && a->Column() > 0) *out = XmlPlace{a->Row(), a->Column()};
    return Q_OK;
  }
  return Q_E_NOATTR;
}

uint32_t XmlGetAttributeNames(XmlNode element, const char** names, uint32_t* count) {
  TiXmlElement* e = element ? element->ToElement() : nullptr;
  if (!e || !count) return Q_E_INVALIDARG;
  uint32_t n = 0;
  for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) ++n;
  if (names) {
    if (*count < n) return Q_E_SMALLBUF;
    uint32_t i = 0;
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) names[i++] = a->Name();
  }
  *count = n;
  return Q_OK;
}

uint32_t XmlParseWithPlaces(const char* text, CXmlDocument* out, XmlParseFault* fault) {
  if (!out || !fault) return Q_E_INVALIDARG;
  *out = nullptr;
  *fault = XmlParseFault();
  if (!text) return Q_E_INVALIDARG;
  const size_t length = strlen(text);
  // The nesting check is the XML layer's own, which follows the parser step by step; the rough
  // scan here only finds the place to point at.
  if (!XmlNestingWithin(text, length, kXmlMaxDepth)) {
    if (!FindTooDeep(text, kXmlPlaceDepth, &fault->place)) fault->place = XmlPlace{1, 1};
    Copy(fault->description, "elements nested too deeply");
    return Q_E_NOTXML;
  }
  try {
    // The parser reads a few bytes past an unterminated multi-byte character: it gets a copy
    // followed by zero bytes, as the XML layer gives it.
    std::string padded(text, length);
    padded.append(8, '\0');
    std::unique_ptr<TiXmlDocument> doc(new (std::nothrow) TiXmlDocument());
    if (!doc) return Q_E_NOMEM;
    doc->SetTabSize(1);
    doc->Parse(padded.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    if (doc->Error()) {
      fault->place = XmlPlace{doc->ErrorRow(), doc->ErrorCol()};
      Copy(fault->description, doc->ErrorDesc());
      return Q_E_NOTXML;
    }
    *out = doc.release();
    return Q_OK;
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}
