// X.509 certificate decoder: the positions of a certificate's main fields and its subject public
// key, classified by key algorithm code (cert/OidTable.h). Stateless; each call builds and frees
// its own tree, so it can run for every certificate of a store in turn.
//
//   Certificate ::= SEQUENCE {                     tag 0x30
//     tbsCertificate SEQUENCE {                    tag 0x30
//       version          [0] EXPLICIT INTEGER      tag 0xA0, required (version 1 encodings fail)
//       serialNumber     INTEGER                   tag 0x02   -> serialNumber
//       signature        AlgorithmIdentifier       tag 0x30   (skipped)
//       issuer           Name                      tag 0x30   -> issuer
//       validity         Validity                  tag 0x30   -> validity
//       subject          Name                      tag 0x30   -> subject
//       subjectPublicKeyInfo                       tag 0x30   -> publicKey
//       extensions       [3] EXPLICIT              tag 0xA3   -> extensions (when wanted and next)
//     }
//     signatureAlgorithm AlgorithmIdentifier       tag 0x30
//     signatureValue     BIT STRING                tag 0x03
//   }
#pragma once
#include <cstdint>

#include "cert/OidTable.h"

class DerNode;

constexpr uint32_t kSignatureMax = 512;  // bytes of a decoded signature value
constexpr uint32_t kRsaSlot = 512;       // bytes of the RSA modulus and exponent slots
constexpr uint32_t kCurveSlot = 256;     // bytes of a named curve's coordinate slots
constexpr uint32_t kSm2Coordinate = 32;  // bytes of an SM2 coordinate

// An element of the caller's input: tag through contents.
struct DerSpan {
  const uint8_t* data;
  uint32_t length;
};

// A decoded subject public key. Only the part of the algorithm's form is filled; a value longer
// than its slot is not copied (the slot stays cleared) while its length is still recorded.
struct PublicKeyInfo {
  uint32_t algorithm;  // kAlgRsa, kAlgSm2 or a named-curve code
  struct {
    uint32_t modulusLength;   // without the INTEGER's leading zero octet
    uint32_t exponentLength;  // likewise
    uint8_t exponent[kRsaSlot];
    uint8_t modulus[kRsaSlot];
  } rsa;
  struct {
    uint32_t coordinateLength;       // 32
    uint8_t xy[2 * kSm2Coordinate];  // X directly followed by Y
  } sm2;
  struct {
    uint32_t coordinateLength;  // from the curve table
    uint8_t x[kCurveSlot];
    uint8_t y[kCurveSlot];
  } curve;
};

// The caller value-initialises the record and sets wantExtensions. Positions point into the input.
struct DecodedCertificate {
  uint32_t wantExtensions;  // input: also locate the extensions
  DerSpan issuer;
  DerSpan subject;
  DerSpan serialNumber;
  DerSpan validity;
  PublicKeyInfo publicKey;
  DerSpan extensions;  // null and 0 when not wanted or not found
};

// An AlgorithmIdentifier SEQUENCE: the codes of its first element. An ecPublicKey or ECDSA code
// (3) becomes the code of a second element that is an object identifier (the named curve), else 0.
// Q_E_MALFORMED for another tag, no first element or an unknown identifier.
[[nodiscard]] uint32_t ReadAlgorithmIdentifier(const DerNode& node, uint32_t* algorithm, uint32_t* hash);

// The signatureValue BIT STRING (after its unused-bits octet) into out, *length bytes:
//  - RSA (1): the octets as they are; more than kSignatureMax fail with Q_E_SMALLBUF.
//  - a code with a curve coordinate length L: a SEQUENCE of two INTEGERs r and s (each at most 257
//    content octets, one leading zero octet dropped, each at most L octets), r and s right-aligned
//    in L bytes each; Q_E_MALFORMED otherwise.
//  - any other code: the same SEQUENCE, r and s right-aligned to the longer of the two; a result
//    over kSignatureMax fails with Q_E_SMALLBUF.
[[nodiscard]] uint32_t ReadSignatureValue(const DerNode& node, uint32_t algorithm, uint8_t (&out)[kSignatureMax],
                                          uint32_t* length);

// A subjectPublicKeyInfo SEQUENCE into *key (cleared first): exactly two elements (more:
// Q_E_SMALLBUF, fewer: Q_E_MALFORMED), an algorithm identifier and a BIT STRING with no unused
// bits. SM2: an uncompressed point of 2 * 32 octets. RSA: a SEQUENCE of a modulus INTEGER of more
// than 128 content octets and a non-empty exponent INTEGER. Named curves: an uncompressed point of
// 2 * L octets. Any other form fails with Q_E_MALFORMED.
[[nodiscard]] uint32_t DecodePublicKeyInfo(const DerNode& node, PublicKeyInfo* key);

// Decodes bytes[0, count) as one DER certificate into *cert. The signature is not verified:
// issuerKey must be null and checkOption is ignored. Q_E_INVALIDARG for missing bytes, a zero
// count, a missing record or an issuer key; otherwise the first failure of the parser or of the
// steps above. On failure the record may be partly filled.
[[nodiscard]] uint32_t DecodeCertificate(const uint8_t* bytes, uint32_t count, const PublicKeyInfo* issuerKey,
                                         uint32_t checkOption, DecodedCertificate* cert);
