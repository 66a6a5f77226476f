// The check's reading of a script for places: rows and columns of byte offsets as the parser
// counts them, the element and attribute a reference stands in, and whether it is in a comment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/CheckFixture.h"
#include "tools/ScriptText.h"

using namespace qcheck;

namespace {

std::string Place(const XmlPlace& p) { return std::to_string(p.row) + ":" + std::to_string(p.column); }

TEST(ScriptText, PlacesReferencesAtTheirElementAndAttribute) {
  qtest::ScratchDir dir(L"qst");
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
      "<Config>\n"
      "<Action name=\"Insall\">\t<File Src=\"\xC3\xA9$(a)\" Dest=\"$(b)\"/></Action>\n"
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
      {"$(a)", "3:36", "<File> Src=\"\xC3\xA9$(a)\": ", false},  // a tab and a UTF-8 letter are one column each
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
      {"<?xml version=\"1.0\"?>\n",
       "SetupScript.xml:1:1: error: no root element; the script's root element is <Config>"},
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

TEST(ScriptText, FindsTheElementAFaultyTextLeavesOpen) {
  const struct {
    const char* text;
    const char* open;  // "name@offset" of the open element, "" when the tags pair up
    const char* end;   // "name@offset" of the end tag that comes while it is open, "@length" at the text's end
  } cases[] = {
      {"<Config><a></Config>", "a@8", "Config@11"},
      {"<Config><a x=\"</a>\"><b/></Config>", "a@8", "Config@24"},  // a quoted ">" and "</" are values
      {"<Config><!-- <a> --><a></a>", "Config@0", "@27"},
      {"<?xml version=\"1.0\"?><Config><![CDATA[<b>]]><File></Flie></Config>", "File@44", "Flie@50"},
      {"<Config><a></a></Config>", "", ""},
      {"<Config></a></Config></b>", "Config@0", "a@8"},
      {"<Config><a", "", ""},  // a tag cut off: the parser's own fault is clearer
  };
  for (const auto& c : cases) {
    UnclosedElement unclosed;
    const bool found = FindUnclosedElement(c.text, &unclosed);
    EXPECT_EQ(c.open[0] != 0, found) << c.text;
    if (!found) continue;
    EXPECT_EQ(c.open, unclosed.name + "@" + std::to_string(unclosed.open)) << c.text;
    EXPECT_EQ(c.end, unclosed.endName + "@" + std::to_string(unclosed.end)) << c.text;
  }
}

// The script's text read for its places: an element left open is told where it opens.
TEST(ScriptText, AScriptThatDoesNotParseIsToldAtTheElementLeftOpen) {
  CCheckCases cases;
  cases.Add(
      "malformed XML", [](Script& s) { s.extra = "<unclosed>"; },
      {"SetupScript.xml:32:1: error: not well-formed XML: <unclosed> is never closed (</Config> at 32:11 comes while "
       "it is open); add </unclosed> or make it <unclosed/>"});
  cases.Add(
      "end tag misspelt", [](Script& s) { s.extra = "<Action name=\"x\">\n</Actoin>"; },
      {"SetupScript.xml:32:1: error: not well-formed XML: <Action> is never closed (</Actoin> at 33:1 comes while it "
       "is open); add </Action> or make it <Action/>"});
  cases.Run();
}

}  // namespace
