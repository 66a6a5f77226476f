// quillon-test: native
// The key-value block: record layout, replacement, capacity limits and the unused operations.
#include "engine/KeyValueBlock.h"

#include <gtest/gtest.h>

#include <cstring>

#include "text/Result.h"

// Checks a block of fixed capacity that stores records one after another, through its results and
// its raw bytes. A record costs 6 bytes of key and length plus its data, so an integer takes 10.
// Setting a key replaces its record, null data removes it, and a Set or Load that is refused
// leaves the earlier contents in place. Saved bytes can be loaded into another block and merged
// over a third one's records.
TEST(KeyValueBlock, SettingAKeyTwiceKeepsOneRecordWithTheLastValue) {
  CKeyValueBlock b(2048);
  EXPECT_EQ(Q_OK, b.SetInt(20, 111));
  EXPECT_EQ(Q_OK, b.SetInt(20, 222));
  EXPECT_EQ(10u, b.Used());
  EXPECT_EQ(222, b.GetInt(20, -1));
  // Layout: key 20 (2 bytes LE), length 4 (4 bytes LE), the value (4 bytes LE).
  const uint8_t expected[10] = {20, 0, 4, 0, 0, 0, 222, 0, 0, 0};
  EXPECT_EQ(0, memcmp(expected, b.Data(), 10));
}

TEST(KeyValueBlock, GetReportsAbsentKeysAndRefusesShortDestinations) {
  CKeyValueBlock b(64);
  char out[8] = {};
  uint32_t len = 0;
  EXPECT_EQ(Q_E_NOTFOUND, b.Get(7, out, sizeof out, &len));
  ASSERT_EQ(Q_OK, b.Set(7, "abcdef", 6));
  EXPECT_EQ(6u, b.Get(7, out, sizeof out, &len));
  EXPECT_EQ(6u, len);
  EXPECT_EQ(0, memcmp(out, "abcdef", 6));
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(Q_E_SMALLBUF, b.Get(7, small, sizeof small, &len));
  EXPECT_EQ('x', small[0]);
  EXPECT_EQ(-5, b.GetInt(7, -5));  // not 4 bytes long: the default
  EXPECT_EQ(-5, b.GetInt(8, -5));
}

TEST(KeyValueBlock, RemovesWithNullDataAndMovesLaterRecordsDown) {
  CKeyValueBlock b(64);
  ASSERT_EQ(Q_OK, b.SetInt(1, 1));
  ASSERT_EQ(Q_OK, b.SetInt(2, 2));
  ASSERT_EQ(Q_OK, b.SetInt(3, 3));
  EXPECT_EQ(Q_OK, b.Set(2, nullptr, 0));
  EXPECT_EQ(20u, b.Used());
  EXPECT_EQ(Q_E_NOTFOUND, b.Set(2, nullptr, 0));
  uint32_t pos = 9, len = 9, data = 9;
  EXPECT_EQ(1, b.Find(3, &pos, &len, &data));
  // Three records of 10 bytes put key 3 at 20; with key 2 gone it sits at 10, and its data 6 bytes
  // of header later at 16.
  EXPECT_EQ(10u, pos);
  EXPECT_EQ(4u, len);
  EXPECT_EQ(16u, data);
  EXPECT_EQ(0, b.Find(2, &pos, &len, &data));
  EXPECT_EQ(0u, pos + len + data);
  EXPECT_EQ(3, b.GetInt(3, 0));
}

TEST(KeyValueBlock, AFullBlockRefusesAndKeepsWhatItHad) {
  CKeyValueBlock b(16);
  ASSERT_EQ(Q_OK, b.SetInt(1, 5));           // 10 bytes
  EXPECT_EQ(Q_E_NOMEM, b.Set(2, "abc", 3));  // needs 9, 6 left
  // 17 + 6 = 23 bytes exceed the block even without the old record, which has to survive the
  // refusal.
  EXPECT_EQ(Q_E_NOMEM, b.Set(1, "0123456789abcdefg", 17));
  EXPECT_EQ(5, b.GetInt(1, 0));
  EXPECT_EQ(10u, b.Used());
  // A replacement that fits once the old record is gone is taken.
  EXPECT_EQ(Q_OK, b.Set(1, "0123456789", 10));
  EXPECT_EQ(16u, b.Used());
}

TEST(KeyValueBlock, SaveLoadMergeAndKeyIteration) {
  CKeyValueBlock a(64);
  ASSERT_EQ(Q_OK, a.SetInt(4, 40));
  ASSERT_EQ(Q_OK, a.Set(5, "xy", 2));
  uint8_t bytes[64];
  uint32_t count = 0;
  EXPECT_EQ(Q_E_SMALLBUF, a.Save(bytes, 5, &count));
  // 10 bytes for the integer and 6 + 2 for xy: the needed size is reported although the buffer was
  // too short.
  EXPECT_EQ(18u, count);
  ASSERT_EQ(Q_OK, a.Save(bytes, sizeof bytes, &count));

  CKeyValueBlock b(64);
  ASSERT_EQ(Q_OK, b.Load(bytes, count));
  EXPECT_EQ(40, b.GetInt(4, 0));
  EXPECT_EQ(Q_E_MALFORMED, b.Load(bytes, count - 1));  // a cut record
  EXPECT_EQ(40, b.GetInt(4, 0));                       // unchanged

  CKeyValueBlock c(64);
  ASSERT_EQ(Q_OK, c.SetInt(4, 1));
  ASSERT_EQ(Q_OK, c.SetInt(9, 9));
  ASSERT_EQ(Q_OK, c.Merge(b));
  EXPECT_EQ(40, c.GetInt(4, 0));  // merged records win
  uint16_t key = 0;
  int keys = 0, sum = 0;
  for (int32_t more = c.FirstKey(&key); more; more = c.NextKey(&key)) {
    ++keys;
    sum += key;
  }
  EXPECT_EQ(3, keys);
  EXPECT_EQ(9 + 4 + 5, sum);
}
