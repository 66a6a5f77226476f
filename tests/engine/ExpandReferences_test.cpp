// quillon-test: native
// The $(name) expansion over a text and a lookup: passes, the name and room limits, escaping and
// the result codes.
#include "engine/ExpandReferences.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "text/Result.h"

namespace {

std::string HexCode(uint32_t v) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%08X", (unsigned)v);
  return buf;
}

using Values = std::map<std::string, const char*>;

ReferenceLookup LookupIn(const Values& values) {
  return [&values](const std::string& name, const char** value) {
    const auto it = values.find(name);
    if (it == values.end()) return false;
    *value = it->second;
    return true;
  };
}

struct Expansion {
  uint32_t result;
  std::string text;
};

Expansion Expand(const std::string& text, const Values& values) {
  Expansion e{0, "<unset>"};
  e.result = ExpandReferences(text.data(), text.size(), LookupIn(values), &e.text);
  return e;
}

}  // namespace

TEST(ExpandReferences, ReplacesReferencesEverywhereAndEscapesValues) {
  const Values values = {
      {"A", "$(B)"},      {"B", "plain"}, {"Markup", "<a & \"b\" 'c'>"}, {"Entities", "&amp;&lt;&gt;&quot;&apos;&x"},
      {"Empty", nullptr}, {"Blank", ""}};
  struct Case {
    const char* text;
    const char* expanded;
  };
  const Case cases[] = {
      {"no references", "no references"},
      {"<r a=\"$(B)\">$(B)<!-- $(B) --></r>", "<r a=\"plain\">plain<!-- plain --></r>"},
      {"$(A)", "plain"},  // a value's own reference, in a later pass
      // The dots leave room for the escaped values (twice the text's length).
      {"$(Markup)........................................",
       "&lt;a &amp; &quot;b&quot; &apos;c&apos;&gt;........................................"},
      {"$(Entities)..........", "&amp;&lt;&gt;&quot;&apos;&amp;x.........."},
      {"[$(Empty)][$(Blank)]", "[][]"},
      {"$ ( $B) $)", "$ ( $B) $)"},
  };
  for (const Case& c : cases) {
    const Expansion e = Expand(c.text, values);
    EXPECT_EQ(HexCode(Q_OK), HexCode(e.result)) << c.text;
    EXPECT_EQ(c.expanded, e.text) << c.text;
  }
  // The text ends at its length or its first zero byte.
  std::string out;
  EXPECT_EQ(Q_OK, ExpandReferences("$(B)$(Unknown)", 4, LookupIn(values), &out));
  EXPECT_EQ("plain", out);
  const std::string withZero("$(B)\0$(Unknown)", 15);
  EXPECT_EQ(Q_OK, ExpandReferences(withZero.data(), withZero.size(), LookupIn(values), &out));
  EXPECT_EQ("plain", out);
}

TEST(ExpandReferences, FailuresAndTheirCodes) {
  const std::string longName(kMaxReferenceNameBytes, 'n');
  const std::string tooLong(kMaxReferenceNameBytes + 1, 'n');
  const Values values = {
      {"A", "1234567"}, {"Big", "12345678"}, {"Self", "$(Self)"}, {longName, "long"}, {tooLong, "never"}};
  struct Case {
    std::string text;
    uint32_t result;
  };
  const Case cases[] = {
      {"$(Unknown)", Q_E_MALFORMED},
      {"<a>$(A</a>", Q_E_MALFORMED},
      {"$(" + longName + ")", Q_OK},
      {"$(" + tooLong + ")", Q_E_MALFORMED},
      {"$(Self)", Q_E_SMALLBUF},  // never grows, never ends: the pass limit
      {"", Q_E_SMALLBUF},         // no room even for the zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexCode(c.result), HexCode(Expand(c.text, values).result)) << c.text;
  }
  // Every pass's output with its zero fits in twice the text's length: "$(Q)" gives 8 bytes.
  EXPECT_EQ(HexCode(Q_E_SMALLBUF), HexCode(Expand("$(Q)", {{"Q", "12345678"}}).result));
  EXPECT_EQ(HexCode(Q_OK), HexCode(Expand("$(Q)", {{"Q", "1234567"}}).result));
  EXPECT_EQ(HexCode(Q_E_SMALLBUF), HexCode(Expand("$(Q)", {{"Q", "123456&"}}).result));  // escaped: 11 bytes
  std::string out = "x";
  EXPECT_EQ(HexCode(Q_E_INVALIDARG), HexCode(ExpandReferences(nullptr, 1, LookupIn(values), &out)));
  EXPECT_EQ(HexCode(Q_E_INVALIDARG), HexCode(ExpandReferences("a", 1, ReferenceLookup(), &out)));
  EXPECT_EQ(HexCode(Q_E_INVALIDARG), HexCode(ExpandReferences("a", 1, LookupIn(values), nullptr)));
}

TEST(ExpandReferences, GivesUpAfterSixtyFourPasses) {
  // A chain of n names, each value the reference to the next, the last one plain text: n passes
  // replace and one more finds nothing left.
  for (const int n : {kMaxExpansionPasses - 1, kMaxExpansionPasses}) {
    std::map<std::string, std::string> chain;
    for (int i = 0; i < n; ++i)
      chain["R" + std::to_string(i)] = i + 1 < n ? "$(R" + std::to_string(i + 1) + ")" : "end";
    const ReferenceLookup lookup = [&chain](const std::string& name, const char** value) {
      const auto it = chain.find(name);
      if (it == chain.end()) return false;
      *value = it->second.c_str();
      return true;
    };
    const std::string text = "$(R0)................";
    std::string out;
    const uint32_t r = ExpandReferences(text.data(), text.size(), lookup, &out);
    if (n < kMaxExpansionPasses) {
      EXPECT_EQ(HexCode(Q_OK), HexCode(r)) << n;
      EXPECT_EQ("end................", out);
    } else {
      EXPECT_EQ(HexCode(Q_E_SMALLBUF), HexCode(r)) << n;
    }
  }
}
