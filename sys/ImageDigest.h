// The digest an installer carries of its own file, and the rules that keep it valid when the
// installer is signed later. No Windows API: the packer, the program and the tests share it.
//
// The packer stores a digest record as the program's resource 256/171:
//
//   0          8             16                                   48
//   | "QDIGEST1" | length L u64 | SHA-256 of the file's first L bytes |
//
// The digest covers the file's bytes [0, L) with three fields read as zero: the record's digest
// itself, the PE header's CheckSum and the security directory entry (the place of the certificate
// table). Signing changes only those fields and appends the certificate table: after up to 7 zero
// bytes of padding (the table starts 8-byte aligned) the table runs to the end of the file, as
// the security directory entry says. Those appended bytes are not part of the digest, and need
// not be: the table is not part of the loaded image, and nothing the program reads, runs or
// installs comes from it (the package is read from the loaded image, whose bytes the digest
// covers). Its only content is the signature over the digested bytes, which the system checks on
// its own: a table changed after the build can only make that signature invalid or name another
// signer of the same program, never change what is installed. It cannot hide other bytes either:
// the tail rule above leaves no room beside it (CheckImageTail). A copy of the program carries
// the table of the file that was started, byte for byte, so a signed installer installs a signed
// Uninstall.exe.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sys/Sha256.h"

constexpr uint16_t kDigestResourceType = 256;
constexpr uint16_t kDigestResourceName = 171;
constexpr uint32_t kDigestRecordSize = 48;
constexpr uint32_t kDigestRecordDigestAt = 16;  // the digest field inside the record
constexpr char kDigestRecordMagic[8] = {'Q', 'D', 'I', 'G', 'E', 'S', 'T', '1'};

struct ImageDigestRecord {
  uint64_t length = 0;
  uint8_t digest[kSha256Size] = {};
};

// The record's bytes: false when they are not a record (size or magic).
[[nodiscard]] bool ParseDigestRecord(const uint8_t* bytes, size_t size, ImageDigestRecord* record);
// The record's bytes for a length and digest.
void FormatDigestRecord(const ImageDigestRecord& record, uint8_t (&bytes)[kDigestRecordSize]);

// The fields of a PE file's headers that signing changes, and where they lie in the file.
struct ImageSignatureFields {
  uint32_t checksumAt = 0;       // 4 bytes
  uint32_t securityEntryAt = 0;  // 8 bytes: the certificate table's file offset and size
  uint32_t certificateAt = 0;    // 0 when the file has no certificate table
  uint32_t certificateSize = 0;
};

// Reads the fields from the first bytes of a PE file (or of its loaded image: the headers are
// mapped as they are in the file). 0 or Q_E_MALFORMED.
[[nodiscard]] uint32_t ReadImageSignatureFields(const uint8_t* headers, size_t size, ImageSignatureFields* fields);

// Whether a file of fileSize bytes is the digested L bytes followed by nothing, or by padding and
// the certificate table the fields name. 0 or Q_E_MALFORMED.
[[nodiscard]] uint32_t CheckImageTail(uint64_t length, uint64_t fileSize, const ImageSignatureFields& fields);

// The digest of a file fed in order from position 0: the bytes at and after L are not hashed,
// the padding before the certificate table must be zero.
class CImageDigest {
 public:
  // recordAt: the file position of the digest record.
  CImageDigest(uint64_t length, const ImageSignatureFields& fields, uint64_t recordAt);
  void Update(const void* data, size_t size);
  // True when the digest equals expected, every byte up to L was given and the padding was zero.
  bool Matches(const uint8_t (&expected)[kSha256Size]);
  void Finish(uint8_t (&digest)[kSha256Size]);
  uint64_t Position() const { return m_position; }

 private:
  void HashPiece(const uint8_t* data, uint64_t at, uint64_t size);

  CSha256 m_hash;
  uint64_t m_length;
  uint64_t m_paddingEnd;
  uint64_t m_zeroAt[3];
  uint32_t m_zeroSize[3];
  uint64_t m_position = 0;
  bool m_paddingClean = true;
};
