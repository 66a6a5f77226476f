// quillon-test: native
// Bounded copy/append/format, case-insensitive compare, byte copies and whole-file reads.
#include "text/TextUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "text/Result.h"

// Exercises the small helpers for bounded text, case-blind comparison, byte copies and buffers.
// The text functions are given buffers that are just too small, so that the cut, the terminator
// and the return value can be seen together. The buffer functions are paired: what AllocBuffer or
// ReadWholeFile hands out is given back through FreeBuffer, which also clears the pointer.
TEST(BoundedCopy, CutsAtTheBufferAndAlwaysTerminates) {
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_TRUE(BoundedCopy(buf, sizeof buf, "abcdef"));
  EXPECT_STREQ("abc", buf);
  EXPECT_TRUE(BoundedCopy(buf, sizeof buf, ""));
  EXPECT_STREQ("", buf);
  // With size 0 there is no room even for the terminator, so the call fails.
  EXPECT_FALSE(BoundedCopy(buf, 0, "a"));
  EXPECT_FALSE(BoundedCopy(nullptr, 4, "a"));
  EXPECT_FALSE(BoundedCopy(buf, 4, nullptr));
  wchar_t w[3];
  // The size counts characters, not bytes: three hold "xy" and the terminator.
  EXPECT_TRUE(BoundedCopyW(w, 3, L"xyz"));
  EXPECT_EQ(std::wstring(L"xy"), w);
}

TEST(BoundedAppend, AppendsWhatFitsAndRefusesAnUnterminatedDestination) {
  char four[4] = "abc";
  EXPECT_TRUE(BoundedAppend(four, sizeof four, "d"));  // nothing fits, still true
  EXPECT_STREQ("abc", four);
  char five[5] = "abc";
  EXPECT_TRUE(BoundedAppend(five, sizeof five, "def"));
  EXPECT_STREQ("abcd", five);
  char full[3] = {'a', 'b', 'c'};  // no terminator within the size
  EXPECT_FALSE(BoundedAppend(full, sizeof full, "d"));
  EXPECT_EQ(0, memcmp(full, "abc", 3));
  EXPECT_TRUE(BoundedAppend(five, sizeof five, ""));
  EXPECT_FALSE(BoundedAppend(five, 0, "x"));
  // Nothing past the buffer: a guard byte after a small buffer stays untouched.
  char guarded[6] = {'a', 0, 0, 0, 0, 0x55};
  // The size covers the text already there and the terminator, so of "bcdefgh" only three
  // characters fit behind "a" in 5.
  EXPECT_TRUE(BoundedAppend(guarded, 5, "bcdefgh"));
  EXPECT_STREQ("abcd", guarded);
  EXPECT_EQ(0x55, guarded[5]);
}

TEST(BoundedFormat, ReportsWhetherTheWholeOutputFitted) {
  char buf[4];
  // Unlike BoundedCopy, a cut is reported as false here, though the buffer still holds the
  // terminated beginning.
  EXPECT_FALSE(BoundedFormat(buf, sizeof buf, "%s", "abcdef"));
  EXPECT_STREQ("abc", buf);
  EXPECT_TRUE(BoundedFormat(buf, sizeof buf, "%s", "abc"));
  EXPECT_STREQ("abc", buf);
  EXPECT_TRUE(BoundedFormat(buf, sizeof buf, "%d", 7));
  EXPECT_STREQ("7", buf);
  char hex[32];
  EXPECT_TRUE(BoundedFormat(hex, sizeof hex, "%sX_%08X\\", "T", 0x1234u));
  EXPECT_STREQ("TX_00001234\\", hex);
  EXPECT_FALSE(BoundedFormat(buf, 0, "%s", "a"));
  EXPECT_FALSE(BoundedFormat(nullptr, 4, "%s", "a"));
  wchar_t w[5];
  EXPECT_FALSE(BoundedFormatW(w, 5, L"%ls", L"abcdef"));
  EXPECT_EQ(std::wstring(L"abcd"), w);
  // "ab12" and its terminator fill the five characters exactly, which still counts as fitting.
  EXPECT_TRUE(BoundedFormatW(w, 5, L"%ls%d", L"ab", 12));
  EXPECT_EQ(std::wstring(L"ab12"), w);
}

TEST(CompareNoCase, FoldsOnlyAsciiLettersAndTreatsNullAsEmpty) {
  EXPECT_EQ(0, CompareNoCase("UTF-8", "utf-8"));
  EXPECT_EQ(0, CompareNoCase(nullptr, ""));
  EXPECT_LT(CompareNoCase("abc", "abd"), 0);
  EXPECT_GT(CompareNoCase("b", "A"), 0);
  EXPECT_NE(0, CompareNoCase("\xC4", "\xE4"));  // not an ASCII letter: not folded
  EXPECT_EQ(0, CompareNoCaseW(L"GB2312", L"gb2312"));
  EXPECT_NE(0, CompareNoCaseW(L"ab", L"abc"));
}

TEST(LowerCaseW, LowersAtMostCountCharacters) {
  wchar_t t[] = L"ABC DEF";
  LowerCaseW(t, 3);
  EXPECT_EQ(std::wstring(L"abc DEF"), t);
  // The count is larger than the array, so the function has to stop at the terminator.
  LowerCaseW(t, 100);
  EXPECT_EQ(std::wstring(L"abc def"), t);
}

TEST(CopyBytes, ZeroFillsATooSmallDestination) {
  unsigned char dst[4] = {1, 2, 3, 4};
  const unsigned char src[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  // Eight bytes do not fit in four; the destination is cleared so that no part of the source or
  // old content is taken for a result.
  EXPECT_FALSE(CopyBytes(dst, sizeof dst, src, sizeof src));
  for (unsigned char b : dst) EXPECT_EQ(0, b);
  EXPECT_TRUE(CopyBytes(dst, sizeof dst, src, 4));
  EXPECT_EQ(9, dst[3]);
  // Null is accepted only together with a length of 0.
  EXPECT_TRUE(CopyBytes(nullptr, 0, src, 0));
  EXPECT_FALSE(CopyBytes(nullptr, 4, src, 4));
  unsigned char overlap[6] = {1, 2, 3, 4, 5, 6};
  // The ranges overlap by four bytes. A plain copy from front to back would spread the first 1
  // over the rest, and overlap[5] would be 1 instead of 5.
  EXPECT_TRUE(CopyBytes(overlap + 1, 5, overlap, 5));
  EXPECT_EQ(1, overlap[1]);
  EXPECT_EQ(5, overlap[5]);
}

TEST(AllocBuffer, FillsFromTheSourceOrWithZeros) {
  uint8_t* p = nullptr;
  EXPECT_EQ(Q_OK, AllocBuffer(&p, "xyz", 3));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0, memcmp(p, "xyz", 3));
  FreeBuffer(&p);
  EXPECT_EQ(nullptr, p);
  // Without a source the bytes must be zero, not whatever the allocation held.
  EXPECT_EQ(Q_OK, AllocBuffer(&p, nullptr, 5));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(0, p[i]);
  FreeBuffer(&p);
  EXPECT_EQ(Q_E_INVALIDARG, AllocBuffer(nullptr, nullptr, 1));
}

TEST(ReadWholeFile, AddsAZeroByteAndReportsOpenFailures) {
  char path[L_tmpnam + 32];
  snprintf(path, sizeof path, "qtest_rwf_%d.bin", (int)rand());
  FILE* f = fopen(path, "wb");
  ASSERT_NE(nullptr, f);
  fclose(f);
  uint8_t* buf = nullptr;
  // Starting at 99 proves that the 0 for an empty file was written by the call.
  uint32_t len = 99;
  EXPECT_EQ(Q_OK, ReadWholeFile(path, &buf, &len));
  EXPECT_EQ(0u, len);
  // Even an empty file gives a buffer, which holds just the added zero byte, and the caller must
  // free it.
  ASSERT_NE(nullptr, buf);
  EXPECT_EQ(0, buf[0]);
  FreeBuffer(&buf);

  f = fopen(path, "wb");
  fwrite("ab\0c", 1, 4, f);
  fclose(f);
  EXPECT_EQ(Q_OK, ReadWholeFile(path, &buf, &len));
  EXPECT_EQ(4u, len);
  // Five bytes are compared: the four of the file, one of them a zero in the middle, and the added
  // zero behind them.
  EXPECT_EQ(0, memcmp(buf, "ab\0c\0", 5));
  FreeBuffer(&buf);
  remove(path);

  EXPECT_EQ(Q_E_OPENFILE, ReadWholeFile("no-such-dir/no-such-file", &buf, &len));
  EXPECT_EQ(nullptr, buf);
}
