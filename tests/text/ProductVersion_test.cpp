// quillon-test: native
// Four-part version parsing (wide and 8-bit text) and ordering.
#include "text/ProductVersion.h"

#include <gtest/gtest.h>

#include <string>

#include "text/Result.h"

namespace {

// Puts one table of texts through both the wide and the 8-bit version parser, then checks how
// versions compare, built from numbers or from parsed text. Parsing and comparing meet in the last
// test, where the order must come from the numbers and not from the characters.
struct ParseCase {
  const char* text;
  bool ok;
  uint32_t major, minor, build, revision;
};

// A row succeeds with exactly four runs of digits parted by dots or commas, which may be mixed.
// Blanks are dropped first, but a tab is not. Each part is kept modulo 65536, so 65537 becomes 1
// and 131071 becomes 65535; failing rows expect zeros.
const ParseCase kCases[] = {
    {"6.2.5.14", true, 6, 2, 5, 14},
    {"6, 2, 5, 14", true, 6, 2, 5, 14},
    {"1, 0, 0, 7", true, 1, 0, 0, 7},
    {"1,0,0,7", true, 1, 0, 0, 7},
    {"  6 . 2 . 5 . 14  ", true, 6, 2, 5, 14},
    {"1 2.3.4.5", true, 12, 3, 4, 5},  // blanks are removed, not separators
    {"0.0.0.0", true, 0, 0, 0, 0},
    {"65535.65535.65535.65535", true, 65535, 65535, 65535, 65535},
    {"70000.1.2.3", true, 70000 & 0xFFFF, 1, 2, 3},
    {"65536.65537.131071.1", true, 0, 1, 65535, 1},
    {"007.08.0009.10", true, 7, 8, 9, 10},
    {"6.2,5.14", true, 6, 2, 5, 14},
    {"6.2.5", false, 0, 0, 0, 0},
    {"6..2.5.14", false, 0, 0, 0, 0},
    {".6.2.5.14", false, 0, 0, 0, 0},
    {"6.2.5.14.", false, 0, 0, 0, 0},
    {"6.2.5.14.1", false, 0, 0, 0, 0},
    {"6.2.5.14a", false, 0, 0, 0, 0},
    {"v6.2.5.14", false, 0, 0, 0, 0},
    {"6.2.-5.14", false, 0, 0, 0, 0},
    {"6.2.5.1\t4", false, 0, 0, 0, 0},
    {"6,,2.5.14", false, 0, 0, 0, 0},
    {"", false, 0, 0, 0, 0},
    {"   ", false, 0, 0, 0, 0},
    {"...", false, 0, 0, 0, 0},
    {"6", false, 0, 0, 0, 0},
};

std::wstring Widen(const char* s) { return std::wstring(s, s + std::char_traits<char>::length(s)); }

TEST(ParseProductVersion, AcceptsFourDecimalPartsAndRejectsEverythingElse) {
  for (const ParseCase& c : kCases) {
    for (int wide = 0; wide < 2; ++wide) {
      ProductVersion v;
      // Starting at 99 shows whether the parser wrote the parts, since a failing row expects zeros
      // and not the old values.
      v.major = v.minor = v.build = v.revision = 99;  // cleared on failure as well
      const uint32_t r = wide ? ParseProductVersion(Widen(c.text).c_str(), &v) : ParseProductVersionA(c.text, &v);
      EXPECT_EQ(c.ok ? Q_OK : Q_E_MALFORMED, r) << c.text << (wide ? " (wide)" : " (8-bit)");
      EXPECT_EQ(c.major, v.major) << c.text;
      EXPECT_EQ(c.minor, v.minor) << c.text;
      EXPECT_EQ(c.build, v.build) << c.text;
      EXPECT_EQ(c.revision, v.revision) << c.text;
    }
  }
}

// Both long runs exceed 64 bits, so the parser may neither refuse them nor stop at a largest
// value. Unsigned arithmetic that wraps keeps the low 16 bits exact.
TEST(ParseProductVersion, AVeryLongRunKeepsTheLow16BitsOfItsNumber) {
  // 10^23 mod 65536 = 0 (2^16 divides 10^16); 10^23 - 1 mod 65536 = 65535.
  ProductVersion v;
  ASSERT_EQ(Q_OK, ParseProductVersionA("100000000000000000000000.99999999999999999999999.1.2", &v));
  EXPECT_EQ(0u, v.major);
  EXPECT_EQ(65535u, v.minor);
  EXPECT_EQ(1u, v.build);
  EXPECT_EQ(2u, v.revision);
}

TEST(ParseProductVersion, NullTextOrOutput) {
  ProductVersion v;
  v.major = 5;
  // A null text counts as malformed and still clears the output; a null output is a different
  // error, because there is nothing to write to.
  EXPECT_EQ(Q_E_MALFORMED, ParseProductVersion(nullptr, &v));
  EXPECT_EQ(0u, v.major);
  EXPECT_EQ(Q_E_MALFORMED, ParseProductVersionA(nullptr, &v));
  EXPECT_EQ(Q_E_INVALIDARG, ParseProductVersion(L"1.2.3.4", nullptr));
  EXPECT_EQ(Q_E_INVALIDARG, ParseProductVersionA("1.2.3.4", nullptr));
}

TEST(ParseProductVersion, WideTextOutsideAsciiIsRejected) {
  ProductVersion v;
  EXPECT_EQ(Q_E_MALFORMED, ParseProductVersion(L"6.2.5.\x0661", &v));  // Arabic-Indic digit one
  EXPECT_EQ(Q_E_MALFORMED, ParseProductVersion(L"6\x3002"
                                               L"2.5.14",
                                               &v));  // ideographic full stop
  EXPECT_EQ(Q_E_MALFORMED, ParseProductVersionA("6.2.5.\xB9", &v));
}

ProductVersion V(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return MakeProductVersion(a, b, c, d); }

TEST(CompareProductVersion, OrdersAsOne64BitNumber) {
  const struct {
    ProductVersion a, b;
    int expected;
  } rows[] = {
      {V(6, 2, 5, 14), V(6, 2, 5, 14), 0},       {V(6, 2, 5, 14), V(6, 2, 5, 9), 1},
      {V(6, 2, 5, 9), V(6, 2, 5, 14), -1},       {V(1, 0, 0, 0), V(0, 65535, 65535, 65535), 1},
      {V(0, 1, 0, 0), V(0, 0, 65535, 65535), 1}, {V(0, 0, 1, 0), V(0, 0, 0, 65535), 1},
      {V(0, 0, 0, 0), V(0, 0, 0, 1), -1},        {V(65535, 0, 0, 0), V(65534, 65535, 65535, 65535), 1},
      {V(7, 0, 0, 0), V(6, 9, 9, 9), 1},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.expected, CompareProductVersion(r.a, r.b))
        << r.a.major << "." << r.a.minor << "." << r.a.build << "." << r.a.revision << " vs " << r.b.major << "."
        << r.b.minor << "." << r.b.build << "." << r.b.revision;
    EXPECT_EQ(-r.expected, CompareProductVersion(r.b, r.a));
  }
}

TEST(CompareProductVersion, ParsedTextsCompareNumericallyNotAsText) {
  ProductVersion a, b;
  ASSERT_EQ(Q_OK, ParseProductVersionA("6.2.5.14", &a));
  ASSERT_EQ(Q_OK, ParseProductVersion(L"6, 2, 5, 9", &b));
  // As text, "14" would sort before "9", and "10" before "6".
  EXPECT_EQ(1, CompareProductVersion(a, b));
  ASSERT_EQ(Q_OK, ParseProductVersionA("10.0.0.0", &b));
  EXPECT_EQ(-1, CompareProductVersion(a, b));
}

}  // namespace
