// quillon-test: prefixes=64,32
// Registry access against Wine's registry: access masks, key creation, the two views, string
// counting, value and key-tree deletion. Scratch keys below HKCU\Software\QuillonTest and
// HKLM\SOFTWARE\QuillonTest are removed before and after each test.
#include "sys/Registry.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <string>

#include "tests/support/RegistryFixtures.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"

namespace {

// Given to the Raw helpers, so that each check names its view outright and does not lean on the
// view flag under test.
constexpr REGSAM kRaw64 = KEY_WOW64_64KEY;
constexpr REGSAM kRaw32 = KEY_WOW64_32KEY;

using qtest::RawKeyExists;
using qtest::RawRead;
using qtest::RawValue;
using qtest::RawWrite;
using qtest::Utf16Bytes;

// A unique scratch key in HKCU and one in HKLM (both views), removed before and after.
class RegistryTest : public ::testing::Test {
 protected:
  // Builds a location in HKLM; a test that needs HKCU replaces root afterwards. The location holds
  // bare pointers: keyPath stays valid as long as the fixture, while value has to be kept alive by
  // the caller, as the literals here are.
  RegistryLocation Lm(const std::wstring& path, const wchar_t* value, int view64 = 0) {
    m_paths.push_back(path);  // a deque keeps the earlier texts in place
    RegistryLocation l;
    l.root = HKEY_LOCAL_MACHINE;
    l.keyPath = m_paths.back().c_str();
    l.valueName = value;
    l.view64 = view64;
    return l;
  }

  // Has to stay declared before cu and lm: members are initialised in order of declaration, and
  // both copy from keys.
  qtest::ScratchKeys keys{L"reg"};
  const std::wstring cu = keys.cu, lm = keys.lm;

 private:
  // Owns the texts behind the keyPath pointers. A vector could move its strings when it grows and
  // leave earlier locations with dangling pointers.
  std::deque<std::wstring> m_paths;
};

TEST_F(RegistryTest, AccessMaskAddsTheViewBitOnlyOnA64BitSystem) {
  const bool is64 = qtest::Is64BitPrefix();
  // The base masks are KEY_ALL_ACCESS, 0xF003F, for writing and KEY_READ, 0x20019, for reading. A
  // 64-bit system adds 0x100 for the 64-bit view or 0x200 for the 32-bit one, so writing to the
  // 64-bit view gives 0xF013F.
  const struct {
    int forWrite, view64;
    REGSAM on64, on32;
  } rows[] = {
      {1, 1, 0xF013F, 0xF003F},
      {1, 0, 0xF023F, 0xF003F},
      {0, 1, 0x20119, 0x20019},
      {0, 0, 0x20219, 0x20019},
  };
  for (const auto& r : rows)
    EXPECT_RESULT(is64 ? r.on64 : r.on32, RegistryAccessMask(r.forWrite, r.view64)) << r.forWrite << r.view64;
}

TEST_F(RegistryTest, WriteCreatesEveryMissingKeyAlongThePath) {
  const std::wstring path = lm + L"\\A\\B\\C";
  // The scratch key itself must be missing too, so that the write has to build the chain from
  // there and not just its last part.
  ASSERT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, lm, kRaw32));
  // Four different bytes make the order visible: 0x01020304 is stored little-endian as 04 03 02
  // 01.
  const DWORD value = 0x01020304;
  ASSERT_RESULT(0, RegistryWriteValue(HKEY_LOCAL_MACHINE, path.c_str(), L"v", REG_DWORD, &value, 4, 0));
  EXPECT_TRUE(RawKeyExists(HKEY_LOCAL_MACHINE, lm + L"\\A", kRaw32));
  EXPECT_TRUE(RawKeyExists(HKEY_LOCAL_MACHINE, lm + L"\\A\\B", kRaw32));
  const RawValue v = RawRead(HKEY_LOCAL_MACHINE, path, L"v", kRaw32);
  ASSERT_EQ(0, v.result);
  EXPECT_EQ((DWORD)REG_DWORD, v.type);
  EXPECT_EQ(std::string("\x04\x03\x02\x01", 4), v.bytes);

  // Writing again into existing keys, and into the default value (null or empty name).
  ASSERT_RESULT(0, RegistryWriteValue(HKEY_LOCAL_MACHINE, path.c_str(), nullptr, REG_SZ, L"d", 4, 0));
  // Written with a null name and read with an empty one: both mean the key's default value. The 4
  // bytes are one character and its terminator.
  EXPECT_EQ(Utf16Bytes(L"d"), RawRead(HKEY_LOCAL_MACHINE, path, L"", kRaw32).bytes);
}

TEST_F(RegistryTest, AFailedCreateStopsTheWalkWithItsError) {
  // Below a volatile key only volatile keys can be created; the walk creates ordinary ones.
  HKEY vol = nullptr;
  ASSERT_EQ(0, RegCreateKeyExW(HKEY_LOCAL_MACHINE, (lm + L"\\Vol").c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                               KEY_ALL_ACCESS | kRaw32, nullptr, &vol, nullptr));
  // Closing the handle does not remove a volatile key, so the walk still meets it as an existing
  // parent.
  RegCloseKey(vol);
  const std::wstring path = lm + L"\\Vol\\A\\B";
  EXPECT_RESULT(ERROR_CHILD_MUST_BE_VOLATILE,
                RegistryWriteValue(HKEY_LOCAL_MACHINE, path.c_str(), L"v", REG_SZ, L"x", 4, 0));
  EXPECT_TRUE(RawKeyExists(HKEY_LOCAL_MACHINE, lm + L"\\Vol", kRaw32));
  // Nothing appears below the volatile key: the walk ends at the first level that fails and does
  // not go on to B.
  EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, lm + L"\\Vol\\A", kRaw32));
}

TEST_F(RegistryTest, AKeyPathOf260UnitsOrMoreIsRefusedBeforeAnythingIsCreated) {
  // The loop adds a backslash and at most 100 letters per round, because one key name may not
  // exceed 255 characters. From 30 units it goes to 131, then 232, then adds 1 + (258 - 232) = 27
  // and lands on exactly 259.
  std::wstring path = lm + L"\\Long";
  while (path.size() < 259) path += L"\\" + std::wstring(std::min<size_t>(100, 258 - path.size()), L'k');
  ASSERT_EQ(259u, path.size());
  // 259 units and the terminator fill 260, so this is the longest path that is accepted.
  EXPECT_RESULT(0, RegistryWriteValue(HKEY_LOCAL_MACHINE, path.c_str(), L"v", REG_SZ, L"x", 4, 0));
  EXPECT_EQ(0, RawRead(HKEY_LOCAL_MACHINE, path, L"v", kRaw32).result);

  // The 7 is the length of "\Other\", which brings the total to exactly 260, the first length
  // refused.
  const std::wstring tooLong = lm + L"\\Other\\" + std::wstring(260 - lm.size() - 7, L'k');
  ASSERT_EQ(260u, tooLong.size());
  EXPECT_RESULT(Q_E_SMALLBUF, RegistryWriteValue(HKEY_LOCAL_MACHINE, tooLong.c_str(), L"v", REG_SZ, L"x", 4, 0));
  // Far over the limit, but made of parts that are valid key names by themselves, so the total
  // length must be the reason for the refusal.
  const std::wstring muchLonger = lm + L"\\Other\\" + std::wstring(200, L'k') + L"\\" + std::wstring(200, L'k');
  EXPECT_RESULT(Q_E_SMALLBUF, RegistryWriteValue(HKEY_LOCAL_MACHINE, muchLonger.c_str(), L"v", REG_SZ, L"x", 4, 0));
  // Even the short first key, Other, must be missing: the length is checked before the walk
  // starts. Looking in both views also catches a key made on the wrong side.
  EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, lm + L"\\Other", kRaw32));
  EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, lm + L"\\Other", kRaw64));
}

TEST_F(RegistryTest, APathBeginningWithABackslashIsAGeneralFailure) {
  const std::wstring path = L"\\" + lm + L"\\X";
  // A leading backslash makes the first part of the path empty, and an empty path has no part at
  // all. Both give Q_E_GENERAL, while a null path counts as an invalid argument.
  EXPECT_RESULT(Q_E_GENERAL, RegistryWriteValue(HKEY_LOCAL_MACHINE, path.c_str(), L"v", REG_SZ, L"x", 4, 0));
  EXPECT_RESULT(Q_E_GENERAL, RegistryWriteValue(HKEY_LOCAL_MACHINE, L"", L"v", REG_SZ, L"x", 4, 0));
  EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, lm, kRaw32));
  EXPECT_RESULT(Q_E_INVALIDARG, RegistryWriteValue(HKEY_LOCAL_MACHINE, nullptr, L"v", REG_SZ, L"x", 4, 0));
}

TEST_F(RegistryTest, EachViewSeesOnlyItsOwnValuesOnA64BitSystem) {
  RegistryLocation in32 = Lm(lm + L"\\V", L"only32", 0);
  RegistryLocation in64 = Lm(lm + L"\\V", L"only64", 1);
  ASSERT_RESULT(0, RegistryWriteString(&in32, L"thirty-two"));
  ASSERT_RESULT(0, RegistryWriteString(&in64, L"sixty-four"));

  wchar_t text[64];
  DWORD count = 64;
  RegistryLocation read = in32;
  EXPECT_RESULT(0, RegistryReadString(&read, text, &count));
  EXPECT_EQ(std::wstring(L"thirty-two"), text);
  read = in64;
  // count goes in as the capacity in characters and comes back as a length, so it has to be set
  // again before every read.
  count = 64;
  EXPECT_RESULT(0, RegistryReadString(&read, text, &count));
  EXPECT_EQ(std::wstring(L"sixty-four"), text);

  // The other view: two separate keys on a 64-bit system, one registry on a 32-bit one.
  RegistryLocation cross32 = in32;
  cross32.view64 = 1;
  RegistryLocation cross64 = in64;
  cross64.view64 = 0;
  count = 64;
  const uint32_t r32 = RegistryReadString(&cross32, text, &count);
  count = 64;
  const uint32_t r64 = RegistryReadString(&cross64, text, &count);
  if (qtest::Is64BitPrefix()) {
    EXPECT_RESULT(ERROR_FILE_NOT_FOUND, r32);
    EXPECT_RESULT(ERROR_FILE_NOT_FOUND, r64);
    // The raw reads check the place of each value without the module's own reader; a writer and a
    // reader that both picked the same wrong view would otherwise agree with each other.
    EXPECT_EQ(0, RawRead(HKEY_LOCAL_MACHINE, lm + L"\\V", L"only32", kRaw32).result);
    EXPECT_EQ(0, RawRead(HKEY_LOCAL_MACHINE, lm + L"\\V", L"only64", kRaw64).result);
    EXPECT_NE(0, RawRead(HKEY_LOCAL_MACHINE, lm + L"\\V", L"only64", kRaw32).result);
  } else {
    EXPECT_RESULT(0, r32);
    EXPECT_RESULT(0, r64);
  }
}

TEST_F(RegistryTest, WritersStoreTheDocumentedTypesAndBytes) {
  RegistryLocation s = Lm(lm, L"s");
  RegistryLocation d = Lm(lm, L"d");
  RegistryLocation b = Lm(lm, L"b");
  RegistryLocation e = Lm(lm, L"e");
  ASSERT_RESULT(0, RegistryWriteString(&s, L"abc"));
  ASSERT_RESULT(0, RegistryWriteDword(&d, 0xA1B2C3D4));
  // Zeros at both ends show whether the data is treated as a counted block and not as text; 0xFF
  // and 0x80 cover bytes with the high bit set.
  const uint8_t bytes[] = {0, 1, 0xFF, 0x80, 0};
  ASSERT_RESULT(0, RegistryWriteBinary(&b, bytes, sizeof bytes));
  // A null pointer is accepted with size 0 and stores a value that exists but has no data.
  ASSERT_RESULT(0, RegistryWriteBinary(&e, nullptr, 0));

  const RawValue vs = RawRead(HKEY_LOCAL_MACHINE, lm, L"s", kRaw32);
  EXPECT_EQ((DWORD)REG_SZ, vs.type);
  // Three characters and the terminator at two bytes each make 8: the writer works out the size
  // itself and includes the NUL.
  EXPECT_EQ(8u, vs.bytes.size());
  EXPECT_EQ(Utf16Bytes(L"abc"), vs.bytes);
  const RawValue vd = RawRead(HKEY_LOCAL_MACHINE, lm, L"d", kRaw32);
  EXPECT_EQ((DWORD)REG_DWORD, vd.type);
  EXPECT_EQ(std::string("\xD4\xC3\xB2\xA1", 4), vd.bytes);
  const RawValue vb = RawRead(HKEY_LOCAL_MACHINE, lm, L"b", kRaw32);
  EXPECT_EQ((DWORD)REG_BINARY, vb.type);
  // The length is passed because a string built from the pointer alone would stop at the first
  // byte, a zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes), vb.bytes);
  const RawValue ve = RawRead(HKEY_LOCAL_MACHINE, lm, L"e", kRaw32);
  EXPECT_EQ(0, ve.result);
  EXPECT_EQ((DWORD)REG_BINARY, ve.type);
  EXPECT_EQ(0u, ve.bytes.size());

  // The generic reader returns the stored type and bytes.
  DWORD type = 0;
  uint8_t data[16];
  DWORD size = sizeof data;
  ASSERT_RESULT(0, RegistryReadValue(HKEY_LOCAL_MACHINE, lm.c_str(), L"d", &type, data, &size, 0));
  EXPECT_EQ((DWORD)REG_DWORD, type);
  EXPECT_EQ(4u, size);
  EXPECT_EQ(0xD4, data[0]);
  // Two bytes cannot hold the five of b, and the system's code is passed on unchanged. The call
  // may change size, so it is set anew before the missing value is read.
  size = 2;
  EXPECT_RESULT(ERROR_MORE_DATA, RegistryReadValue(HKEY_LOCAL_MACHINE, lm.c_str(), L"b", &type, data, &size, 0));
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND,
                RegistryReadValue(HKEY_LOCAL_MACHINE, (lm + L"\\none").c_str(), L"d", &type, data, &size, 0));
  size = sizeof data;
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND,
                RegistryReadValue(HKEY_LOCAL_MACHINE, lm.c_str(), L"none", &type, data, &size, 0));
}

TEST_F(RegistryTest, NullLocationsAndTextsAreInvalidArguments) {
  wchar_t text[4];
  DWORD count = 4;
  EXPECT_RESULT(Q_E_INVALIDARG, RegistryWriteString(nullptr, L"x"));
  EXPECT_RESULT(Q_E_INVALIDARG, RegistryWriteDword(nullptr, 1));
  EXPECT_RESULT(Q_E_INVALIDARG, RegistryWriteBinary(nullptr, nullptr, 0));
  EXPECT_RESULT(Q_E_INVALIDARG, RegistryReadString(nullptr, text, &count));
  EXPECT_RESULT(Q_E_INVALIDARG, RegistryDeleteValue(nullptr));
  EXPECT_RESULT(Q_E_INVALIDARG, RegistryDeleteKeyTree(nullptr));
  // This location is valid, so the null text or the null count alone has to cause the refusal.
  RegistryLocation l = Lm(lm, L"v");
  EXPECT_RESULT(Q_E_INVALIDARG, RegistryWriteString(&l, nullptr));
  EXPECT_RESULT(Q_E_INVALIDARG, RegistryReadString(&l, text, nullptr));
  // The arguments are checked before a key is created: the write with a null text must not leave
  // the scratch key behind.
  EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, lm, kRaw32));
}

TEST_F(RegistryTest, ReadStringCountsATerminatorAndReportsTooSmallBuffers) {
  RegistryLocation ten = Lm(lm, L"ten");
  ASSERT_RESULT(0, RegistryWriteString(&ten, L"0123456789"));  // 22 bytes with the NUL

  // With a null buffer the call is a size query and succeeds although the capacity is 0.
  DWORD count = 0;
  EXPECT_RESULT(0, RegistryReadString(&ten, nullptr, &count));
  // 22 bytes are 11 characters, and one more is added in case the stored text has no terminator:
  // 22 / 2 + 1 = 12.
  EXPECT_EQ(12u, count);

  // Eleven units would hold the ten digits and their NUL, yet the call insists on the 12 it
  // reports, so this is the largest buffer still refused.
  wchar_t small[11];
  wmemset(small, L'#', 11);
  count = 11;
  EXPECT_RESULT(Q_E_SMALLBUF, RegistryReadString(&ten, small, &count));
  EXPECT_EQ(12u, count);
  EXPECT_EQ(L'#', small[0]) << "a too-small buffer stays untouched";

  // One unit larger than the capacity passed in, so that a write past the end would hit the marker
  // in exact[12].
  wchar_t exact[13];
  wmemset(exact, L'#', 13);
  count = 12;
  EXPECT_RESULT(0, RegistryReadString(&ten, exact, &count));
  EXPECT_EQ(12u, count);
  EXPECT_EQ(std::wstring(L"0123456789"), exact);
  // Index 10 holds the text's own NUL. Index 11 would still be '#' if just the 11 stored
  // characters had been copied.
  EXPECT_EQ(L'\0', exact[11]) << "the whole buffer is cleared";
  EXPECT_EQ(L'#', exact[12]) << "nothing is written past the capacity";

  // Stored without a terminator: the count still leaves room for one. (Wine's query adds a NUL
  // to such a string and reports it in the size; Windows reports the stored bytes.)
  const std::wstring raw = L"abcd";
  // RegistryWriteString stores a terminator, so the raw helper writes this value: 8 bytes for four
  // characters and nothing after them.
  ASSERT_EQ(0, RawWrite(HKEY_LOCAL_MACHINE, lm, L"bare", REG_SZ, raw.c_str(), 8, kRaw32));
  // Asked for and not fixed, as the size depends on the system: 8 bytes lead to a count of 5, 10
  // bytes to 6, and six units are enough for both.
  const DWORD reported = (DWORD)RawRead(HKEY_LOCAL_MACHINE, lm, L"bare", kRaw32).bytes.size();
  RegistryLocation bare = Lm(lm, L"bare");
  wchar_t six[6];
  wmemset(six, L'#', 6);
  count = 6;
  EXPECT_RESULT(0, RegistryReadString(&bare, six, &count));
  EXPECT_EQ(reported / 2 + 1, count);
  EXPECT_EQ(std::wstring(L"abcd"), six);

  // An empty value counts 0; a missing one is the system's not-found.
  ASSERT_EQ(0, RawWrite(HKEY_LOCAL_MACHINE, lm, L"empty", REG_SZ, L"", 0, kRaw32));
  RegistryLocation empty = Lm(lm, L"empty");
  wchar_t one[1] = {L'#'};
  count = 1;
  EXPECT_RESULT(0, RegistryReadString(&empty, one, &count));
  // The extra unit is not added for a value of 0 bytes, so the count is 0 and not 1, though the
  // buffer still gets its terminator.
  EXPECT_EQ(0u, count);
  EXPECT_EQ(L'\0', one[0]);
  RegistryLocation missing = Lm(lm, L"missing");
  count = 6;
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND, RegistryReadString(&missing, six, &count));
  // count went in as 6; the failed read sets it to 0, so the old capacity cannot pass for a
  // length.
  EXPECT_EQ(0u, count);
}

TEST_F(RegistryTest, ReadStringRefusesValuesLongerThanItsScratchArea) {
  const std::wstring fits(4095, L'f');  // 8192 bytes with the NUL
  const std::wstring tooLong(4096, L'l');
  RegistryLocation a = Lm(lm, L"fits");
  RegistryLocation b = Lm(lm, L"long");
  ASSERT_RESULT(0, RegistryWriteString(&a, fits.c_str()));
  ASSERT_RESULT(0, RegistryWriteString(&b, tooLong.c_str()));
  DWORD count = 0;
  EXPECT_RESULT(0, RegistryReadString(&a, nullptr, &count));
  // 8192 / 2 + 1 = 4097. One letter more makes 8194 bytes, which no longer fits.
  EXPECT_EQ(4097u, count);
  // The size query fails as well, although it passes no buffer that could be too small.
  EXPECT_RESULT(ERROR_MORE_DATA, RegistryReadString(&b, nullptr, &count));
}

TEST_F(RegistryTest, DeleteValueNeedsANameAndReportsMissingValuesAndKeys) {
  RegistryLocation v = Lm(lm, L"v");
  ASSERT_RESULT(0, RegistryWriteDword(&v, 1));
  // Writing takes an empty or null name for the default value, but deleting refuses both, so this
  // call cannot remove a default value.
  RegistryLocation unnamed = Lm(lm, L"");
  EXPECT_RESULT(Q_E_INVALIDARG, RegistryDeleteValue(&unnamed));
  unnamed.valueName = nullptr;
  EXPECT_RESULT(Q_E_INVALIDARG, RegistryDeleteValue(&unnamed));

  EXPECT_RESULT(0, RegistryDeleteValue(&v));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RawRead(HKEY_LOCAL_MACHINE, lm, L"v", kRaw32).result);
  // Deleting the last value leaves its key in place, even though the key is now empty.
  EXPECT_TRUE(RawKeyExists(HKEY_LOCAL_MACHINE, lm, kRaw32));
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND, RegistryDeleteValue(&v));
  RegistryLocation noKey = Lm(lm + L"\\none", L"v");
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND, RegistryDeleteValue(&noKey));
}

TEST_F(RegistryTest, DeleteKeyRemovesOneLeafKeyInTheChosenView) {
  RegistryLocation leaf = Lm(lm + L"\\Leaf", L"v", 0);
  ASSERT_RESULT(0, RegistryWriteDword(&leaf, 1));
  leaf.view64 = 1;
  // On a 64-bit system this makes a second key; with a single view it overwrites the 1 in the same
  // key.
  ASSERT_RESULT(0, RegistryWriteDword(&leaf, 2));

  EXPECT_RESULT(0, RegistryDeleteKey(HKEY_LOCAL_MACHINE, (lm + L"\\Leaf").c_str(), 0));
  EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, lm + L"\\Leaf", kRaw32));
  // The twin in the 64-bit view survives the first deletion. On a 32-bit system there was just one
  // key, which is why the second deletion then reports not found.
  EXPECT_EQ(qtest::Is64BitPrefix(), RawKeyExists(HKEY_LOCAL_MACHINE, lm + L"\\Leaf", kRaw64));
  const uint32_t second = RegistryDeleteKey(HKEY_LOCAL_MACHINE, (lm + L"\\Leaf").c_str(), 1);
  EXPECT_RESULT(qtest::Is64BitPrefix() ? 0 : ERROR_FILE_NOT_FOUND, second);
  EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, lm + L"\\Leaf", kRaw64));

  EXPECT_RESULT(ERROR_FILE_NOT_FOUND, RegistryDeleteKey(HKEY_LOCAL_MACHINE, (lm + L"\\Leaf").c_str(), 0));
  // A key with subkeys is not removed by the one-key deletion.
  RegistryLocation deep = Lm(lm + L"\\P\\Q", L"v");
  ASSERT_RESULT(0, RegistryWriteDword(&deep, 1));
  // Any error will do here; what counts is that P and Q are both still there afterwards.
  EXPECT_NE(0u, RegistryDeleteKey(HKEY_LOCAL_MACHINE, (lm + L"\\P").c_str(), 0));
  EXPECT_TRUE(RawKeyExists(HKEY_LOCAL_MACHINE, lm + L"\\P\\Q", kRaw32));
}

TEST_F(RegistryTest, DeleteKeyTreeRemovesNestedSubkeysInBothRootsAndViews) {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    const std::wstring base = (root == HKEY_LOCAL_MACHINE ? lm : cu) + L"\\Tree";
    for (int view64 : {0, 1}) {
      // Siblings and different depths matter because deleting a subkey shifts the index of those
      // after it. A walk that skipped one could not remove the parent.
      for (const wchar_t* sub : {L"\\One\\OneA", L"\\One\\OneB\\Deep", L"\\Two\\TwoA", L"\\Two\\TwoB"}) {
        const std::wstring p = base + sub;
        ASSERT_RESULT(0, RegistryWriteValue(root, p.c_str(), L"v", REG_SZ, L"x", 4, view64));
      }
      // No value has this name. The deletion goes by root, path and view, so the name must make no
      // difference.
      RegistryLocation top = Lm(base, L"ignored", view64);
      top.root = root;
      EXPECT_RESULT(0, RegistryDeleteKeyTree(&top));
      EXPECT_FALSE(RawKeyExists(root, base, view64 ? kRaw64 : kRaw32));
      // Not found on the second call shows that the top key went too, not just what was below it.
      EXPECT_RESULT(ERROR_FILE_NOT_FOUND, RegistryDeleteKeyTree(&top));
    }
  }
  // A trailing backslash names the same key.
  RegistryLocation t = Lm(lm + L"\\T\\U", L"v");
  ASSERT_RESULT(0, RegistryWriteDword(&t, 1));
  RegistryLocation withSlash = Lm(lm + L"\\T\\", nullptr);
  EXPECT_RESULT(0, RegistryDeleteKeyTree(&withSlash));
  EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, lm + L"\\T", kRaw32));

  // An empty path would mean the root itself, so the refusal keeps a whole root from being
  // cleared.
  RegistryLocation emptyPath = Lm(L"", nullptr);
  EXPECT_RESULT(Q_E_INVALIDARG, RegistryDeleteKeyTree(&emptyPath));
}

TEST_F(RegistryTest, DeleteKeyTreeOnA64BitSystemLeavesTheOtherView) {
  // With a single view both writes would land in one key, and the check that the 32-bit side
  // survives could not hold.
  if (!qtest::Is64BitPrefix()) GTEST_SKIP() << "a single view";
  RegistryLocation in32 = Lm(lm + L"\\W\\X", L"v", 0);
  RegistryLocation in64 = Lm(lm + L"\\W\\X", L"v", 1);
  ASSERT_RESULT(0, RegistryWriteDword(&in32, 32));
  ASSERT_RESULT(0, RegistryWriteDword(&in64, 64));
  RegistryLocation tree64 = Lm(lm + L"\\W", nullptr, 1);
  EXPECT_RESULT(0, RegistryDeleteKeyTree(&tree64));
  EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, lm + L"\\W", kRaw64));
  EXPECT_TRUE(RawKeyExists(HKEY_LOCAL_MACHINE, lm + L"\\W\\X", kRaw32));
}

// One rule for the links on the way of every call. Below HKCU: into the user's own hive (also
// through a chain of such links), yes; into HKLM, another user's hive or anything else, no, also
// as the second link of a chain. Below HKLM: the system's own links are followed. The HKLM target
// is unchanged after every refused call, and the refusal names the link.
TEST_F(RegistryTest, EveryCallFollowsALinkOnlyWhereTheRuleAllows) {
  const std::wstring hive = qtest::UserHiveNtPath();
  ASSERT_FALSE(hive.empty());
  const std::wstring own = cu + L"\\OwnTarget";
  const std::wstring machine = lm + L"\\MachineTarget";
  ASSERT_EQ(0, RawWrite(HKEY_CURRENT_USER, own, L"v", REG_SZ, L"o", 4, 0));
  ASSERT_EQ(0, RawWrite(HKEY_LOCAL_MACHINE, machine + L"\\Deep", L"v", REG_SZ, L"m", 4, kRaw64));
  ASSERT_EQ(0, RawWrite(HKEY_LOCAL_MACHINE, machine, L"v", REG_SZ, L"m", 4, kRaw64));
  const std::wstring machineNt = L"\\REGISTRY\\MACHINE\\" + machine;
  qtest::ScopedLink toOwn(HKEY_CURRENT_USER, cu + L"\\ToOwn", hive + L"\\" + own);
  qtest::ScopedLink toMachine(HKEY_CURRENT_USER, cu + L"\\ToMachine", machineNt);
  qtest::ScopedLink toOther(HKEY_CURRENT_USER, cu + L"\\ToOther", L"\\REGISTRY\\USER\\S-1-5-21-7-7-7-1001\\Software");
  qtest::ScopedLink toPrefix(HKEY_CURRENT_USER, cu + L"\\ToPrefix", hive + L"X\\" + own);  // not the user's SID
  // A chain: a link in the user's hive to a second one there, which leads into HKLM.
  qtest::ScopedLink second(HKEY_CURRENT_USER, own + L"\\OnToMachine", machineNt);
  qtest::ScopedLink chain(HKEY_CURRENT_USER, cu + L"\\Chain", hive + L"\\" + own + L"\\OnToMachine");
  qtest::ScopedLink ownChain(HKEY_CURRENT_USER, cu + L"\\OwnChain", hive + L"\\" + cu + L"\\ToOwn");
  qtest::ScopedLink systems(HKEY_LOCAL_MACHINE, lm + L"\\SystemLink", machineNt, kRaw64);
  for (const qtest::ScopedLink* l : {&toOwn, &toMachine, &toOther, &toPrefix, &second, &chain, &ownChain, &systems})
    ASSERT_EQ(0, l->Result());

  enum Op { kWrite, kRead, kDeleteValue, kDeleteTree };
  const struct {
    Op op;
    HKEY root;
    std::wstring path;
    uint32_t result;
    const wchar_t* refused;  // the link the refusal names, or null
  } rows[] = {
      {kWrite, HKEY_CURRENT_USER, cu + L"\\ToOwn\\New", 0, nullptr},
      {kRead, HKEY_CURRENT_USER, cu + L"\\ToOwn", 0, nullptr},
      {kRead, HKEY_CURRENT_USER, cu + L"\\OwnChain", 0, nullptr},
      {kDeleteTree, HKEY_CURRENT_USER, cu + L"\\ToOwn\\New", 0, nullptr},
      {kWrite, HKEY_CURRENT_USER, cu + L"\\ToMachine", ERROR_ACCESS_DENIED, L"\\ToMachine"},
      {kWrite, HKEY_CURRENT_USER, cu + L"\\ToMachine\\New", ERROR_ACCESS_DENIED, L"\\ToMachine"},
      {kRead, HKEY_CURRENT_USER, cu + L"\\ToMachine", ERROR_ACCESS_DENIED, L"\\ToMachine"},
      {kDeleteValue, HKEY_CURRENT_USER, cu + L"\\ToMachine", ERROR_ACCESS_DENIED, L"\\ToMachine"},
      {kDeleteTree, HKEY_CURRENT_USER, cu + L"\\ToMachine\\Deep", ERROR_ACCESS_DENIED, L"\\ToMachine"},
      {kWrite, HKEY_CURRENT_USER, cu + L"\\ToOther", ERROR_ACCESS_DENIED, L"\\ToOther"},
      {kWrite, HKEY_CURRENT_USER, cu + L"\\ToPrefix", ERROR_ACCESS_DENIED, L"\\ToPrefix"},
      {kWrite, HKEY_CURRENT_USER, cu + L"\\Chain", ERROR_ACCESS_DENIED, L"\\OwnTarget\\OnToMachine"},
      {kDeleteValue, HKEY_CURRENT_USER, cu + L"\\Chain", ERROR_ACCESS_DENIED, L"\\OwnTarget\\OnToMachine"},
      {kWrite, HKEY_LOCAL_MACHINE, lm + L"\\SystemLink\\Added", 0, nullptr},
      {kRead, HKEY_LOCAL_MACHINE, lm + L"\\SystemLink", 0, nullptr},
      {kDeleteTree, HKEY_LOCAL_MACHINE, lm + L"\\SystemLink\\Added", 0, nullptr},
  };
  for (const auto& r : rows) {
    const std::string what = qtest::Utf8(r.path) + " op " + std::to_string(r.op);
    RegistryLocation l;
    l.root = r.root;
    l.keyPath = r.path.c_str();
    l.valueName = L"v";
    l.view64 = r.root == HKEY_LOCAL_MACHINE ? 1 : 0;
    RegistryRefusal refusal;
    uint32_t result = 0;
    switch (r.op) {
      case kWrite: result = RegistryWriteString(&l, L"planted", &refusal); break;
      case kRead: {
        wchar_t text[16];
        DWORD count = 16;
        result = RegistryReadString(&l, text, &count, &refusal);
        break;
      }
      case kDeleteValue: result = RegistryDeleteValue(&l, &refusal); break;
      case kDeleteTree: result = RegistryDeleteKeyTree(&l, &refusal); break;
    }
    EXPECT_RESULT(r.result, result) << what;
    if (r.refused) {
      EXPECT_NE(std::wstring::npos, refusal.link.find(r.refused)) << what << ": " << qtest::Utf8(refusal.link);
      EXPECT_FALSE(refusal.target.empty()) << what;
    } else {
      EXPECT_TRUE(refusal.link.empty()) << what << ": " << qtest::Utf8(refusal.link);
    }
    EXPECT_EQ(std::string("m\0\0\0", 4), RawRead(HKEY_LOCAL_MACHINE, machine, L"v", kRaw64).bytes) << what;
    EXPECT_TRUE(RawKeyExists(HKEY_LOCAL_MACHINE, machine + L"\\Deep", kRaw64)) << what;
    EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, machine + L"\\New", kRaw64)) << what;
  }
  // What the allowed calls did, seen without the links.
  EXPECT_EQ(std::string("o\0\0\0", 4), RawRead(HKEY_CURRENT_USER, own, L"v", 0).bytes);
  EXPECT_FALSE(RawKeyExists(HKEY_CURRENT_USER, own + L"\\New", 0));
  EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, machine + L"\\Added", kRaw64));
  EXPECT_TRUE(qtest::LinkExists(HKEY_CURRENT_USER, cu + L"\\ToOwn"));
}

// A write creates the missing keys one by one and never through a link that appears at a missing
// key's name: the key it creates is a new one, and one that is a link is decided by the rule.
TEST_F(RegistryTest, AWriteThatCreatesKeysStillDecidesALinkAtTheLastKey) {
  const std::wstring machine = lm + L"\\MachineTarget";
  ASSERT_EQ(0, RawWrite(HKEY_LOCAL_MACHINE, machine, L"v", REG_SZ, L"m", 4, kRaw64));
  qtest::ScopedLink link(HKEY_CURRENT_USER, cu + L"\\A\\B", L"\\REGISTRY\\MACHINE\\" + machine);
  ASSERT_EQ(0, link.Result());
  RegistryLocation l;
  l.root = HKEY_CURRENT_USER;
  const std::wstring path = cu + L"\\A\\B\\C\\D";
  l.keyPath = path.c_str();
  l.valueName = L"w";
  EXPECT_RESULT(ERROR_ACCESS_DENIED, RegistryWriteDword(&l, 1));
  EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, machine + L"\\C", kRaw64));
  const std::wstring fresh = cu + L"\\A\\Fresh\\C\\D";
  l.keyPath = fresh.c_str();
  EXPECT_RESULT(0, RegistryWriteDword(&l, 1));
  EXPECT_EQ(0, RawRead(HKEY_CURRENT_USER, fresh, L"w", 0).result);
}

}  // namespace
