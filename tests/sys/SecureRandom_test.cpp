// quillon-test: prefixes=64,32
// The system generator behind unpredictable temporary names.
#include "sys/SecureRandom.h"

#include <cstring>

#include <gtest/gtest.h>

TEST(SecureRandom, FillsTheWholeBufferWithFreshBytes) {
  unsigned char a[64], b[64];
  memset(a, 0xCC, sizeof a);
  memset(b, 0xCC, sizeof b);
  ASSERT_TRUE(SecureRandom(a, sizeof a));
  ASSERT_TRUE(SecureRandom(b, sizeof b));
  EXPECT_NE(0, memcmp(a, b, sizeof a));
  // The last 16 bytes were written too (all of them still 0xCC would be 1 in 2^128).
  const unsigned char untouched[16] = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC,
                                       0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
  EXPECT_NE(0, memcmp(a + 48, untouched, 16));
  EXPECT_NE(0, memcmp(b + 48, untouched, 16));
  EXPECT_TRUE(SecureRandom(nullptr, 0));
  EXPECT_FALSE(SecureRandom(nullptr, 4));
}
