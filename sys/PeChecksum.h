// The checksum field of a PE file's optional header, computed over the file as the system's
// image-help library does: the file taken as 16-bit little-endian words (an odd last byte padded
// with a zero), the checksum field itself read as zero, added with the carries folded back into
// 16 bits, and the file's length added at the end. No Windows API; the bytes are fed in order,
// in pieces of any size.
#pragma once
#include <cstddef>
#include <cstdint>

class CPeChecksum {
 public:
  // checksumAt: the file position of the 4-byte checksum field.
  explicit CPeChecksum(uint64_t checksumAt) : m_checksumAt(checksumAt) {}
  void Update(const void* data, size_t size);
  // The checksum of the bytes given so far, which are the whole file.
  uint32_t Finish() const;

 private:
  uint64_t m_checksumAt;
  uint64_t m_position = 0;
  uint32_t m_sum = 0;
  uint8_t m_low = 0;  // the first byte of a word whose second byte has not come yet
};
