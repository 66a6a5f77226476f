// The string class: renderings, the append and code-page rules, ReplaceAll, and run identifiers.
#include "text/CodePageString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/TextUtil.h"

// Follows one text through its three renderings, A(), W() and E(), and the code page that E() is
// written in. The tests change the string by construction, appending, encoding and replacing, and
// after many of those steps look at CodePage(), which falls back to 65001 when the string is
// empty. The last test is apart from the class and checks the function that writes a UUID into a
// caller's buffer.
TEST(CodePageString, EmptyStringHasNoRenderingsAndUtf8) {
  CCodePageString s;
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_STREQ("", s.A());
  EXPECT_STREQ(L"", s.W());
  EXPECT_STREQ("", s.E());
  EXPECT_EQ(65001u, s.CodePage());
  s.AssignWide(L"");
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(65001u, s.CodePage());
}

// An empty CCodePageString reports 65001, so an append that took over its argument's page without
// looking at its length would turn 936 into 65001 here.
TEST(CodePageString, AppendingEmptyChangesNothingNotEvenTheCodePage) {
  CCodePageString s("abc", 65001, 936);
  s.AppendAnsi("");
  s.AppendWide(nullptr);
  s.Append(CCodePageString());
  EXPECT_STREQ(L"abc", s.W());
  EXPECT_EQ(936u, s.CodePage());
}

TEST(CodePageString, AppendResetsTheEncodedCodePage) {
  CCodePageString s("abc", 65001, 936);
  EXPECT_STREQ("abc", s.A());
  EXPECT_STREQ(L"abc", s.W());
  EXPECT_STREQ("abc", s.E());
  EXPECT_EQ(936u, s.CodePage());
  // Wide text brings no code page of its own, so the page drops from 936 to 65001. Appending a
  // whole string object instead takes over that object's page.
  s.AppendWide(L"d");
  EXPECT_STREQ(L"abcd", s.W());
  EXPECT_EQ(65001u, s.CodePage());
  CCodePageString other(L"e", 936);
  s.Append(other);
  EXPECT_EQ(936u, s.CodePage());
  EXPECT_STREQ("abcde", s.E());
}

TEST(CodePageString, EncodesChineseInGbkAndUtf8) {
  // U+4E2D U+6587 ("Chinese") is D6 D0 CE C4 in code page 936.
  CCodePageString s(L"\x4E2D\x6587", 936);
  EXPECT_STREQ("\xD6\xD0\xCE\xC4", s.E());
  EXPECT_TRUE(s.Encode(65001));
  EXPECT_STREQ("\xE4\xB8\xAD\xE6\x96\x87", s.E());
  // The first number is the code page of the bytes passed in, the second the one E() will use.
  CCodePageString back("\xD6\xD0\xCE\xC4", 936, 65001);
  EXPECT_STREQ(L"\x4E2D\x6587", back.W());
  EXPECT_FALSE(CCodePageString().Encode(936));
}

TEST(CodePageString, IntegerConstructorAndCopies) {
  CCodePageString n(-42);
  EXPECT_STREQ(L"-42", n.W());
  CCodePageString copy(n);
  EXPECT_STREQ("-42", copy.A());
  EXPECT_NE(n.W(), copy.W());  // separate blocks
  // Self-assignment must not release the block before its text has been copied.
  copy = copy;
  EXPECT_STREQ(L"-42", copy.W());
  // Source and destination are one object, so the old text must stay readable while the string
  // grows.
  copy.Append(copy);
  EXPECT_STREQ(L"-42-42", copy.W());
}

TEST(CodePageString, ReplaceAllNeverLoopsAndResumesAfterTheInsertion) {
  struct Case {
    const wchar_t* text;
    const wchar_t* find;
    const wchar_t* repl;
    const wchar_t* expected;  // null: the string becomes empty
  };
  // Going on behind the inserted text is what ends "aaa" with "a" to "aa" at six letters; "aaaa"
  // with "aa" to "a" stops at "aa", not "a". Letter case matters, and a null replacement deletes.
  const Case cases[] = {
      {L"Copy $[src] to $[src]", L"$[src]", L"C:\\a b", L"Copy C:\\a b to C:\\a b"},
      {L"aaa", L"a", L"aa", L"aaaaaa"},
      {L"abc", L"abc", L"", nullptr},
      {L"abc", L"abc", nullptr, nullptr},
      {L"xyz", L"q", L"r", L"xyz"},
      {L"$[Src] $[src]", L"$[src]", L"v", L"$[Src] v"},
      {L"aaaa", L"aa", L"a", L"aa"},
  };
  for (const Case& c : cases) {
    CCodePageString s(c.text, 936);
    s.ReplaceAll(c.find, c.repl);
    if (c.expected) {
      EXPECT_STREQ(c.expected, s.W()) << "text " << (const char*)CCodePageString(c.text).A();
      EXPECT_EQ(936u, s.CodePage());
    } else {
      EXPECT_TRUE(s.IsEmpty());
      EXPECT_EQ(65001u, s.CodePage());
    }
  }
  CCodePageString s(L"abc");
  // An empty search text would match at every position, so it has to count as nothing to find.
  s.ReplaceAll(L"", L"x");
  EXPECT_STREQ(L"abc", s.W());
}

// The version and variant bits are set whatever the bytes held; the rest is the bytes in order.
TEST(FormatUuidText, WritesTheVersion4TextOfTheBytesAndZerosWhenTooSmall) {
  struct Case {
    uint8_t bytes[16];
    const char* text;
  };
  const Case cases[] = {
      {{0}, "00000000-0000-4000-8000-000000000000"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       "ffffffff-ffff-4fff-bfff-ffffffffffff"},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0x1D, 0xEF, 0x7E, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10},
       "01234567-89ab-4def-bedc-ba9876543210"},
  };
  for (const Case& c : cases) {
    char text[64];
    memset(text, 'x', sizeof text);
    FormatUuidText(c.bytes, text, sizeof text);
    EXPECT_STREQ(c.text, text);
    EXPECT_EQ(0, text[37]) << "the rest of the buffer is zero";
    char exact[37];
    FormatUuidText(c.bytes, exact, sizeof exact);
    EXPECT_STREQ(c.text, exact);
  }
  char small[36];
  memset(small, 'x', sizeof small);
  FormatUuidText(cases[2].bytes, small, sizeof small);
  for (char ch : small) EXPECT_EQ(0, ch);
}
