// SHA-256 (FIPS 180-4), incremental, without any system library, so that the packer and the
// program compute the same digest on every platform.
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
  void Block(const uint8_t* block);

  uint32_t m_state[8];
  uint64_t m_length;  // bytes given so far
  uint8_t m_buffer[64];
  size_t m_used;  // bytes waiting in m_buffer
};
