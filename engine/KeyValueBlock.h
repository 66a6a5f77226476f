// A block of tagged binary records with a capacity fixed at construction. Each record is a 16-bit
// key, a 32-bit data length n and n data bytes, little-endian, packed from the start of the block
// in the order in which they were last set:
//
//   +0 key (2) | +2 n (4) | +6 data (n) | next record ...
#pragma once
#include <cstdint>

#include "text/RefObject.h"

class CKeyValueBlock : public CRefObject {
 public:
  explicit CKeyValueBlock(uint32_t capacity);
  ~CKeyValueBlock() override;
  CKeyValueBlock(const CKeyValueBlock&) = delete;
  CKeyValueBlock& operator=(const CKeyValueBlock&) = delete;

  [[nodiscard]] virtual uint32_t Set(uint16_t key, const void* data, uint32_t length);
  [[nodiscard]] virtual uint32_t SetInt(uint16_t key, int32_t value);
  // The data length, or Q_E_NOTFOUND; Q_E_SMALLBUF when the record is longer than destSize.
  [[nodiscard]] virtual uint32_t Get(uint16_t key, void* destination, uint32_t destSize, uint32_t* outLength) const;
  virtual int32_t GetInt(uint16_t key, int32_t defaultValue) const;
  [[nodiscard]] virtual uint32_t Load(const uint8_t* bytes, uint32_t count);
  [[nodiscard]] virtual uint32_t Save(uint8_t* bytes, uint32_t size, uint32_t* outCount) const;
  [[nodiscard]] virtual uint32_t Merge(const CKeyValueBlock& other);
  virtual int32_t FirstKey(uint16_t* key);
  virtual int32_t NextKey(uint16_t* key);
  virtual int32_t Find(uint16_t key, uint32_t* recordPos, uint32_t* dataLength, uint32_t* dataPos) const;

  uint32_t Capacity() const { return m_capacity; }
  uint32_t Used() const { return m_used; }
  const uint8_t* Data() const { return m_buffer; }

 private:
  uint32_t m_capacity;
  uint8_t* m_buffer;
  uint32_t m_used = 0;
  uint32_t m_cursor = 0;
};
