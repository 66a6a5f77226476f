// quillon-test: prefixes=64,32
// Script nodes: the subtree built at construction, the cursor, attribute reading rules and the
// localized text lookup.
#include "actions/ScriptNode.h"

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/TestSupport.h"
#include "text/Result.h"

namespace {

// Returns the document in an owning pointer, so the caller must keep it while it uses nodes found
// in it. A refused text is reported with its content but does not end the test: the fatal ASSERT
// macros need a void function.
XmlDocumentPtr Parse(const std::string& text) {
  CXmlDocument doc = nullptr;
  EXPECT_RESULT(0, XmlParseBuffer(text.data(), text.size(), &doc)) << text;
  return XmlDocumentPtr(doc);
}

// Looks up the top-level element by name; the document handle itself serves as the parent node
// here. The returned handle is not owned and must not outlive doc.
XmlNode Root(const XmlDocumentPtr& doc, const char* name) {
  XmlNode n = nullptr;
  EXPECT_RESULT(0, XmlFindChild(doc.get(), name, &n));
  EXPECT_NE(nullptr, n) << name;
  return n;
}

// Copies into a std::wstring so that EXPECT_EQ compares characters, not pointers.
std::wstring Text(const CCodePageString& s) { return s.W(); }

const char kUtf8Head[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

}  // namespace

TEST(ScriptNodeTree, ListsOnlyChildElementsInOrderWithInheritedFacts) {
  XmlDocumentPtr doc =
      Parse(std::string(kUtf8Head) + "<Group>text<A><A1/><!-- c --><A2><deep/></A2></A><!-- c --><B/>tail<a/></Group>");
  CScriptNode root(Root(doc, "Group"), kXmlUtf8, 2);
  EXPECT_STREQ("Group", root.GetName());
  ASSERT_EQ(3u, root.GetChildCount());
  EXPECT_EQ(nullptr, root.Parent());
  const char* const names[] = {"A", "B", "a"};
  for (uint32_t i = 0; i < 3; ++i) {
    CScriptNode* child = root.ChildAt(i);
    ASSERT_NE(nullptr, child);
    EXPECT_STREQ(names[i], child->GetName());
    EXPECT_EQ(&root, child->Parent());
    EXPECT_EQ(kXmlUtf8, child->Encoding());
    EXPECT_EQ(2, child->Language());
  }
  EXPECT_EQ(nullptr, root.ChildAt(3));
  CScriptNode* a = root.ChildAt(0);
  ASSERT_EQ(2u, a->GetChildCount());
  CScriptNode* a2 = a->ChildAt(1);
  EXPECT_STREQ("A2", a2->GetName());
  ASSERT_EQ(1u, a2->GetChildCount());
  EXPECT_STREQ("deep", a2->ChildAt(0)->GetName());
  EXPECT_EQ(a2, a2->ChildAt(0)->Parent());
  EXPECT_EQ(0u, root.ChildAt(1)->GetChildCount());
}

TEST(ScriptNodeTree, CursorWalksTheChildrenAndFindChildLeavesItAlone) {
  XmlDocumentPtr doc = Parse("<G><x n=\"1\"/><y/><x n=\"2\"/></G>");
  CScriptNode root(Root(doc, "G"), kXmlOther, 0);
  // FirstChild sets the cursor to child 0, and the NextChild below moves it on to y. The order of
  // the calls in this test matters, because they share that cursor.
  CScriptNode* first = root.FirstChild();
  ASSERT_NE(nullptr, first);
  EXPECT_STREQ("x", first->GetName());
  EXPECT_STREQ("y", root.NextChild()->GetName());
  // FindChild gives the first match by exact name and does not move the cursor.
  CScriptNode* x = root.FindChild("x");
  EXPECT_EQ(first, x);
  EXPECT_EQ(nullptr, root.FindChild("X"));
  EXPECT_EQ(nullptr, root.FindChild(nullptr));
  // The cursor still stands on y, so the next child is the second x with n=2. Had FindChild moved
  // it back to the first x, this call would give y, and n would read as the default 0.
  CScriptNode* third = root.NextChild();
  ASSERT_NE(nullptr, third);
  EXPECT_EQ(2, third->GetIntAttribute("n", 0));
  // Walking past the end keeps giving null and does not wrap round; FirstChild is what starts
  // again.
  EXPECT_EQ(nullptr, root.NextChild());
  EXPECT_EQ(nullptr, root.NextChild());
  EXPECT_EQ(first, root.FirstChild());

  CScriptNode* leaf = root.ChildAt(1);
  EXPECT_EQ(nullptr, leaf->FirstChild());
  EXPECT_EQ(nullptr, leaf->NextChild());
}

TEST(ScriptNodeNoElement, GivesDefaultsAndLeavesOutputsAlone) {
  // A null element is a legal argument: the node is built with no children and its reads fall back
  // to defaults.
  CScriptNode none(nullptr, kXmlUtf8, 1);
  EXPECT_EQ(nullptr, none.GetName());
  EXPECT_EQ(0u, none.GetChildCount());
  EXPECT_EQ(nullptr, none.FirstChild());
  CCodePageString out(L"kept");
  // Without an element a read succeeds and writes nothing. That differs from a real element
  // lacking the attribute, which gives Q_E_NOATTR.
  EXPECT_RESULT(0, none.GetAttribute("a", out));
  EXPECT_EQ(L"kept", Text(out));
  EXPECT_RESULT(0, none.GetLocalizedText(out));
  EXPECT_EQ(L"kept", Text(out));
  EXPECT_EQ(-4, none.GetIntAttribute("a", -4));
  // The default 3 comes back unchanged, so callers can tell an absent flag from a stored 0 or 1.
  EXPECT_EQ(3, none.GetBoolAttribute("a", 3));
}

TEST(ScriptNodeAttribute, PresentAbsentEmptyAndWrongKind) {
  // The parser resolves the entity, so the five bytes after the first a are read as a single
  // ampersand.
  XmlDocumentPtr doc = Parse("<E Src=\"a&amp;b\" Empty=\"\"/>");
  CScriptNode e(Root(doc, "E"), kXmlUtf8, 0);
  CCodePageString out(L"kept");
  EXPECT_RESULT(0, e.GetAttribute("Src", out));
  EXPECT_EQ(L"a&b", Text(out));
  // Puts the marker back, since the successful read above replaced it; otherwise the next check
  // could not show that a failed read leaves the output alone.
  out.AssignWide(L"kept");
  EXPECT_RESULT(Q_E_NOATTR, e.GetAttribute("src", out));
  EXPECT_EQ(L"kept", Text(out));
  // Present but empty is a success that clears the output, in the wide and the ANSI form alike.
  // Absent is an error that keeps it.
  EXPECT_RESULT(0, e.GetAttribute("Empty", out));
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_TRUE(out.AnsiEmpty());

  // A node over the document (not an element) passes the layer's refusal through.
  CScriptNode docNode(doc.get(), kXmlUtf8, 0);
  out.AssignWide(L"kept");
  EXPECT_RESULT(Q_E_INVALIDARG, docNode.GetAttribute("Src", out));
  EXPECT_EQ(L"kept", Text(out));
  EXPECT_RESULT(Q_E_INVALIDARG, docNode.GetLocalizedText(out));
  EXPECT_EQ(nullptr, docNode.GetName());
}

TEST(ScriptNodeAttribute, BytesAreReadInTheDocumentsCodePage) {
  // The same two characters (U+4E2D U+6587) in UTF-8 and in GBK.
  struct Case {
    // The declaration in head has to agree with bytes, because the encoding found by the parser
    // later decides how the node converts them.
    const char* head;
    XmlEncoding encoding;
    const char* bytes;
    uint32_t codePage;
  } const cases[] = {
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", kXmlUtf8, "\xE4\xB8\xAD\xE6\x96\x87", 65001},
      {"<?xml version=\"1.0\" encoding=\"gbk\"?>", kXmlGbk, "\xD6\xD0\xCE\xC4", 936},
      {"<?xml version=\"1.0\" encoding=\"gb18030\"?>", kXmlGb18030, "\xD6\xD0\xCE\xC4", 936},
      {"<?xml version=\"1.0\" encoding=\"gb2312\"?>", kXmlGb2312, "\xD6\xD0\xCE\xC4", 936},
  };
  for (const Case& c : cases) {
    // The same bytes stand in the attribute and in the element's text, so both reading paths go
    // through the conversion.
    XmlDocumentPtr doc = Parse(std::string(c.head) + "<E v=\"" + c.bytes + "\">" + c.bytes + "</E>");
    // 99 matches no row's encoding, so a call that succeeded without writing would be noticed.
    XmlEncoding encoding = 99;
    ASSERT_RESULT(0, XmlGetEncoding(doc.get(), &encoding));
    EXPECT_EQ(c.encoding, encoding);
    CScriptNode e(Root(doc, "E"), encoding, 0);
    // The three GB encodings share code page 936: the bytes D6 D0 CE C4 give the same two
    // characters under each declaration.
    EXPECT_EQ(c.codePage, e.CodePage());
    CCodePageString out;
    EXPECT_RESULT(0, e.GetAttribute("v", out));
    EXPECT_EQ(L"\u4E2D\u6587", Text(out)) << c.head;
    CCodePageString text;
    EXPECT_RESULT(0, e.GetLocalizedText(text));
    EXPECT_EQ(L"\u4E2D\u6587", Text(text)) << c.head;
  }
  // An encoding outside the known ones has code page 0, even on a node without an element.
  CScriptNode other(nullptr, kXmlOther, 0);
  EXPECT_EQ(0u, other.CodePage());
}

TEST(ScriptNodeAttribute, IntegersScanALeadingNumberElseTheDefault) {
  struct Case {
    const char* value;
    int32_t expected;
  } const cases[] = {{"12", 12}, {"12abc", 12}, {"abc", -7}, {"", -7},   {"  5", 5},
                     {"-3", -3}, {"+8", 8},     {"0x10", 0}, {"1.9", 1}, {"- 1", -7}};
  for (const Case& c : cases) {
    XmlDocumentPtr doc = Parse(std::string("<E Index=\"") + c.value + "\"/>");
    CScriptNode e(Root(doc, "E"), kXmlUtf8, 0);
    EXPECT_EQ(c.expected, e.GetIntAttribute("Index", -7)) << "[" << c.value << "]";
    EXPECT_EQ(42, e.GetIntAttribute("index", 42));
  }
}

TEST(ScriptNodeAttribute, BooleansAreTrueOnlyForTrueInAnyCase) {
  struct Case {
    const char* value;
    int32_t expected;
  } const cases[] = {{"true", 1}, {"True", 1}, {"TRUE", 1}, {"tRuE", 1},  {"false", 0},
                     {"1", 0},    {"yes", 0},  {"", 0},     {"true ", 0}, {"truex", 0}};
  for (const Case& c : cases) {
    XmlDocumentPtr doc = Parse(std::string("<E Wait=\"") + c.value + "\"/>");
    CScriptNode e(Root(doc, "E"), kXmlUtf8, 0);
    EXPECT_EQ(c.expected, e.GetBoolAttribute("Wait", 5)) << "[" << c.value << "]";
    EXPECT_EQ(5, e.GetBoolAttribute("wait", 5));
    EXPECT_EQ(0, e.GetBoolAttribute("Absent", 0));
  }
}

TEST(ScriptNodeLocalized, OwnTextWinsOverLanguageChildren) {
  XmlDocumentPtr doc = Parse("<File>own text<en_us>english</en_us></File>");
  // Language 1 would pick the en_us child, so this shows the precedence and not a failed match.
  CScriptNode e(Root(doc, "File"), kXmlUtf8, 1);
  CCodePageString out(L"before");
  EXPECT_RESULT(0, e.GetLocalizedText(out));
  EXPECT_EQ(L"own text", Text(out));
}

TEST(ScriptNodeLocalized, LanguageCodePicksTheChild) {
  XmlDocumentPtr doc = Parse(
      "<File><!-- the texts --><zh_cn>simplified</zh_cn><en_us>english</en_us><zh_tw>traditional</zh_tw>"
      "<EN_US>wrong case</EN_US></File>");
  struct Case {
    int32_t language;
    const wchar_t* expected;
  } const cases[] = {{0, L"simplified"}, {1, L"english"},  {2, L"traditional"},     {3, L"english"},
                     {4, L"english"},    {5, L"english"},  {6, L"english"},         {7, L"english"},
                     {8, L"english"},    {9, L"english"},  {10, L"english"},        {11, L"english"},
                     {12, L"english"},   {-1, L"english"}, {INT32_MIN, L"english"}, {INT32_MAX, L"english"}};
  for (const Case& c : cases) {
    CScriptNode e(Root(doc, "File"), kXmlUtf8, c.language);
    CCodePageString out(L"before");
    EXPECT_RESULT(0, e.GetLocalizedText(out)) << c.language;
    EXPECT_EQ(c.expected, Text(out)) << c.language;
  }
}

TEST(ScriptNodeLocalized, LastOfSeveralMatchingChildrenRemainsAndNoMatchKeepsTheText) {
  // The matching children are handled in document order and a later text replaces an earlier one:
  // "first", then "second".
  XmlDocumentPtr doc = Parse("<T><en_us>first</en_us><en_us>second</en_us><en_us/><zh_tw>tw</zh_tw></T>");
  CScriptNode e(Root(doc, "T"), kXmlUtf8, 1);
  CCodePageString out(L"before");
  EXPECT_RESULT(0, e.GetLocalizedText(out));
  // The empty third child has no text and no children of its own: it writes nothing.
  EXPECT_EQ(L"second", Text(out));

  XmlDocumentPtr none = Parse("<T><zh_tw>tw</zh_tw></T>");
  // Language 0 looks for zh_cn and finds only zh_tw. No other language is tried, and the result is
  // still 0, so a caller can't learn from it whether a text was found.
  CScriptNode n(Root(none, "T"), kXmlUtf8, 0);
  out.AssignWide(L"before");
  EXPECT_RESULT(0, n.GetLocalizedText(out));
  EXPECT_EQ(L"before", Text(out));
}
