// Object identifiers the certificate decoder knows: their dotted text, the algorithm and hash codes
// they stand for, and the coordinate lengths of the named curves.
#pragma once
#include <cstddef>
#include <cstdint>

class DerNode;

// Key and signature algorithm codes.
constexpr uint32_t kAlgNone = 0;
constexpr uint32_t kAlgRsa = 1;
constexpr uint32_t kAlgSm2 = 2;
constexpr uint32_t kAlgEcPublicKey = 3;  // the curve comes from the parameters
constexpr uint32_t kAlgPrivate4 = 4;     // an enterprise key type with no key form of its own
constexpr uint32_t kAlgSm2Encryption = 0x400;
constexpr uint32_t kAlgNamedCurve = 0x100;  // bit of every named-curve code
constexpr uint32_t kAlgSecp192r1 = 0x101;
constexpr uint32_t kAlgSecp224r1 = 0x102;
constexpr uint32_t kAlgSecp256r1 = 0x103;
constexpr uint32_t kAlgSecp384r1 = 0x104;
constexpr uint32_t kAlgSecp521r1 = 0x105;
constexpr uint32_t kAlgSecp192k1 = 0x111;
constexpr uint32_t kAlgSecp224k1 = 0x112;
constexpr uint32_t kAlgSecp256k1 = 0x113;

// Hash codes.
constexpr uint32_t kHashNone = 0;
constexpr uint32_t kHashMd5 = 0x80000001;
constexpr uint32_t kHashSha1 = 0x80000002;
constexpr uint32_t kHashSha256 = 0x80000003;
constexpr uint32_t kHashSha384 = 0x80000004;
constexpr uint32_t kHashSha512 = 0x80000005;
constexpr uint32_t kHashSm3 = 0x80000006;

// The text is built in this many bytes (terminator included); a longer one is cut.
constexpr size_t kOidTextSize = 64;

// The dotted text of an OBJECT IDENTIFIER node (tag 6): the first octet gives "octet/40.octet%40",
// each following base-128 subidentifier adds ".value". Q_E_MALFORMED for another tag, no contents
// or a last subidentifier without its final octet; the text is empty on failure.
[[nodiscard]] uint32_t OidToText(const DerNode& node, char (&text)[kOidTextSize]);

// The algorithm and hash codes of an OBJECT IDENTIFIER node, by exact match of its text against
// the table. Q_E_MALFORMED for an unknown identifier (both outputs 0).
[[nodiscard]] uint32_t OidToAlgorithm(const DerNode& node, uint32_t* algorithm, uint32_t* hash);

struct CurveInfo {
  uint32_t code;
  uint32_t coordinateLength;  // bytes
  uint32_t fieldBits;
};

// The curve of an algorithm code (SM2 or a named curve), or null.
const CurveInfo* FindCurve(uint32_t code);
// Its coordinate length in bytes, 0 when the code is not a curve.
uint32_t CurveCoordinateLength(uint32_t code);
