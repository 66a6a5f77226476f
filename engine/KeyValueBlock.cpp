// quillon-portable
// The key-value block: tagged records packed from the start of a fixed-size buffer.
#include "engine/KeyValueBlock.h"

#include <cstring>
#include <new>

#include "text/Result.h"

namespace {

constexpr uint32_t kHeader = 6;

// Built from single bytes, since records are packed without alignment and the byte order must not
// depend on the processor.
uint16_t ReadKey(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
// Takes the start of the record, not of the length field.
uint32_t ReadLen(const uint8_t* p) {
  return (uint32_t)p[2] | ((uint32_t)p[3] << 8) | ((uint32_t)p[4] << 16) | ((uint32_t)p[5] << 24);
}
// Key 0x0102 with length 5 is written as 02 01 05 00 00 00.
void WriteHeader(uint8_t* p, uint16_t key, uint32_t len) {
  p[0] = (uint8_t)key;
  p[1] = (uint8_t)(key >> 8);
  p[2] = (uint8_t)len;
  p[3] = (uint8_t)(len >> 8);
  p[4] = (uint8_t)(len >> 16);
  p[5] = (uint8_t)(len >> 24);
}

}  // namespace

CKeyValueBlock::CKeyValueBlock(uint32_t capacity)
    : m_capacity(capacity), m_buffer(new (std::nothrow) uint8_t[capacity ? capacity : 1]()) {
  // With no capacity, a later Set of data fails with Q_E_NOMEM before it touches the null buffer.
  if (!m_buffer) m_capacity = 0;
}

CKeyValueBlock::~CKeyValueBlock() { delete[] m_buffer; }

// Walks the records from the start, and the first one with the key wins. The outputs are optional
// and are zero when nothing is found.
int32_t CKeyValueBlock::Find(uint16_t key, uint32_t* recordPos, uint32_t* dataLength, uint32_t* dataPos) const {
  if (recordPos) *recordPos = 0;
  if (dataLength) *dataLength = 0;
  if (dataPos) *dataPos = 0;
  uint32_t pos = 0;
  while (m_used - pos >= kHeader) {
    const uint32_t len = ReadLen(m_buffer + pos);
    // Compared by subtraction, because adding a huge len to pos could wrap around. It also keeps
    // pos within m_used, so the loop's own subtraction cannot underflow.
    if (len > m_used - pos - kHeader) break;  // a damaged block ends the walk
    if (ReadKey(m_buffer + pos) == key) {
      if (recordPos) *recordPos = pos;
      if (dataLength) *dataLength = len;
      if (dataPos) *dataPos = pos + kHeader;
      return 1;
    }
    pos += kHeader + len;
  }
  return 0;
}

// Null data deletes the record; non-null data with length 0 stores an empty one. A replaced record
// moves to the end. The data must not lie in this block, as closing the gap shifts bytes before
// the copy.
uint32_t CKeyValueBlock::Set(uint16_t key, const void* data, uint32_t length) {
  const uint32_t newLength = data ? length : 0;
  uint32_t pos = 0, oldLen = 0, dataPos = 0;
  const bool exists = Find(key, &pos, &oldLen, &dataPos) != 0;
  if (exists) {
    // The replacement must fit once the old record is gone; otherwise nothing changes.
    if (m_capacity - m_used + oldLen < newLength) return Q_E_NOMEM;
    const uint32_t end = pos + kHeader + oldLen;
    memmove(m_buffer + pos, m_buffer + end, m_used - end);
    m_used -= kHeader + oldLen;
    // Keeps the bytes past m_used zero, so no removed data lingers there.
    memset(m_buffer + m_used, 0, m_capacity - m_used);
  }
  if (!data) return exists ? Q_OK : Q_E_NOTFOUND;
  if (m_capacity - m_used < kHeader || m_capacity - m_used - kHeader < length) return Q_E_NOMEM;
  WriteHeader(m_buffer + m_used, key, length);
  if (length) memcpy(m_buffer + m_used + kHeader, data, length);
  m_used += kHeader + length;
  return Q_OK;
}

uint32_t CKeyValueBlock::SetInt(uint16_t key, int32_t value) {
  uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
  return Set(key, b, 4);
}

// Success returns the length itself, so an empty record gives 0. On failure outLength is not
// written.
uint32_t CKeyValueBlock::Get(uint16_t key, void* destination, uint32_t destSize, uint32_t* outLength) const {
  uint32_t pos = 0, len = 0, dataPos = 0;
  if (!Find(key, &pos, &len, &dataPos)) return Q_E_NOTFOUND;
  if (len > destSize || (len && !destination)) return Q_E_SMALLBUF;
  if (len) memcpy(destination, m_buffer + dataPos, len);
  if (outLength) *outLength = len;
  return len;
}

// A record whose length is not 4, the size SetInt writes, counts as absent.
int32_t CKeyValueBlock::GetInt(uint16_t key, int32_t defaultValue) const {
  uint32_t pos = 0, len = 0, dataPos = 0;
  if (!Find(key, &pos, &len, &dataPos) || len != 4) return defaultValue;
  const uint8_t* p = m_buffer + dataPos;
  return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

// Checks everything before writing, so a refused input leaves the block as it was. Ten bytes with
// a length field of 4 pass (6 + 4); a length of 5 is malformed.
uint32_t CKeyValueBlock::Load(const uint8_t* bytes, uint32_t count) {
  if (!bytes && count) return Q_E_INVALIDARG;
  if (count > m_capacity) return Q_E_NOMEM;
  // The records must tile the bytes exactly.
  uint32_t pos = 0;
  while (pos < count) {
    if (count - pos < kHeader) return Q_E_MALFORMED;
    const uint32_t len = ReadLen(bytes + pos);
    if (len > count - pos - kHeader) return Q_E_MALFORMED;
    pos += kHeader + len;
  }
  memset(m_buffer, 0, m_capacity);
  if (count) memcpy(m_buffer, bytes, count);
  m_used = count;
  m_cursor = 0;
  return Q_OK;
}

uint32_t CKeyValueBlock::Save(uint8_t* bytes, uint32_t size, uint32_t* outCount) const {
  // Set before the checks, so a call with null bytes can ask for the size needed.
  if (outCount) *outCount = m_used;
  if (!bytes) return m_used ? Q_E_SMALLBUF : Q_OK;
  if (size < m_used) return Q_E_SMALLBUF;
  memcpy(bytes, m_buffer, m_used);
  return Q_OK;
}

uint32_t CKeyValueBlock::Merge(const CKeyValueBlock& other) {
  // Set moves records in the buffer being walked, so a block is not merged with itself.
  if (&other == this) return Q_OK;
  uint32_t pos = 0;
  while (other.m_used - pos >= kHeader) {
    const uint32_t len = ReadLen(other.m_buffer + pos);
    if (len > other.m_used - pos - kHeader) return Q_E_MALFORMED;
    // Records of the same key are replaced. A failure ends the merge, and those already set stay.
    QRETURN_IF(Set(ReadKey(other.m_buffer + pos), other.m_buffer + pos + kHeader, len));
    pos += kHeader + len;
  }
  return Q_OK;
}

int32_t CKeyValueBlock::FirstKey(uint16_t* key) {
  m_cursor = 0;
  return NextKey(key);
}

// The cursor holds the position of the next record. Do not call Set during a walk: it can move
// records without adjusting the cursor.
int32_t CKeyValueBlock::NextKey(uint16_t* key) {
  if (m_used - m_cursor < kHeader) return 0;
  const uint32_t len = ReadLen(m_buffer + m_cursor);
  if (len > m_used - m_cursor - kHeader) return 0;
  if (key) *key = ReadKey(m_buffer + m_cursor);
  m_cursor += kHeader + len;
  return 1;
}
