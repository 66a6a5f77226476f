// The check's reading of a script for places: rows and columns of byte offsets as the parser
// counts them, the element and attribute a reference stands in, and whether it is in a comment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tools/ScriptText.h"

namespace {

std::string Place(const XmlPlace& p) { return std::to_string(p.row) + ":" + std::to_string(p.column); }

TEST(ScriptText, PlacesReferencesAtTheirElementAndAttribute) {
  qtest::ScratchDir dir(L"qst");
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
      "<Config>\n"
      "<Action name=\"Insall\">\t<File Src=\"e$(a)\" Dest=\"$(b)\"/></Action>\n"
      "<!-- $(c) -->\n"
      "</Config>\n";
  ASSERT_TRUE(qtest::WriteFileBytes(dir / L"SetupScript.xml", text));
  std::vector<CheckProblem> problems;
  CCheckReport report(&problems);
  CScriptText script;
  ASSERT_TRUE(script.Read(dir / L"SetupScript.xml", report));
  EXPECT_TRUE(problems.empty());
  const struct {
    const char* reference;
    const char* place;
    const char* where;
    bool comment;
  } cases[] = {
      {"$(a)", "3:36", "<File> Src=\"e$(a)\": ", false},  // a tab is one column
      {"$(b)", "3:48", "<File> Dest=\"$(b)\": ", false},
      {"$(c)", "4:6", "<File>: ", true},
  };
  for (const auto& c : cases) {
    const size_t at = script.text.find(c.reference);
    const XmlPlace place = script.PlaceAt(at);
    EXPECT_EQ(c.place, Place(place)) << c.reference;
    EXPECT_EQ(c.where, qtest::Utf8(script.Where(place, c.reference))) << c.reference;
    EXPECT_EQ(c.comment, script.InComment(at)) << c.reference;
  }
  ASSERT_NE(nullptr, script.RawGroup("Insall"));
  EXPECT_EQ(nullptr, script.RawGroup("Install"));
}

TEST(ScriptText, TellsWhyAScriptCannotBeRead) {
  qtest::ScratchDir dir(L"qsu");
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<Setup/>\n",
       "SetupScript.xml:2:1: error: the root element is <Setup>; the script's root element is <Config>"},
      {"<?xml version=\"1.0\"?>\n", "SetupScript.xml:1:1: error: no root element; the script's root element is <Config>"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(qtest::WriteFileBytes(dir / L"SetupScript.xml", c.text));
    std::vector<CheckProblem> problems;
    CCheckReport report(&problems);
    CScriptText script;
    EXPECT_FALSE(script.Read(dir / L"SetupScript.xml", report));
    ASSERT_EQ(1u, problems.size()) << c.text;
    EXPECT_EQ(c.problem, qtest::Utf8(CheckProblemLine(problems[0])));
  }
}

}  // namespace
