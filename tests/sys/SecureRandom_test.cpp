// quillon-test: prefixes=64,32
// The system generator behind unpredictable temporary names.
#include "sys/SecureRandom.h"

#include <cstring>

#include <gtest/gtest.h>

// Both buffers start with the same 0xCC fill, so a call that reported success without writing
// would leave them equal and fail the comparison.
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
  // Offset 48 is 64 - 16: a fill that stopped after 32 bytes would pass the comparison above but
  // fail here.
  EXPECT_NE(0, memcmp(a + 48, untouched, 16));
  EXPECT_NE(0, memcmp(b + 48, untouched, 16));
  // A null buffer is accepted only with a length of zero.
  EXPECT_TRUE(SecureRandom(nullptr, 0));
  EXPECT_FALSE(SecureRandom(nullptr, 4));
}

TEST(NewUuidText, LowerCaseVersion4UuidDifferentEachTimeAndZerosWhenTooSmall) {
  char a[64], b[64];
  NewUuidText(a, sizeof a);
  NewUuidText(b, sizeof b);
  ASSERT_EQ(36u, strlen(a));
  EXPECT_STRNE(a, b);
  for (int i = 0; i < 36; ++i) {
    // Groups of 8-4-4-4-12 digits put the hyphens at 8, 13, 18 and 23.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ('-', a[i]);
    } else {
      EXPECT_TRUE((a[i] >= '0' && a[i] <= '9') || (a[i] >= 'a' && a[i] <= 'f')) << a;
    }
  }
  EXPECT_EQ('4', a[14]) << a;
  // The variant's top bits are binary 10, which leaves 8 to b for this digit.
  EXPECT_TRUE(a[19] == '8' || a[19] == '9' || a[19] == 'a' || a[19] == 'b') << a;
  // The text needs 37 bytes with its terminator, so 36 is one short; the 'x' fill exposes any byte
  // not zeroed.
  char small[36];
  memset(small, 'x', sizeof small);
  NewUuidText(small, sizeof small);
  for (char c : small) EXPECT_EQ(0, c);
}
