// DER tree parser: one complete, definite-length element becomes a tree of DerNode records.
//
// Header forms read (X.690):
//   tag     one octet; when its low five bits are all set, one more octet follows and the tag is
//           first * 256 + second (no further tag octets are read)
//   length  0x80 (indefinite form) reads as 0; below 0x80 the length itself; otherwise the low seven
//           bits count the length octets that follow: leading zero octets are skipped, more than
//           four remaining octets fail, the rest is the big-endian length
// Only minimal (DER) headers are accepted: positions and advances count the minimal header length,
// so an element whose header is longer than its minimal form fails with Q_E_MALFORMED instead of
// being misread.
#pragma once
#include <cstdint>
#include <memory>

// Nesting deeper than this many levels (the input element is level 1) fails with Q_E_MALFORMED.
constexpr uint32_t kDerMaxDepth = 64;

struct DerHeader {
  uint16_t tag = 0;
  uint32_t contentLength = 0;
  uint32_t encodedLength = 0;  // octets of tag and length as read
  uint8_t minimalLength = 0;   // octets of tag and length in minimal form
  bool constructed = false;
};

// Reads the header at the start of bytes[0, count). Fails with Q_E_MALFORMED when the header or the
// contents do not fit in count, or the length needs more than four octets. The header is
// overwritten in every case.
[[nodiscard]] uint32_t ReadDerHeader(const uint8_t* bytes, uint32_t count, DerHeader* header);

// Tag octets (1 or 2) plus length octets (1 below 128, else 1 + 1 to 4).
uint8_t MinimalDerHeaderLength(uint16_t tag, uint32_t contentLength);

// One element. A primitive element owns a copy of its contents; a constructed one is represented by
// its children only. Destroying a node destroys its contents, its children and its following
// siblings (siblings iteratively, so long lists do not deepen the stack).
class DerNode {
 public:
  DerNode() = default;
  ~DerNode();
  DerNode(const DerNode&) = delete;
  DerNode& operator=(const DerNode&) = delete;

  uint16_t tag = 0;
  uint32_t contentLength = 0;
  std::unique_ptr<uint8_t[]> content;  // null for constructed elements and empty contents
  uint8_t headerLength = 0;            // minimal form
  bool constructed = false;
  std::unique_ptr<DerNode> nextSibling;
  std::unique_ptr<DerNode> firstChild;
  DerNode* parent = nullptr;

  // Header plus contents. Never above the input's count, which is 32 bits.
  uint32_t EncodedLength() const { return headerLength + contentLength; }
  DerNode* Next() const { return nextSibling.get(); }
  DerNode* Child() const { return firstChild.get(); }
};

using DerNodePtr = std::unique_ptr<DerNode>;

// Parses bytes[0, count) as exactly one element (no trailing bytes) with everything inside it.
// *root is cleared first and set only on success. Q_E_INVALIDARG without bytes or root;
// Q_E_MALFORMED for a structural fault; Q_E_NOMEM when an allocation fails.
[[nodiscard]] uint32_t ParseDer(const uint8_t* bytes, uint32_t count, DerNodePtr* root);
