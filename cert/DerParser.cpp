// quillon-portable
// DER tree parser. Every length is checked against the octets that remain before it is used.
#include "cert/DerParser.h"

#include <cstring>
#include <new>

#include "text/Result.h"

namespace {

bool IsHighTag(uint8_t first) { return (first & 0x1F) == 0x1F; }

// Parses the element at the start of bytes[0, count) with everything inside it; *consumed is the
// element's encoded length (at most count).
uint32_t ParseElement(const uint8_t* bytes, uint32_t count, DerNode* parent, uint32_t depth, DerNodePtr* out,
                      uint32_t* consumed) {
  if (depth > kDerMaxDepth) return Q_E_MALFORMED;
  DerHeader header;
  QRETURN_IF(ReadDerHeader(bytes, count, &header));
  if (header.encodedLength != header.minimalLength) return Q_E_MALFORMED;

  DerNodePtr node(new (std::nothrow) DerNode);
  if (!node) return Q_E_NOMEM;
  node->tag = header.tag;
  node->contentLength = header.contentLength;
  node->headerLength = header.minimalLength;
  node->constructed = header.constructed;
  node->parent = parent;

  const uint8_t* contents = bytes + header.encodedLength;
  if (!header.constructed) {
    if (header.contentLength > 0) {
      node->content.reset(new (std::nothrow) uint8_t[header.contentLength]);
      if (!node->content) return Q_E_NOMEM;
      memcpy(node->content.get(), contents, header.contentLength);
    }
  } else {
    DerNodePtr* tail = &node->firstChild;
    uint32_t remaining = header.contentLength;
    while (remaining > 0) {
      uint32_t used = 0;
      QRETURN_IF(ParseElement(contents, remaining, node.get(), depth + 1, tail, &used));
      contents += used;
      remaining -= used;
      tail = &(*tail)->nextSibling;
    }
  }
  *consumed = header.encodedLength + header.contentLength;
  *out = std::move(node);
  return Q_OK;
}

}  // namespace

uint8_t MinimalDerHeaderLength(uint16_t tag, uint32_t contentLength) {
  const uint8_t tagOctets = tag > 0xFF ? 2 : 1;
  uint8_t lengthOctets = 1;
  if (contentLength >= 0x80) {
    for (uint32_t v = contentLength; v != 0; v >>= 8) ++lengthOctets;
  }
  return uint8_t(tagOctets + lengthOctets);
}

uint32_t ReadDerHeader(const uint8_t* bytes, uint32_t count, DerHeader* header) {
  if (!header) return Q_E_INVALIDARG;
  *header = DerHeader();
  if (!bytes) return Q_E_INVALIDARG;
  uint32_t remaining = count;
  const uint8_t* p = bytes;

  if (remaining < 1) return Q_E_MALFORMED;
  uint16_t tag = *p++;
  --remaining;
  const bool high = IsHighTag(uint8_t(tag));
  if (high) {
    if (remaining < 1) return Q_E_MALFORMED;
    tag = uint16_t(tag << 8 | *p++);
    --remaining;
  }

  if (remaining < 1) return Q_E_MALFORMED;
  const uint8_t first = *p++;
  --remaining;
  uint32_t length = 0;
  if (first == 0x80) {
    length = 0;  // indefinite form: read as empty
  } else if (first < 0x80) {
    length = first;
  } else {
    uint32_t octets = first & 0x7F;
    if (octets > remaining) return Q_E_MALFORMED;
    while (octets > 0 && *p == 0) {
      ++p;
      --remaining;
      --octets;
    }
    if (octets > 4) return Q_E_MALFORMED;
    for (; octets > 0; --octets) {
      length = length << 8 | *p++;
      --remaining;
    }
  }
  if (length > remaining) return Q_E_MALFORMED;

  header->tag = tag;
  header->contentLength = length;
  header->encodedLength = count - remaining;
  header->minimalLength = MinimalDerHeaderLength(tag, length);
  header->constructed = high ? (tag & 0x2000) != 0 : (tag & 0x20) != 0;
  return Q_OK;
}

DerNode::~DerNode() {
  // Unlink the following siblings one at a time: each is destroyed with its own link cut, so the
  // destructor recurses only into children, whose depth the parser caps.
  DerNodePtr next = std::move(nextSibling);
  while (next) next = std::move(next->nextSibling);
}

uint32_t ParseDer(const uint8_t* bytes, uint32_t count, DerNodePtr* root) {
  if (!root) return Q_E_INVALIDARG;
  root->reset();
  if (!bytes) return Q_E_INVALIDARG;
  DerNodePtr node;
  uint32_t used = 0;
  QRETURN_IF(ParseElement(bytes, count, nullptr, 1, &node, &used));
  if (used != count) return Q_E_MALFORMED;
  *root = std::move(node);
  return Q_OK;
}
