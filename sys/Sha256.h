// SHA-256 (FIPS 180-4), incremental, without any system library, so that the packer and the
// program compute the same digest on every platform. On an x86 processor with the SHA extensions
// (and SSSE3, SSE4.1) the blocks are compressed with those instructions, chosen at first use;
// elsewhere by the portable code.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kSha256Size = 32;

class CSha256 {
 public:
  CSha256() { Reset(); }
  void Reset();
  void Update(const void* data, size_t size);
  // Writes the digest of everything given since the last Reset; the object is reset afterwards.
  void Finish(uint8_t (&digest)[kSha256Size]);

 private:
  uint32_t m_state[8];
  uint64_t m_length;  // bytes given so far
  uint8_t m_buffer[64];
  size_t m_used;  // bytes waiting in m_buffer
};

// Whether this processor runs the SHA-extension block code (the choice made at first use).
bool Sha256HasShaExtensions();
// Makes every CSha256 use the portable block code (true) or the processor's best one (false), and
// returns the previous setting. For the tests, which check both against the same known answers.
bool Sha256UsePortableForTest(bool portable);
