// quillon-test: native
// Places in a parsed script for the packer's messages: rows and columns of elements and
// attributes (a UTF-8 character and a tab are one column), attribute names in order, and the
// first fault of a text that does not parse, including nesting too deep to parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/Result.h"
#include "xml/XmlDocument.h"
#include "xml/XmlPosition.h"

namespace {

std::string Place(const XmlPlace& p) { return std::to_string(p.row) + ":" + std::to_string(p.column); }

TEST(XmlPlaces, GivesRowsAndColumnsOfElementsAndAttributes) {
  const char text[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
      "<Config>\n"
      "\t<A x=\"1\"  why=\"2\"/>\n"
      "  <B>\xE4\xB8\xAD\xE6\x96\x87<C q=\"v\"/></B>\n"
      "</Config>\n";
  CXmlDocument doc = nullptr;
  XmlParseFault fault;
  ASSERT_EQ(Q_OK, XmlParseWithPlaces(text, &doc, &fault));
  XmlDocumentPtr owner(doc);
  XmlNode config = nullptr, a = nullptr, b = nullptr, c = nullptr;
  ASSERT_EQ(Q_OK, XmlFindChild(doc, "Config", &config));
  ASSERT_EQ(Q_OK, XmlFindChild(config, "A", &a));
  ASSERT_EQ(Q_OK, XmlFindChild(config, "B", &b));
  ASSERT_EQ(Q_OK, XmlFindChild(b, "C", &c));
  XmlPlace p;
  ASSERT_EQ(Q_OK, XmlGetPlace(config, &p));
  EXPECT_EQ("2:1", Place(p));
  ASSERT_EQ(Q_OK, XmlGetPlace(a, &p));
  EXPECT_EQ("3:2", Place(p));  // after one tab
  ASSERT_EQ(Q_OK, XmlGetAttributePlace(a, "why", &p));
  EXPECT_EQ("3:12", Place(p));
  ASSERT_EQ(Q_OK, XmlGetPlace(c, &p));
  EXPECT_EQ("4:8", Place(p));  // two Chinese characters are two columns
  EXPECT_EQ(Q_E_NOATTR, XmlGetAttributePlace(a, "none", &p));
  EXPECT_EQ("0:0", Place(p));

  uint32_t count = 0;
  ASSERT_EQ(Q_OK, XmlGetAttributeNames(a, nullptr, &count));
  ASSERT_EQ(2u, count);
  const char* names[2] = {};
  uint32_t small = 1;
  EXPECT_EQ(Q_E_SMALLBUF, XmlGetAttributeNames(a, names, &small));
  ASSERT_EQ(Q_OK, XmlGetAttributeNames(a, names, &count));
  EXPECT_STREQ("x", names[0]);
  EXPECT_STREQ("why", names[1]);
  EXPECT_EQ(Q_E_INVALIDARG, XmlGetAttributeNames(nullptr, nullptr, &count));
}

TEST(XmlPlaces, FindsTheFirstFaultOfATextThatDoesNotParse) {
  struct Case {
    std::string text;
    std::string place;
    std::string description;
  };
  const std::string head = "<?xml version=\"1.0\" ?>\n";
  std::string deep = head;
  for (int i = 0; i < kXmlPlaceDepth + 1; ++i) deep += "<a>";
  std::string shallow = head;
  for (int i = 0; i < kXmlPlaceDepth; ++i) shallow += "<a x='>'/><!-- <b> -->";
  shallow += "<r/>";
  const Case cases[] = {
      {head + "<Config>\n  <A>\n</Config>\n", "4:1", "Error reading end tag."},  // where </A> was due
      {head + "<Config a=\"1>\n", "2:9", "Error parsing Element."},
      {deep, "2:" + std::to_string(3 * kXmlPlaceDepth + 1), "elements nested too deeply"},
  };
  for (const Case& c : cases) {
    CXmlDocument doc = reinterpret_cast<CXmlDocument>(1);
    XmlParseFault fault;
    EXPECT_EQ(Q_E_NOTXML, XmlParseWithPlaces(c.text.c_str(), &doc, &fault)) << c.text;
    EXPECT_EQ(nullptr, doc);
    EXPECT_EQ(c.place, Place(fault.place)) << c.text;
    EXPECT_EQ(c.description, fault.description) << c.text;
  }
  // Empty elements, quoted ">" and comments do not count as nesting.
  CXmlDocument doc = nullptr;
  XmlParseFault fault;
  EXPECT_EQ(Q_OK, XmlParseWithPlaces(shallow.c_str(), &doc, &fault)) << fault.description;
  (void)XmlFreeDocument(doc);
}

}  // namespace
