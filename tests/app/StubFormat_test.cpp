// The stub's replacements of the C99 formatting functions, which route snprintf and fprintf to the
// system C library: the output is cut to the buffer and always terminated, and the result is the
// length of the whole output, as the runtime's own implementation gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

// Linked into this program the way the stub links it: these definitions take the place of the
// runtime's.
#include "app/StubFormat.cpp"

TEST(StubFormat, SnprintfCutsTerminatesAndReturnsTheWholeLength) {
  struct Case {
    size_t size;
    const char* expected;
  } const cases[] = {
      {32, "-42|7|abc"}, {10, "-42|7|abc"},  // fits, with its zero exactly
      {9, "-42|7|ab"},   {4, "-42"},        {1, ""},
  };
  for (const Case& c : cases) {
    char buffer[32];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(9, snprintf(buffer, c.size, "%d|%u|%s", -42, 7u, "abc")) << c.size;
    EXPECT_STREQ(c.expected, buffer) << c.size;
    if (c.size < sizeof buffer) {
      EXPECT_EQ('x', buffer[c.size]) << "written past the buffer at size " << c.size;
    }
  }
}

TEST(StubFormat, SizeZeroOnlyMeasures) {
  char untouched = 'x';
  EXPECT_EQ(11, snprintf(&untouched, 0, "%d", -2147483647 - 1));
  EXPECT_EQ('x', untouched);
  EXPECT_EQ(5, snprintf(nullptr, 0, "%s", "hello"));
}

TEST(StubFormat, NumbersFormatAsTheXmlLibraryWritesThem) {
  char buffer[64];
  EXPECT_EQ(3, snprintf(buffer, sizeof buffer, "%g", 2.5));
  EXPECT_STREQ("2.5", buffer);
  snprintf(buffer, sizeof buffer, "%d", 2147483647);
  EXPECT_STREQ("2147483647", buffer);
  const std::string longText(300, 'a');
  char small[256];
  EXPECT_EQ(300, snprintf(small, sizeof small, "%s", longText.c_str()));
  EXPECT_EQ(255u, strlen(small));
}

TEST(StubFormat, FprintfWritesThroughTheSystemLibrary) {
  FILE* file = tmpfile();
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(8, fprintf(file, "<a b=%d>", 12));
  rewind(file);
  char back[16] = {};
  ASSERT_NE(nullptr, fgets(back, sizeof back, file));
  fclose(file);
  EXPECT_STREQ("<a b=12>", back);
}
