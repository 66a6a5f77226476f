// quillon-portable
// X.509 certificate decoder over the DER tree parser.
#include "cert/CertDecoder.h"

#include <cstring>

#include "cert/DerParser.h"
#include "text/Result.h"

namespace {

constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagBitString = 0x03;
constexpr uint8_t kTagOid = 0x06;
constexpr uint8_t kTagSequence = 0x30;
constexpr uint8_t kTagVersion = 0xA0;
constexpr uint8_t kTagExtensions = 0xA3;
// Includes a possible leading zero octet, so the number itself has at most 256 octets when that
// zero is present.
constexpr uint32_t kMaxSignatureInteger = 257;  // content octets of r or s
constexpr uint32_t kMinRsaKeyBits = 128;        // BIT STRING octets of an RSA key
constexpr uint32_t kMinModulusOctets = 128;     // the modulus must have more content octets

// The contents of an INTEGER without one leading zero octet.
struct Magnitude {
  // Borrowed from the node's content; valid only while the parsed tree lives.
  const uint8_t* data;
  uint32_t length;
};

Magnitude WithoutLeadingZero(const DerNode& integer) {
  Magnitude m{integer.content.get(), integer.contentLength};
  // Removes the zero that DER puts before a number whose top bit is set. The value 0, a single
  // zero octet, becomes length 0, so users of a Magnitude must accept an empty one.
  if (m.length > 0 && m.data[0] == 0) {
    ++m.data;
    --m.length;
  }
  return m;
}

// Copies value right-aligned into dst[0, width); the caller ensures value.length <= width.
void RightAlign(uint8_t* dst, uint32_t width, const Magnitude& value) {
  memset(dst, 0, width);
  if (value.length > 0) memcpy(dst + (width - value.length), value.data, value.length);
}

// The r and s INTEGERs of an encoded signature SEQUENCE.
uint32_t ReadSignatureIntegers(const uint8_t* bytes, uint32_t count, DerNodePtr* tree, Magnitude* r, Magnitude* s) {
  // The tree belongs to the caller because r and s point into it; a local tree would leave them
  // dangling on return.
  QRETURN_IF(ParseDer(bytes, count, tree));
  const DerNode* seq = tree->get();
  if (seq->tag != kTagSequence) return Q_E_MALFORMED;
  const DerNode* first = seq->Child();
  const DerNode* second = first ? first->Next() : nullptr;
  // Exactly two elements are accepted; a missing second or an extra third one is malformed.
  if (!second || second->Next()) return Q_E_MALFORMED;
  if (first->tag != kTagInteger || second->tag != kTagInteger) return Q_E_MALFORMED;
  if (first->contentLength > kMaxSignatureInteger || second->contentLength > kMaxSignatureInteger) {
    return Q_E_MALFORMED;
  }
  *r = WithoutLeadingZero(*first);
  *s = WithoutLeadingZero(*second);
  return Q_OK;
}

// A BIT STRING whose first content octet (unused bits) is 0.
bool IsWholeBitString(const DerNode* node) {
  // Accepts null. The length test must come before the read of content[0].
  return node && node->tag == kTagBitString && node->contentLength >= 1 && node->content[0] == 0;
}

uint32_t DecodeRsaKey(const DerNode& bits, PublicKeyInfo* key) {
  // Also keeps contentLength - 1 below from wrapping on an empty BIT STRING.
  if (bits.contentLength < kMinRsaKeyBits) return Q_E_MALFORMED;
  DerNodePtr tree;
  QRETURN_IF(ParseDer(bits.content.get() + 1, bits.contentLength - 1, &tree));
  const DerNode* seq = tree.get();
  if (seq->tag != kTagSequence) return Q_E_MALFORMED;
  const DerNode* modulus = seq->Child();
  const DerNode* exponent = modulus ? modulus->Next() : nullptr;
  // The count includes a leading zero: a full 1024-bit modulus has 129 content octets and passes,
  // while one with 128 octets is refused.
  if (!exponent || modulus->tag != kTagInteger || modulus->contentLength <= kMinModulusOctets) return Q_E_MALFORMED;
  if (exponent->tag != kTagInteger || exponent->contentLength == 0) return Q_E_MALFORMED;
  const Magnitude m = WithoutLeadingZero(*modulus);
  const Magnitude e = WithoutLeadingZero(*exponent);
  // The lengths are stored even when a number exceeds kRsaSlot. It is then not copied and its slot
  // keeps the zeros set by DecodePublicKeyInfo, so readers must compare the length with the slot
  // size first.
  key->rsa.modulusLength = m.length;
  key->rsa.exponentLength = e.length;
  if (m.length > 0 && m.length <= kRsaSlot) memcpy(key->rsa.modulus, m.data, m.length);
  if (e.length > 0 && e.length <= kRsaSlot) memcpy(key->rsa.exponent, e.data, e.length);
  return Q_OK;
}

// An uncompressed point 0x04 || X || Y of coordinate length L after the unused-bits octet.
bool IsUncompressedPoint(const DerNode& bits, uint32_t coordinate) {
  // For a coordinate of 32 octets the content must be 66 long: unused-bits octet, 0x04, X and Y.
  // The length test comes first and makes the read of content[1] valid; a coordinate of 0, meaning
  // no known width, is refused.
  return coordinate > 0 && bits.contentLength == 2 * coordinate + 2 && bits.content[1] == 0x04;
}

}  // namespace

uint32_t ReadAlgorithmIdentifier(const DerNode& node, uint32_t* algorithm, uint32_t* hash) {
  if (!algorithm || !hash) return Q_E_INVALIDARG;
  *algorithm = kAlgNone;
  *hash = kHashNone;
  const DerNode* oid = node.Child();
  if (node.tag != kTagSequence || !oid) return Q_E_MALFORMED;
  QRETURN_IF(OidToAlgorithm(*oid, algorithm, hash));
  // The general EC identifier does not say which curve is used; that is in the parameters, and the
  // curve replaces the algorithm. If the parameters are absent or not an OID, the result is
  // kAlgNone with Q_OK, so callers must still test the algorithm.
  if (*algorithm == kAlgEcPublicKey) {
    const DerNode* parameters = oid->Next();
    uint32_t curve = kAlgNone, ignored = kHashNone;
    if (parameters && parameters->tag == kTagOid) {
      const uint32_t r = OidToAlgorithm(*parameters, &curve, &ignored);
      if (r != Q_OK) {
        *algorithm = kAlgNone;
        // The algorithm was reset above so that a failed call does not leave the general EC value
        // behind.
        return r;
      }
    }
    *algorithm = curve;
  }
  return Q_OK;
}

// Writes an RSA signature as it stands, and any other as r followed by s, both padded to the same
// width. *length is 0 after a failure past the null check.
uint32_t ReadSignatureValue(const DerNode& node, uint32_t algorithm, uint8_t (&out)[kSignatureMax], uint32_t* length) {
  if (!length) return Q_E_INVALIDARG;
  *length = 0;
  if (node.tag != kTagBitString || node.contentLength == 0) return Q_E_MALFORMED;
  // Skips the unused-bits octet. The check above guarantees that it exists, so count cannot wrap.
  const uint8_t* octets = node.content.get() + 1;
  const uint32_t count = node.contentLength - 1;

  if (algorithm == kAlgRsa) {
    if (count > kSignatureMax) return Q_E_SMALLBUF;
    if (count > 0) memcpy(out, octets, count);
    *length = count;
    return Q_OK;
  }

  DerNodePtr tree;
  Magnitude r{}, s{};
  QRETURN_IF(ReadSignatureIntegers(octets, count, &tree, &r, &s));
  // A width of 0 means that the algorithm names no curve of known size; the longer of the two
  // numbers then sets the width.
  uint32_t width = CurveCoordinateLength(algorithm);
  if (width > 0) {
    // Each half must fit its own coordinate width; a longer one would run into its neighbour.
    if (r.length > width || s.length > width) return Q_E_MALFORMED;
  } else {
    // With r of 20 octets and s of 19 the width is 20, s gets one leading zero, and the output is
    // 40 octets.
    width = r.length > s.length ? r.length : s.length;
    if (width > kSignatureMax / 2) return Q_E_SMALLBUF;
  }
  // Fixed halves let a reader split the result in the middle. With a width of 32, an r of 31
  // octets starts at out + 1 and s always ends at out + 64.
  RightAlign(out, width, r);
  RightAlign(out + width, width, s);
  *length = 2 * width;
  return Q_OK;
}

uint32_t DecodePublicKeyInfo(const DerNode& node, PublicKeyInfo* key) {
  if (!key) return Q_E_INVALIDARG;
  // Cleared before any parsing, so that a failure or an uncopied part leaves zeros and not old key
  // data.
  memset(key, 0, sizeof *key);
  if (node.tag != kTagSequence) return Q_E_MALFORMED;
  const DerNode* algorithmId = node.Child();
  const DerNode* bits = algorithmId ? algorithmId->Next() : nullptr;
  if (!bits) return Q_E_MALFORMED;
  if (bits->Next()) return Q_E_SMALLBUF;

  uint32_t algorithm = kAlgNone, hash = kHashNone;
  QRETURN_IF(ReadAlgorithmIdentifier(*algorithmId, &algorithm, &hash));
  if (!IsWholeBitString(bits)) return Q_E_MALFORMED;
  key->algorithm = algorithm;

  if (algorithm == kAlgSm2) {
    if (!IsUncompressedPoint(*bits, kSm2Coordinate)) return Q_E_MALFORMED;
    key->sm2.coordinateLength = kSm2Coordinate;
    // The + 2 skips the unused-bits octet and the 0x04 that IsUncompressedPoint has just checked;
    // X and Y are copied together.
    memcpy(key->sm2.xy, bits->content.get() + 2, 2 * kSm2Coordinate);
    return Q_OK;
  }
  if (algorithm == kAlgRsa) return DecodeRsaKey(*bits, key);
  if (algorithm & kAlgNamedCurve) {
    const uint32_t width = CurveCoordinateLength(algorithm);
    // The slot bound has to be tested before the copies below; a width of 0 is refused by
    // IsUncompressedPoint.
    if (width > kCurveSlot || !IsUncompressedPoint(*bits, width)) return Q_E_MALFORMED;
    key->curve.coordinateLength = width;
    memcpy(key->curve.x, bits->content.get() + 2, width);
    memcpy(key->curve.y, bits->content.get() + 2 + width, width);
    return Q_OK;
  }
  return Q_E_MALFORMED;
}

uint32_t DecodeCertificate(const uint8_t* bytes, uint32_t count, const PublicKeyInfo* issuerKey, uint32_t checkOption,
                           DecodedCertificate* cert) {
  // An issuer key is refused and checkOption is not read: this function decodes the certificate
  // without verifying its signature. cert stays untouched when an argument is refused.
  if (!bytes || count == 0 || !cert || issuerKey) return Q_E_INVALIDARG;
  // wantExtensions is the caller's input inside an output structure, so it is saved across the
  // memset.
  const uint32_t wantExtensions = cert->wantExtensions;
  memset(cert, 0, sizeof *cert);
  cert->wantExtensions = wantExtensions;

  DerNodePtr tree;
  QRETURN_IF(ParseDer(bytes, count, &tree));
  const DerNode* root = tree.get();
  if (root->tag != kTagSequence) return Q_E_MALFORMED;
  const DerNode* tbs = root->Child();
  if (!tbs || tbs->tag != kTagSequence) return Q_E_MALFORMED;
  const DerNode* signatureAlgorithm = tbs->Next();
  if (!signatureAlgorithm || signatureAlgorithm->tag != kTagSequence) return Q_E_MALFORMED;
  uint32_t algorithm = kAlgNone, hash = kHashNone;
  QRETURN_IF(ReadAlgorithmIdentifier(*signatureAlgorithm, &algorithm, &hash));
  const DerNode* signatureValue = signatureAlgorithm->Next();
  if (!signatureValue || signatureValue->tag != kTagBitString) return Q_E_MALFORMED;
  // Decoded to reject a malformed signature value; the octets are not handed to the caller.
  uint8_t signature[kSignatureMax];
  uint32_t signatureLength = 0;
  QRETURN_IF(ReadSignatureValue(*signatureValue, algorithm, signature, &signatureLength));

  const DerNode* version = tbs->Child();
  // The version is required. DER leaves it out for version 1 certificates, so those are refused
  // here.
  if (!version || version->tag != kTagVersion) return Q_E_MALFORMED;

  // Each field starts where the previous one ended; the parser accepted minimal headers only, so
  // the sums of header and content lengths are the positions in the input.
  uint32_t offset = root->headerLength + tbs->headerLength + version->EncodedLength();
  const uint8_t expected[] = {kTagInteger, kTagSequence, kTagSequence, kTagSequence, kTagSequence, kTagSequence};
  // Parallel to expected: a null entry is a field whose tag is checked and whose length is added,
  // but whose place is not reported.
  DerSpan* const spans[] = {&cert->serialNumber, nullptr, &cert->issuer, &cert->validity, &cert->subject, nullptr};
  const DerNode* field = version;
  for (size_t i = 0; i < sizeof expected; ++i) {
    field = field->Next();
    if (!field || field->tag != expected[i]) return Q_E_MALFORMED;
    // Spans point into the caller's input, not into the tree, so they outlive this call but not
    // the input buffer. They include the header, and some may be set even if a later field fails.
    if (spans[i]) *spans[i] = DerSpan{bytes + offset, field->EncodedLength()};
    offset += field->EncodedLength();
  }
  // The loop ends on its sixth field, the key, and offset now stands just behind it.
  const DerNode* publicKeyInfo = field;
  QRETURN_IF(DecodePublicKeyInfo(*publicKeyInfo, &cert->publicKey));

  if (cert->wantExtensions) {
    // Extensions are found only directly after the key; if something else comes first or they are
    // absent, the span stays empty and the result is still Q_OK.
    const DerNode* next = publicKeyInfo->Next();
    if (next && next->tag == kTagExtensions) cert->extensions = DerSpan{bytes + offset, next->EncodedLength()};
  }
  return Q_OK;
}
