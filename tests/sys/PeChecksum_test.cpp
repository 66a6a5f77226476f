// quillon-test: native
// The PE checksum fed in pieces: the same as the plain word-by-word sum over the whole file with
// the field read as zero, whatever the pieces, for odd lengths and a field anywhere.
#include "sys/PeChecksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The checksum as the image-help library states it, one word at a time over the whole file.
uint32_t PlainChecksum(std::vector<uint8_t> file, size_t field) {
  for (size_t i = field; i < field + 4 && i < file.size(); ++i) file[i] = 0;
  const size_t length = file.size();
  if (file.size() % 2) file.push_back(0);
  uint32_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) {
    sum += (uint32_t)file[i] | ((uint32_t)file[i + 1] << 8);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return sum + (uint32_t)length;
}

std::vector<uint8_t> Bytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = (uint8_t)(seed >> 16);
  }
  return bytes;
}

TEST(PeChecksum, EqualsThePlainSumForAnyPieces) {
  struct Case {
    size_t size;
    size_t field;
    size_t piece;
  } cases[] = {
      {4096, 0xD8, 4096},     // a header-sized file in one piece
      {4097, 0xD8, 1000},     // odd length
      {100001, 0x11, 3},      // the field at an odd place, pieces of odd size
      {100000, 0x98, 1},      // byte by byte
      {65536, 65532, 7},      // the field at the very end
      {300000, 0xE8, 65536},  // pieces that split words and the field nowhere near
      {9, 2, 5},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = Bytes(c.size, (uint32_t)c.size);
    CPeChecksum checksum(c.field);
    for (size_t at = 0; at < file.size(); at += c.piece)
      checksum.Update(file.data() + at, std::min(c.piece, file.size() - at));
    EXPECT_EQ(PlainChecksum(file, c.field), checksum.Finish()) << c.size << " " << c.field << " " << c.piece;
  }
}

TEST(PeChecksum, TheFieldsOwnBytesDoNotCount) {
  std::vector<uint8_t> file = Bytes(1000, 7);
  CPeChecksum before(0x40);
  before.Update(file.data(), file.size());
  for (size_t i = 0x40; i < 0x44; ++i) file[i] = 0xFF;
  CPeChecksum after(0x40);
  after.Update(file.data(), file.size());
  EXPECT_EQ(before.Finish(), after.Finish());
  file[0x44] ^= 1;
  CPeChecksum changed(0x40);
  changed.Update(file.data(), file.size());
  EXPECT_NE(before.Finish(), changed.Finish());
}

}  // namespace
