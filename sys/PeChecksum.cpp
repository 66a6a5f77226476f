// quillon-portable
// The PE checksum over a file fed in pieces.
#include "sys/PeChecksum.h"

void CPeChecksum::Update(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t i = 0;
  while (i < size) {
    // Whole words away from the checksum field go the quick way.
    if ((m_position & 1) == 0 && (m_position + 1 < m_checksumAt || m_position >= m_checksumAt + 4)) {
      size_t words = (size - i) / 2;
      if (m_position < m_checksumAt) {
        const uint64_t before = (m_checksumAt - m_position) / 2;
        if (before < words) words = (size_t)before;
      }
      if (words > 0) {
        uint32_t sum = m_sum;
        for (size_t w = 0; w < words; ++w, i += 2) {
          sum += (uint32_t)p[i] | ((uint32_t)p[i + 1] << 8);
          sum = (sum & 0xFFFF) + (sum >> 16);
        }
        m_sum = sum;
        m_position += words * 2;
        continue;
      }
    }
    const uint8_t byte = m_position - m_checksumAt < 4 ? 0 : p[i];
    if ((m_position & 1) == 0) {
      m_low = byte;
    } else {
      m_sum += (uint32_t)m_low | ((uint32_t)byte << 8);
      m_sum = (m_sum & 0xFFFF) + (m_sum >> 16);
    }
    ++i;
    ++m_position;
  }
}

uint32_t CPeChecksum::Finish() const {
  uint32_t sum = m_sum;
  if (m_position & 1) {
    sum += m_low;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return sum + (uint32_t)m_position;
}
