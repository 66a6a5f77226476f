// quillon-portable
// The installer's digest of its own file: the record, the PE fields that signing changes, and the
// hash that reads those fields as zero.
#include "sys/ImageDigest.h"

#include <cstring>

#include "text/Result.h"

namespace {

uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
// Unlike the other data directories, this one holds a file offset, not an RVA.
constexpr uint32_t kSecurityDirectory = 4;

}  // namespace

bool ParseDigestRecord(const uint8_t* bytes, size_t size, ImageDigestRecord* record) {
  if (!bytes || !record || size != kDigestRecordSize) return false;
  if (memcmp(bytes, kDigestRecordMagic, sizeof kDigestRecordMagic) != 0) return false;
  uint64_t length = 0;
  // Goes from byte 15 down to byte 8, most significant first: stored bytes 00 10 followed by six
  // zeros give 0x1000.
  for (int i = 7; i >= 0; --i) length = length << 8 | bytes[8 + i];
  record->length = length;
  memcpy(record->digest, bytes + kDigestRecordDigestAt, kSha256Size);
  return true;
}

void FormatDigestRecord(const ImageDigestRecord& record, uint8_t (&bytes)[kDigestRecordSize]) {
  memcpy(bytes, kDigestRecordMagic, sizeof kDigestRecordMagic);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = (uint8_t)(record.length >> (8 * i));
  memcpy(bytes + kDigestRecordDigestAt, record.digest, kSha256Size);
}

uint32_t ReadImageSignatureFields(const uint8_t* headers, size_t size, ImageSignatureFields* fields) {
  if (!headers || !fields) return Q_E_INVALIDARG;
  *fields = ImageSignatureFields();
  // 0x40 bytes guarantee that the four-byte header offset at 0x3C can be read.
  if (size < 0x40 || headers[0] != 'M' || headers[1] != 'Z') return Q_E_MALFORMED;
  const uint32_t pe = Le32(headers + 0x3C);
  // Signature (4), file header (20), then the optional header.
  if (pe > size || size - pe < 24) return Q_E_MALFORMED;
  if (memcmp(headers + pe, "PE\0\0", 4) != 0) return Q_E_MALFORMED;
  const uint32_t optionalSize = Le16(headers + pe + 20);
  const uint32_t optional = pe + 24;
  // The earlier check left at least 24 bytes after pe, so the subtraction cannot wrap. Two bytes
  // are the minimum for reading the magic.
  if (optionalSize > size - optional || optionalSize < 2) return Q_E_MALFORMED;
  const uint16_t magic = Le16(headers + optional);
  uint32_t countAt = 0, directories = 0;
  if (magic == kPe32Magic) {
    countAt = 92;
    directories = 96;
  } else if (magic == kPe32PlusMagic) {
    countAt = 108;
    directories = 112;
  } else {
    return Q_E_MALFORMED;
  }
  // For PE32 this is 96 + 5 * 8 = 136, with the entry at 128 to 135; for PE32+ it is 152. The
  // directory count must also exceed 4, or the entry does not exist.
  const uint32_t entryEnd = directories + (kSecurityDirectory + 1) * 8;
  if (optionalSize < entryEnd || Le32(headers + optional + countAt) <= kSecurityDirectory) return Q_E_MALFORMED;
  // CheckSum is at offset 64 in both formats. The fields are filled only after the last check, so
  // a malformed file leaves them zero.
  fields->checksumAt = optional + 64;
  fields->securityEntryAt = optional + directories + kSecurityDirectory * 8;
  fields->certificateAt = Le32(headers + fields->securityEntryAt);
  fields->certificateSize = Le32(headers + fields->securityEntryAt + 4);
  return Q_OK;
}

uint32_t CheckImageTail(uint64_t length, uint64_t fileSize, const ImageSignatureFields& fields) {
  if (fields.certificateAt == 0 && fields.certificateSize == 0) return fileSize == length ? Q_OK : Q_E_MALFORMED;
  const uint64_t at = fields.certificateAt;
  // The table must start at the first multiple of 8 at or after length: for 1001 only 1008 passes,
  // for 1000 only 1000.
  if (at < length || at - length > 7 || at % 8 != 0) return Q_E_MALFORMED;
  // Testing fileSize < at first keeps the subtraction from wrapping. The table must end exactly
  // where the file ends.
  if (fields.certificateSize == 0 || fileSize < at || fileSize - at != fields.certificateSize) return Q_E_MALFORMED;
  return Q_OK;
}

CImageDigest::CImageDigest(uint64_t length, const ImageSignatureFields& fields, uint64_t recordAt) : m_length(length) {
  m_paddingEnd = fields.certificateAt > length ? fields.certificateAt : length;
  m_zeroAt[0] = fields.checksumAt;
  m_zeroSize[0] = 4;
  m_zeroAt[1] = fields.securityEntryAt;
  m_zeroSize[1] = 8;
  m_zeroAt[2] = recordAt + kDigestRecordDigestAt;
  m_zeroSize[2] = kSha256Size;
}

void CImageDigest::HashPiece(const uint8_t* data, uint64_t at, uint64_t size) {
  // Split the piece at the zeroed fields; the fields do not overlap each other in a valid file,
  // and where they would, every byte of either still reads as zero.
  static const uint8_t zeros[kSha256Size] = {};
  uint64_t done = 0;
  while (done < size) {
    // Fields are matched by file position, so one split across two pieces is masked in both. With
    // a field at 216 to 219, a piece starting at 200 gives 16 plain bytes, 4 zeros, then plain
    // bytes again.
    const uint64_t position = at + done;
    uint64_t next = at + size;  // the end of the current run of plain bytes
    bool zero = false;
    uint64_t zeroEnd = 0;
    for (int i = 0; i < 3; ++i) {
      const uint64_t begin = m_zeroAt[i], end = m_zeroAt[i] + m_zeroSize[i];
      if (position >= begin && position < end) {
        zero = true;
        if (end > zeroEnd) zeroEnd = end;
      } else if (begin > position && begin < next) {
        next = begin;
      }
    }
    if (zero) {
      const uint64_t end = zeroEnd < at + size ? zeroEnd : at + size;
      // The run ends with a field that contains position, so it is never longer than the 32 bytes
      // of zeros.
      m_hash.Update(zeros, (size_t)(end - position));
      done = end - at;
    } else {
      m_hash.Update(data + done, (size_t)(next - position));
      done = next - at;
    }
  }
}

void CImageDigest::Update(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint64_t hashed = 0;
  if (m_position < m_length) {
    // With length 1000, position 900 and size 300, 100 bytes are hashed; the rest is only checked
    // as padding, up to m_paddingEnd.
    hashed = m_length - m_position < size ? m_length - m_position : size;
    HashPiece(bytes, m_position, hashed);
  }
  // Padding between L and the certificate table.
  for (uint64_t i = hashed; i < size && m_position + i < m_paddingEnd; ++i)
    if (bytes[i] != 0) m_paddingClean = false;
  m_position += size;
}

void CImageDigest::Finish(uint8_t (&digest)[kSha256Size]) { m_hash.Finish(digest); }

bool CImageDigest::Matches(const uint8_t (&expected)[kSha256Size]) {
  uint8_t digest[kSha256Size];
  Finish(digest);
  // The position test rejects a file that ended before length. Finish alone reports neither that
  // nor nonzero padding.
  return m_position >= m_length && m_paddingClean && memcmp(digest, expected, kSha256Size) == 0;
}
