// Builds archive bytes field by field, so that tests can also make what no writer would. No
// Windows API (used by the native tests too).
#pragma once
#include <cstdint>
#include <string>

#include "engine/ArchiveIndex.h"

class RawArchive {
 public:
  uint32_t Pos() const { return (uint32_t)m_bytes.size(); }
  RawArchive& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back((char)(v >> (8 * i)));
    return *this;
  }
  RawArchive& Bytes(const std::string& s) {
    m_bytes += s;
    return *this;
  }
  // offset | size | flags | name | n
  RawArchive& Record(uint32_t offset, uint32_t size, uint8_t flags, const std::string& name) {
    U32(offset).U32(size);
    m_bytes.push_back((char)flags);
    return Bytes(name).U32((uint32_t)name.size());
  }
  RawArchive& Index(uint32_t base, uint32_t count) { return U32(base).U32(count); }
  RawArchive& Close() { return Bytes(kArchiveClosingText).U32(kArchiveClosingLength); }
  const std::string& Data() const { return m_bytes; }

 private:
  std::string m_bytes;
};
