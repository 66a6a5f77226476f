// quillon-test: native prefixes=64,32
// The XML document layer: parsing, encodings, walking, reading and building documents.
#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "text/Result.h"

namespace {

// Exercises the XML layer through its calls, with small documents parsed from literals or built
// node by node. The usual path is Parse or XmlNewDocument, then Child down to a node, then a read
// whose return code and output are both checked. An XmlDocumentPtr holds the document while nodes
// and strings from it are in use, since they are read in place. Many outputs are preset to a value
// the call could not give, so a call that forgets to write its output fails the test. The later
// tests build very deep texts and blocks of an exact size to check the parser's limits.
std::string HexCode(uint32_t v) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%08X", (unsigned)v);
  return buf;
}
// Codes are compared as text so that a failure prints them in hex, 0 as 0x00000000, and not as
// large decimals. These are macros so that a failure names the line of the test and ASSERT_CODE
// can return from it.
#define EXPECT_CODE(expected, actual) EXPECT_EQ(HexCode(expected), HexCode(actual))
#define ASSERT_CODE(expected, actual) ASSERT_EQ(HexCode(expected), HexCode(actual))

// The length passed excludes the string's terminating zero. A failed parse is recorded with
// EXPECT_CODE, because gtest's ASSERT macros need a function that returns void; the caller then
// gets a null pointer, which is why some tests assert on it.
XmlDocumentPtr Parse(const std::string& text) {
  CXmlDocument doc = nullptr;
  const uint32_t r = XmlParseBuffer(text.data(), text.size(), &doc);
  EXPECT_CODE(0, r) << text;
  return XmlDocumentPtr(doc);
}

// A missing child is no failure here: XmlFindChild returns success and a null node, so callers
// test the result for null.
XmlNode Child(XmlNode parent, const char* name) {
  XmlNode n = nullptr;
  EXPECT_CODE(0, XmlFindChild(parent, name, &n));
  return n;
}

std::string Name(XmlNode n) {
  const char* name = nullptr;
  EXPECT_CODE(0, XmlGetName(n, &name));
  // Building a std::string from a null pointer is undefined, so a missing name becomes a visible
  // marker.
  return name ? name : "<null>";
}

}  // namespace

TEST(XmlParse, EmptyOrBlankBlocksAndMalformedTextAreNotXml) {
  const char* const cases[] = {"", "   \r\n\t ", "<a>", "<a></b>", "<a><b></a>", "<a", "<a b=\"x/>", "text only"};
  for (const char* text : cases) {
    // The bogus pointer 1 is never followed. It proves that a refused parse sets the output to
    // null and does not merely leave it alone.
    CXmlDocument doc = reinterpret_cast<CXmlDocument>(1);
    EXPECT_CODE(Q_E_NOTXML, XmlParseBuffer(text, strlen(text), &doc)) << "[" << text << "]";
    EXPECT_EQ(nullptr, doc) << text;
  }
  CXmlDocument doc = reinterpret_cast<CXmlDocument>(1);
  // A null block of length 0 counts as an empty text and gets the code for bad XML; with a length
  // above 0 the same null is a bad argument, as RefusesNullArguments checks.
  EXPECT_CODE(Q_E_NOTXML, XmlParseBuffer(nullptr, 0, &doc));
  EXPECT_EQ(nullptr, doc);
}

TEST(XmlParse, RefusesNullArguments) {
  EXPECT_CODE(Q_E_INVALIDARG, XmlParseBuffer("<a/>", 4, nullptr));
  CXmlDocument doc = reinterpret_cast<CXmlDocument>(1);
  EXPECT_CODE(Q_E_INVALIDARG, XmlParseBuffer(nullptr, 4, &doc));
  // The output is set to null even when the block argument itself is refused.
  EXPECT_EQ(nullptr, doc);
}

TEST(XmlParse, ReadsOnlyTheGivenLength) {
  // The block is cut before the closing tag: without its terminating zero the parser must not
  // see the rest.
  const std::string text = "<a>x</a>";
  std::vector<char> exact(text.begin(), text.end());  // no zero byte anywhere
  CXmlDocument doc = nullptr;
  EXPECT_CODE(0, XmlParseBuffer(exact.data(), exact.size(), &doc));
  XmlDocumentPtr owner(doc);
  // Five bytes are "<a>x<", so the rest of the end tag lies in memory just past the given length.
  // The first document already belongs to owner, so doc can be used again.
  EXPECT_CODE(Q_E_NOTXML, XmlParseBuffer(text.data(), 5, &doc));
  // A block whose last byte is its zero is parsed where it lies.
  const char withZero[] = "<b>y</b>";
  // sizeof counts the zero: eight characters and the terminator make a length of 9.
  ASSERT_CODE(0, XmlParseBuffer(withZero, sizeof withZero, &doc));
  XmlDocumentPtr owner2(doc);
  const char* t = nullptr;
  EXPECT_CODE(0, XmlGetText(Child(doc, "b"), &t));
  EXPECT_STREQ("y", t);
}

TEST(XmlParse, CondensesWhiteSpaceAndResolvesEntities) {
  // Runs of blanks, tabs and line ends shrink to one blank and the leading ones go, so the text
  // starts at "one". Decimal &#65; gives A and hexadecimal &#x42; gives B.
  XmlDocumentPtr doc = Parse("<a v=\"1 &amp; 2&#65;\">  one \n\t two  &lt;&gt;&quot;&apos;&#x42;</a>");
  XmlNode a = Child(doc.get(), "a");
  const char* t = nullptr;
  EXPECT_CODE(0, XmlGetText(a, &t));
  EXPECT_STREQ("one two <>\"'B", t);
  EXPECT_CODE(0, XmlGetAttribute(a, "v", &t));
  EXPECT_STREQ("1 & 2A", t);
}

// Letter case is ignored but the spelling is not: "UTF8" without its hyphen is kXmlOther. A
// declaration with no encoding, or an empty one, also succeeds with kXmlOther, and a byte order
// mark before the declaration does not hide it.
TEST(XmlEncoding, DeclaredNamesMapToIdsWithoutRegardToCase) {
  struct Case {
    const char* declaration;
    XmlEncoding id;
  } const cases[] = {
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", kXmlUtf8},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", kXmlUtf8},
      {"<?xml version=\"1.0\" encoding=\"gbk\"?>", kXmlGbk},
      {"<?xml version=\"1.0\" encoding=\"GBK\"?>", kXmlGbk},
      {"<?xml version=\"1.0\" encoding=\"gb18030\"?>", kXmlGb18030},
      {"<?xml version=\"1.0\" encoding=\"Gb18030\"?>", kXmlGb18030},
      {"<?xml version=\"1.0\" encoding=\"gb2312\"?>", kXmlGb2312},
      {"<?xml version=\"1.0\" encoding=\"GB2312\"?>", kXmlGb2312},
      {"<?xml version=\"1.0\" encoding=\"UTF8\"?>", kXmlOther},
      {"<?xml version=\"1.0\" encoding=\"utf-16\"?>", kXmlOther},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", kXmlOther},
      {"<?xml version=\"1.0\" encoding=\"\"?>", kXmlOther},
      {"<?xml version=\"1.0\"?>", kXmlOther},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"gbk\"?>", kXmlGbk},
  };
  for (const Case& c : cases) {
    XmlDocumentPtr doc = Parse(std::string(c.declaration) + "<r><c/></r>");
    ASSERT_TRUE(doc) << c.declaration;
    // Asked through the document and through a node deep inside it.
    XmlNode inner = Child(Child(doc.get(), "r"), "c");
    // The cast gives both entries one type, which the braced list needs for the loop to deduce it.
    for (XmlNode n : {(XmlNode)doc.get(), inner}) {
      XmlEncoding id = 99;
      EXPECT_CODE(0, XmlGetEncoding(n, &id)) << c.declaration;
      EXPECT_EQ(c.id, id) << c.declaration;
    }
  }
}

// The parse itself succeeds in both cases; the encoding query is what fails. In the first text a
// declaration exists, but the comment before it takes the first place, so it does not count.
TEST(XmlEncoding, NoDeclarationAsFirstNodeIsMalformed) {
  const char* const cases[] = {
      "<!-- first --><?xml version=\"1.0\" encoding=\"utf-8\"?><r/>",
      "<r/>",
  };
  for (const char* text : cases) {
    XmlDocumentPtr doc = Parse(text);
    ASSERT_TRUE(doc) << text;
    XmlEncoding id = 99;
    EXPECT_CODE(Q_E_MALFORMED, XmlGetEncoding(doc.get(), &id)) << text;
  }
  // A node detached from any document belongs to none.
  XmlDocumentPtr doc = Parse("<r/>");
  XmlEncoding id;
  EXPECT_CODE(Q_E_INVALIDARG, XmlGetEncoding(nullptr, &id));
  EXPECT_CODE(Q_E_INVALIDARG, XmlGetEncoding(doc.get(), nullptr));
}

// Text comes back in the bytes of the declared encoding, with no conversion to UTF-8. Callers have
// to convert it themselves, with the code page that belongs to the encoding id.
TEST(XmlEncoding, LegacyEncodingsKeepTheirBytes) {
  // "\xD6\xD0\xCE\xC4" is a two-character GBK text; "\x81\x30\x81\x30" a four-byte GB18030 one.
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"gb18030\"?><r a=\"\xD6\xD0\xCE\xC4\">\x81\x30\x81\x30\xD6\xD0</r>";
  XmlDocumentPtr doc = Parse(text);
  XmlNode r = Child(doc.get(), "r");
  const char* v = nullptr;
  EXPECT_CODE(0, XmlGetAttribute(r, "a", &v));
  EXPECT_STREQ("\xD6\xD0\xCE\xC4", v);
  EXPECT_CODE(0, XmlGetText(r, &v));
  EXPECT_STREQ("\x81\x30\x81\x30\xD6\xD0", v);
}

TEST(XmlEncoding, CodePagesOfTheIds) {
  struct Case {
    XmlEncoding id;
    uint32_t codePage;
  } const cases[] = {{0, 65001}, {1, 936}, {2, 936}, {3, 936}, {-1, 0}, {4, 0}, {-2, 0}, {1000, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.codePage, XmlEncodingCodePage(c.id)) << c.id;
}

TEST(XmlNewDocument, DeclaresTheEncodingOfTheIdAndReadsItBack) {
  struct Case {
    XmlEncoding id;
    XmlEncoding readBack;
  } const cases[] = {{kXmlUtf8, kXmlUtf8},     {kXmlGbk, kXmlGbk},     {kXmlGb18030, kXmlGb18030},
                     {kXmlGb2312, kXmlGb2312}, {kXmlOther, kXmlOther}, {7, kXmlOther}};
  for (const Case& c : cases) {
    CXmlDocument doc = nullptr;
    ASSERT_CODE(0, XmlNewDocument(c.id, &doc)) << c.id;
    XmlDocumentPtr owner(doc);
    XmlEncoding id = 99;
    EXPECT_CODE(0, XmlGetEncoding(doc, &id));
    EXPECT_EQ(c.readBack, id) << c.id;
    // The declaration is the only node; no element yet.
    uint32_t count = 5;
    EXPECT_CODE(0, XmlGetChildElements(doc, nullptr, &count));
    EXPECT_EQ(0u, count);
  }
  EXPECT_CODE(Q_E_INVALIDARG, XmlNewDocument(0, nullptr));
}

TEST(XmlNewDocument, AnUnknownEncodingStillGivesAUsableTable) {
  // A script declared in an encoding the layer does not know still gets its tables built.
  CXmlDocument doc = nullptr;
  ASSERT_CODE(0, XmlNewDocument(kXmlOther, &doc));
  XmlDocumentPtr owner(doc);
  XmlNode e = nullptr;
  ASSERT_CODE(0, XmlAddElement(doc, "name", "value", &e));
  XmlNode found = Child(doc, "name");
  // The node handed out is the one linked into the tree, not a copy, so it can be used as a parent
  // straight away.
  EXPECT_EQ(e, found);
  const char* t = nullptr;
  EXPECT_CODE(0, XmlGetText(found, &t));
  EXPECT_STREQ("value", t);
}

TEST(XmlWalk, ChildElementsSkipOtherNodesAndRespectTheArraySize) {
  // The element r has five child nodes, a text, an element, a comment, an element and a processing
  // instruction, of which two are elements. A null array asks for the count alone.
  XmlDocumentPtr doc = Parse("<r>text<a/><!-- c --><b>x</b><?pi x?></r>");
  XmlNode r = Child(doc.get(), "r");
  uint32_t count = 0;
  ASSERT_CODE(0, XmlGetChildElements(r, nullptr, &count));
  EXPECT_EQ(2u, count);

  // This address is only compared, never followed. It shows which slots of the array the call has
  // written.
  XmlNode sentinel = reinterpret_cast<XmlNode>(0x1234);
  XmlNode one[1] = {sentinel};
  count = 1;
  // With room for one of two elements nothing is written, and count keeps the caller's 1; it does
  // not report the 2 that are needed. To learn the size, call with a null array first.
  EXPECT_CODE(Q_E_SMALLBUF, XmlGetChildElements(r, one, &count));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(sentinel, one[0]);

  XmlNode three[3] = {sentinel, sentinel, sentinel};
  // The count goes in as the array's capacity and comes out as the number of elements found, so 3
  // becomes 2 and the last slot stays as it was.
  count = 3;
  ASSERT_CODE(0, XmlGetChildElements(r, three, &count));
  EXPECT_EQ(2u, count);
  EXPECT_EQ("a", Name(three[0]));
  EXPECT_EQ("b", Name(three[1]));
  EXPECT_EQ(sentinel, three[2]);

  // An element without children, and the document itself (its one element).
  count = 9;
  EXPECT_CODE(0, XmlGetChildElements(three[0], nullptr, &count));
  EXPECT_EQ(0u, count);
  count = 0;
  EXPECT_CODE(0, XmlGetChildElements(doc.get(), nullptr, &count));
  EXPECT_EQ(1u, count);
  EXPECT_CODE(Q_E_INVALIDARG, XmlGetChildElements(nullptr, nullptr, &count));
  EXPECT_CODE(Q_E_INVALIDARG, XmlGetChildElements(r, nullptr, nullptr));
}

TEST(XmlWalk, FindChildMatchesTheValueExactlyWhateverTheKind) {
  XmlDocumentPtr doc = Parse("<r><Item n=\"1\"/>hello<Item n=\"2\"/><item/></r>");
  XmlNode r = Child(doc.get(), "r");
  // Two children are called Item; the search gives the first in document order, the one with
  // n="1".
  XmlNode first = Child(r, "Item");
  ASSERT_NE(nullptr, first);
  const char* n = nullptr;
  EXPECT_CODE(0, XmlGetAttribute(first, "n", &n));
  EXPECT_STREQ("1", n);
  EXPECT_EQ("item", Name(Child(r, "item")));
  // A text node is found by its value too; it is no element.
  XmlNode text = Child(r, "hello");
  ASSERT_NE(nullptr, text);
  const char* name = "x";
  EXPECT_CODE(Q_E_INVALIDARG, XmlGetName(text, &name));
  EXPECT_EQ(nullptr, name);

  XmlNode out = reinterpret_cast<XmlNode>(1);
  // The whole value must match, letter case included, so neither "ITEM" nor the prefix "It" finds
  // Item. Absence shows as success with a null node, unlike a missing attribute, which has a code
  // of its own.
  EXPECT_CODE(0, XmlFindChild(r, "ITEM", &out));
  EXPECT_EQ(nullptr, out);
  out = reinterpret_cast<XmlNode>(1);
  EXPECT_CODE(0, XmlFindChild(r, "It", &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_CODE(Q_E_INVALIDARG, XmlFindChild(r, nullptr, &out));
  EXPECT_CODE(Q_E_INVALIDARG, XmlFindChild(nullptr, "r", &out));
  EXPECT_CODE(Q_E_INVALIDARG, XmlFindChild(r, "r", nullptr));
}

TEST(XmlRead, TextIsTheFirstChildOnlyWhenThatIsText) {
  XmlDocumentPtr doc =
      Parse("<r><t>plain</t><c><!-- note -->after</c><e><x/>after</e><empty/><cd><![CDATA[a<b]]></cd></r>");
  XmlNode r = Child(doc.get(), "r");
  struct Case {
    const char* element;
    // A null text means that the call succeeds and finds no text. In c and e text does exist, but
    // a comment or an element stands before it and only the first child is looked at. CDATA counts
    // as text and keeps its "<".
    const char* text;
  } const cases[] = {{"t", "plain"}, {"c", nullptr}, {"e", nullptr}, {"empty", nullptr}, {"cd", "a<b"}};
  for (const Case& c : cases) {
    const char* t = "unset";
    EXPECT_CODE(0, XmlGetText(Child(r, c.element), &t)) << c.element;
    if (c.text) {
      EXPECT_STREQ(c.text, t) << c.element;
    } else {
      EXPECT_EQ(nullptr, t) << c.element;
    }
  }
  const char* t = "unset";
  // The document and a text node are not elements, so asking for their text is a bad argument and
  // not an empty answer.
  EXPECT_CODE(Q_E_INVALIDARG, XmlGetText(doc.get(), &t));
  EXPECT_EQ(nullptr, t);
  EXPECT_CODE(Q_E_INVALIDARG, XmlGetText(Child(Child(r, "t"), "plain"), &t));
  EXPECT_CODE(Q_E_INVALIDARG, XmlGetText(r, nullptr));
}

TEST(XmlRead, AttributesAreCaseSensitiveAndAbsenceIsItsOwnCode) {
  XmlDocumentPtr doc = Parse("<r Name=\"n\" empty=\"\"/>");
  XmlNode r = Child(doc.get(), "r");
  const char* v = nullptr;
  EXPECT_CODE(0, XmlGetAttribute(r, "Name", &v));
  EXPECT_STREQ("n", v);
  // An empty attribute is present and reads as "", while an absent one gives Q_E_NOATTR and a null
  // value. Callers can tell the two apart by the code alone.
  EXPECT_CODE(0, XmlGetAttribute(r, "empty", &v));
  EXPECT_STREQ("", v);
  v = "unset";
  EXPECT_CODE(Q_E_NOATTR, XmlGetAttribute(r, "name", &v));
  EXPECT_EQ(nullptr, v);
  v = "unset";
  EXPECT_CODE(Q_E_INVALIDARG, XmlGetAttribute(doc.get(), "Name", &v));
  EXPECT_EQ(nullptr, v);
  EXPECT_CODE(Q_E_INVALIDARG, XmlGetAttribute(r, nullptr, &v));
  EXPECT_CODE(Q_E_INVALIDARG, XmlGetAttribute(r, "Name", nullptr));
}

TEST(XmlBuild, AddElementAppendsInOrderWithOptionalText) {
  CXmlDocument doc = nullptr;
  ASSERT_CODE(0, XmlNewDocument(kXmlUtf8, &doc));
  XmlDocumentPtr owner(doc);
  XmlNode root = nullptr;
  ASSERT_CODE(0, XmlAddElement(doc, "Strings", nullptr, &root));
  // The last argument may be null when the caller does not need the new node, although other calls
  // here refuse a null output.
  ASSERT_CODE(0, XmlAddElement(root, "one", "1", nullptr));
  XmlNode two = nullptr;
  ASSERT_CODE(0, XmlAddElement(root, "two", nullptr, &two));
  // An empty text still creates a text child, which reads back as "". A null text, as for "two",
  // creates none and reads back as null.
  ASSERT_CODE(0, XmlAddElement(root, "three", "", nullptr));

  XmlNode kids[3] = {};
  uint32_t count = 3;
  ASSERT_CODE(0, XmlGetChildElements(root, kids, &count));
  ASSERT_EQ(3u, count);
  EXPECT_EQ("one", Name(kids[0]));
  EXPECT_EQ(two, kids[1]);
  EXPECT_EQ("three", Name(kids[2]));
  const char* t = "unset";
  EXPECT_CODE(0, XmlGetText(kids[0], &t));
  EXPECT_STREQ("1", t);
  EXPECT_CODE(0, XmlGetText(two, &t));
  EXPECT_EQ(nullptr, t);
  EXPECT_CODE(0, XmlGetText(kids[2], &t));
  EXPECT_STREQ("", t);

  XmlNode out = reinterpret_cast<XmlNode>(1);
  EXPECT_CODE(Q_E_INVALIDARG, XmlAddElement(nullptr, "x", nullptr, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_CODE(Q_E_INVALIDARG, XmlAddElement(root, nullptr, nullptr, &out));
}

TEST(XmlBuild, SetTextReplacesTheFirstChildWhateverItsKind) {
  XmlDocumentPtr doc = Parse("<r><t>old</t><e><inner/>tail</e><c><!--x--></c><empty/></r>");
  XmlNode r = Child(doc.get(), "r");
  XmlNode t = Child(r, "t");
  ASSERT_CODE(0, XmlSetText(t, "new"));
  const char* v = nullptr;
  EXPECT_CODE(0, XmlGetText(t, &v));
  EXPECT_STREQ("new", v);

  // A first child element is renamed, not replaced by text.
  XmlNode e = Child(r, "e");
  // The call changes the value of whatever node comes first, and an element's value is its name,
  // so <inner/> becomes <renamed/>. The text of e stays null afterwards because its first child is
  // still an element.
  ASSERT_CODE(0, XmlSetText(e, "renamed"));
  EXPECT_EQ(nullptr, Child(e, "inner"));
  XmlNode renamed = Child(e, "renamed");
  ASSERT_NE(nullptr, renamed);
  EXPECT_EQ("renamed", Name(renamed));
  EXPECT_CODE(0, XmlGetText(e, &v));
  EXPECT_EQ(nullptr, v);

  // An empty element gets a text child.
  XmlNode empty = Child(r, "empty");
  ASSERT_CODE(0, XmlSetText(empty, "filled"));
  EXPECT_CODE(0, XmlGetText(empty, &v));
  EXPECT_STREQ("filled", v);

  EXPECT_CODE(Q_E_INVALIDARG, XmlSetText(nullptr, "x"));
  EXPECT_CODE(Q_E_INVALIDARG, XmlSetText(t, nullptr));
  EXPECT_CODE(Q_E_INVALIDARG, XmlSetText(doc.get(), "x"));
}

TEST(XmlDocumentHandle, OnlyADocumentIsADocument) {
  // This document has no XmlDocumentPtr, since the test checks the code of XmlFreeDocument itself.
  // An owner would free it a second time; r is invalid after the last call.
  CXmlDocument doc = nullptr;
  ASSERT_CODE(0, XmlParseBuffer("<r><c/></r>", 11, &doc));
  XmlNode r = Child(doc, "r");
  EXPECT_EQ(doc, XmlAsDocument(doc));
  EXPECT_EQ(nullptr, XmlAsDocument(r));
  EXPECT_EQ(nullptr, XmlAsDocument(nullptr));
  EXPECT_CODE(Q_E_INVALIDARG, XmlFreeDocument(nullptr));
  EXPECT_CODE(0, XmlFreeDocument(doc));
}

namespace {

std::string Repeat(const std::string& piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The depth of the deepest element along the first children below the node.
size_t Depth(XmlNode node) {
  size_t deepest = 0;
  for (XmlNode child = node; child;) {
    XmlNode first = nullptr;
    uint32_t count = 1;
    // There is room for one element, so a node with several child elements returns an error and
    // ends the walk. The result is right only for a chain of single children: "<a><a></a></a>"
    // counts 1, then 2, then stops at the count of 0.
    if (XmlGetChildElements(child, &first, &count) != Q_OK || count == 0) break;
    child = first;
    ++deepest;
  }
  return deepest;
}

// The source tree: the Windows path under Wine, the host path in the native build.
std::string SourceDir() {
  const char* dir = getenv("QUILLON_SRC_WIN");
  // A variable that is set but empty counts as not set, so the second one is tried then too.
  if (!dir || !*dir) dir = getenv("QUILLON_SRC");
  return dir ? dir : "";
}

}  // namespace

TEST(XmlParse, NestingUpToTheLimitParsesAndDeeperIsNotXml) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  const size_t limit = kXmlMaxDepth;
  {
    // Exactly kXmlMaxDepth open elements must still parse, and walking the result proves that no
    // level was dropped. The cases below start one level beyond it.
    const std::string text = decl + Repeat("<a>", limit) + Repeat("</a>", limit);
    XmlDocumentPtr doc = Parse(text);
    EXPECT_EQ(limit, Depth(doc.get()));
  }
  // Wide is not deep: many siblings, and elements complete in their start tag.
  Parse("<r>" + Repeat("<b>x</b><c/>", 20000) + "</r>");
  struct Case {
    const char* what;
    std::string text;
  };
  // The fake end tags matter because a depth count that believed them would fall back after each
  // piece and stay near 1 while the real nesting reached 20000. An empty element inside the
  // deepest allowed one is also refused: it closes itself but still stands at limit + 1.
  const Case cases[] = {
      {"one level too deep", decl + Repeat("<a>", limit + 1) + Repeat("</a>", limit + 1)},
      {"an empty element one level too deep", decl + Repeat("<a>", limit) + "<b/>" + Repeat("</a>", limit)},
      {"a broken start tag one level too deep", decl + Repeat("<a>", limit) + "<b<c"},
      {"20000 levels", decl + Repeat("<a>", 20000) + Repeat("</a>", 20000)},
      {"20000 levels never closed", Repeat("<a>", 20000)},
      {"20000 levels with attributes and blanks", Repeat("<a x='1' y = \"2\"\n>", 20000)},
      {"20000 levels in a legacy encoding", "<?xml version=\"1.0\" encoding=\"gbk\"?>" + Repeat("<a>", 20000)},
      // End tags the parser does not read as end tags: in attribute values, comments, CDATA
      // sections, unknown markup, and after a UTF-8 lead byte that takes the "</" as its trail.
      {"end tags in attribute values", Repeat("<a x=\"</a>\" y='</a>'>", 20000)},
      {"end tags in comments", Repeat("<a><!--</a>-->", 20000)},
      {"end tags in CDATA", Repeat("<a><![CDATA[</a>]]>", 20000)},
      {"end tags in unknown markup", Repeat("<a><!x </a>>", 20000)},
      {"end tags after UTF-8 lead bytes", decl + "<r>" + Repeat("<b>\xE0</b>", 20000) + "</r>"},
  };
  for (const Case& c : cases) {
    CXmlDocument doc = reinterpret_cast<CXmlDocument>(1);
    // The message shows the short label, not the text, which can run to hundreds of thousands of
    // bytes.
    EXPECT_CODE(Q_E_NOTXML, XmlParseBuffer(c.text.data(), c.text.size(), &doc)) << c.what;
    EXPECT_EQ(nullptr, doc) << c.what;
  }
}

TEST(XmlParse, TextEndingInAUtf8LeadByteIsNotReadPastItsEnd) {
  // Each fixture ends inside an attribute value or a text with a byte that starts a multi-byte
  // UTF-8 sequence. The block is handed over in an allocation of exactly its size.
  const char* const fixtures[] = {"attribute-ends-in-utf8-lead.xml", "single-quoted-attribute-ends-in-utf8-lead.xml",
                                  "text-ends-in-utf8-lead.xml"};
  for (const char* name : fixtures) {
    const std::string path = SourceDir() + "/tests/data/xml/" + name;
    // Binary mode matters on Windows, where text mode would translate line ends and could change
    // the bytes under test.
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f) << path;
    std::string bytes;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
    // An empty or cut fixture would also be refused as bad XML, and the test would pass without
    // reaching the lead byte.
    ASSERT_GE(bytes.size(), 50u) << name;
    // A std::string keeps a zero after its characters, which would hide a read one byte too far.
    // This array ends with the last byte, so a memory checker can notice such a read.
    std::unique_ptr<char[]> exact(new char[bytes.size()]);
    memcpy(exact.get(), bytes.data(), bytes.size());
    CXmlDocument doc = nullptr;
    EXPECT_CODE(Q_E_NOTXML, XmlParseBuffer(exact.get(), bytes.size(), &doc)) << name;
    // With its terminating zero as the block's last byte, too.
    std::unique_ptr<char[]> zeroed(new char[bytes.size() + 1]);
    memcpy(zeroed.get(), bytes.data(), bytes.size());
    zeroed[bytes.size()] = 0;
    EXPECT_CODE(Q_E_NOTXML, XmlParseBuffer(zeroed.get(), bytes.size() + 1, &doc)) << name;
  }
}
