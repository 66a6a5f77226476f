// quillon-portable
// Object identifier text, the identifier-to-algorithm table and the curve table.
#include "cert/OidTable.h"

#include <cstdio>
#include <cstring>

#include "cert/DerParser.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

struct OidRow {
  const char* text;
  uint32_t algorithm;
  uint32_t hash;
};

// Compared in this order.
const OidRow kOids[] = {
    {"1.2.840.113549.1.1.1", kAlgRsa, kHashNone},             // rsaEncryption
    {"1.3.14.3.2.26", kAlgNone, kHashSha1},                   // SHA-1
    {"1.2.156.10197.1.301", kAlgSm2, kHashNone},              // SM2
    {"1.2.156.10197.1.301.1", kAlgSm2, kHashNone},            // SM2 signature
    {"1.2.156.10197.1.401", kAlgNone, kHashSm3},              // SM3
    {"1.2.840.113549.1.1.5", kAlgRsa, kHashSha1},             // sha1WithRSAEncryption
    {"1.3.14.3.2.29", kAlgRsa, kHashSha1},                    // sha1WithRSASignature (OIW)
    {"1.2.840.113549.1.1.4", kAlgRsa, kHashMd5},              // md5WithRSAEncryption
    {"1.2.840.113549.1.1.11", kAlgRsa, kHashSha256},          // sha256WithRSAEncryption
    {"1.2.840.113549.1.1.12", kAlgRsa, kHashSha384},          // sha384WithRSAEncryption
    {"1.2.840.113549.1.1.13", kAlgRsa, kHashSha512},          // sha512WithRSAEncryption
    {"1.2.156.10197.1.501", kAlgSm2, kHashSm3},               // SM2 with SM3
    {"1.2.156.10197.1.504", kAlgRsa, kHashSm3},               // RSA with SM3
    {"1.3.6.1.4.1.4929.1.7", kAlgPrivate4, kHashNone},        //
    {"1.2.156.10197.1.301.3", kAlgSm2Encryption, kHashNone},  // SM2 encryption
    {"1.2.840.113549.2.5", kAlgRsa, kHashMd5},                // MD5
    {"2.16.840.1.101.3.4.2.1", kAlgNone, kHashSha256},        // SHA-256
    {"2.16.840.1.101.3.4.2.2", kAlgNone, kHashSha384},        // SHA-384
    {"2.16.840.1.101.3.4.2.3", kAlgNone, kHashSha512},        // SHA-512
    {"1.2.840.10045.2.1", kAlgEcPublicKey, kHashNone},        // ecPublicKey
    {"1.3.132.0.31", kAlgSecp192k1, kHashNone},               // secp192k1
    {"1.2.840.10045.3.1.1", kAlgSecp192r1, kHashNone},        // prime192v1
    {"1.3.132.0.32", kAlgSecp224k1, kHashNone},               // secp224k1
    {"1.3.132.0.33", kAlgSecp224r1, kHashNone},               // secp224r1
    {"1.3.132.0.10", kAlgSecp256k1, kHashNone},               // secp256k1
    {"1.2.840.10045.3.1.7", kAlgSecp256r1, kHashNone},        // prime256v1
    {"1.3.132.0.34", kAlgSecp384r1, kHashNone},               // secp384r1
    {"1.3.132.0.35", kAlgSecp521r1, kHashNone},               // secp521r1
    {"1.2.840.10045.4.1", kAlgEcPublicKey, kHashSha1},        // ecdsa-with-SHA1
    {"1.2.840.10045.4.3.2", kAlgEcPublicKey, kHashSha256},    // ecdsa-with-SHA256
    {"1.2.840.10045.4.3.3", kAlgEcPublicKey, kHashSha384},    // ecdsa-with-SHA384
    {"1.2.840.10045.4.3.4", kAlgEcPublicKey, kHashSha512},    // ecdsa-with-SHA512
};

const CurveInfo kCurves[] = {
    {kAlgSm2, 32, 256},       {kAlgSecp192r1, 24, 192}, {kAlgSecp224r1, 28, 224},
    {kAlgSecp256r1, 32, 256}, {kAlgSecp384r1, 48, 384}, {kAlgSecp521r1, 66, 521},
    {kAlgSecp192k1, 24, 192}, {kAlgSecp224k1, 29, 225}, {kAlgSecp256k1, 32, 256},
};

// Appends ".value", or "value" for the first arc; what does not fit is cut.
void AppendArc(char (&text)[kOidTextSize], uint32_t value, bool dot) {
  char part[16];
  (void)BoundedFormat(part, sizeof part, dot ? ".%u" : "%u", value);  // a dot and ten digits fit
  BoundedAppend(text, kOidTextSize, part);
}

}  // namespace

uint32_t OidToText(const DerNode& node, char (&text)[kOidTextSize]) {
  text[0] = 0;
  if (node.tag != 6 || node.contentLength == 0 || !node.content) return Q_E_MALFORMED;
  const uint8_t* p = node.content.get();
  const uint32_t n = node.contentLength;
  AppendArc(text, p[0] / 40u, false);
  AppendArc(text, p[0] % 40u, true);
  uint32_t value = 0;
  bool open = false;  // a subidentifier has started but not ended
  for (uint32_t i = 1; i < n; ++i) {
    value = value << 7 | (p[i] & 0x7Fu);  // wraps for values over 32 bits; such a text matches nothing
    open = (p[i] & 0x80) != 0;
    if (!open) {
      AppendArc(text, value, true);
      value = 0;
    }
  }
  if (open) {
    text[0] = 0;
    return Q_E_MALFORMED;
  }
  return Q_OK;
}

uint32_t OidToAlgorithm(const DerNode& node, uint32_t* algorithm, uint32_t* hash) {
  if (!algorithm || !hash) return Q_E_INVALIDARG;
  *algorithm = kAlgNone;
  *hash = kHashNone;
  char text[kOidTextSize];
  QRETURN_IF(OidToText(node, text));
  for (const OidRow& row : kOids) {
    if (strcmp(row.text, text) == 0) {
      *algorithm = row.algorithm;
      *hash = row.hash;
      return Q_OK;
    }
  }
  return Q_E_MALFORMED;
}

const CurveInfo* FindCurve(uint32_t code) {
  for (const CurveInfo& c : kCurves) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

uint32_t CurveCoordinateLength(uint32_t code) {
  const CurveInfo* c = FindCurve(code);
  return c ? c->coordinateLength : 0;
}
