// The rules that every action shares through the base's helpers: required and optional attributes,
// the loaded flag, no re-reading on retry, and the description template.
#include "actions/SetupAction.h"

#include <memory>
#include <string>

#include "actions/ScriptNode.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"

namespace {

// Reads Src and Dst (required) and Note (optional, default "none"); "$[src]" in its template.
class CProbeAction : public CSetupAction {
 public:
  // The default for Note is set here because an optional read leaves the member as it is when the
  // attribute is absent.
  explicit CProbeAction(CScriptNode* element) : CSetupAction(element), m_note(L"none") {}
  // BeginRead either fails or sets skip when the attributes are already loaded and no re-read is
  // forced. EndRead receives the outcome and settles the loaded flag, so a real reading has to
  // leave through it, failures included.
  uint32_t ReadAttributes(int32_t force) override {
    bool skip = false;
    QRETURN_IF(BeginRead(force, &skip));
    if (skip) return 0;
    // Counted after both early exits, so the number tells how often attributes were really read,
    // not how often this method was called.
    ++reads;
    uint32_t r = ReadRequired("Src", m_src);
    // The first failure is kept and stops further reading, so a missing Src is reported without
    // looking at Dst.
    if (r == 0) r = ReadRequired("Dst", m_dst);
    if (r == 0) ReadOptional("Note", m_note);
    return EndRead(r);
  }
  // No attribute is read here directly: LoadTemplate sees to that before it fills text, which is
  // why m_src can be used on the next line even on a first call.
  uint32_t Describe(CScriptNode* descriptions, CActionContext*, CCodePageString& text) override {
    QRETURN_IF(LoadTemplate(descriptions, text));
    text.ReplaceAll(L"$[src]", m_src.W());
    return 0;
  }
  // Reads without force, so a Describe that came before saves the second reading; executed grows
  // only after a successful read.
  uint32_t Execute(CActionContext*) override {
    QRETURN_IF(ReadAttributes(0));
    ++executed;
    return 0;
  }
  int reads = 0;
  int executed = 0;
  CCodePageString m_src, m_dst, m_note;
};

struct Script {
  explicit Script(const std::string& text, int32_t language = 1) {
    CXmlDocument d = nullptr;
    EXPECT_RESULT(0, XmlParseBuffer(text.data(), text.size(), &d));
    doc.reset(d);
    XmlNode root = nullptr;
    // The root element must be named Config. Otherwise the failure is reported and the tree is
    // built over a null element, so Group and Descriptions find nothing.
    EXPECT_RESULT(0, XmlFindChild(d, "Config", &root));
    tree.reset(new CScriptNode(root, kXmlUtf8, language));
  }
  CScriptNode* Group() { return tree->FindChild("Group"); }
  CScriptNode* Descriptions() { return tree->FindChild("ActionDescString"); }
  // Declared before tree so that it is destroyed after it; the tree's nodes refer to elements of
  // this document.
  XmlDocumentPtr doc;
  std::unique_ptr<CScriptNode> tree;
};

// The placeholder occurs twice in the English text, to show that each occurrence is replaced.
const char kDescriptions[] =
    "<ActionDescString><Probe><zh_cn>zh $[src]</zh_cn><en_us>copy $[src] and $[src]</en_us></Probe>"
    "</ActionDescString>";

}  // namespace

TEST(SetupActionRead, RequiredAttributesAbsentOrEmptyFailAndClearTheFlag) {
  // An absent attribute gives Q_E_NOATTR and a present but empty one Q_E_INVALIDARG. Names are
  // matched by exact case, so src does not stand for Src.
  struct Case {
    const char* element;
    uint32_t result;
  } const cases[] = {
      {"<Probe Src=\"a\" Dst=\"b\"/>", 0},
      {"<Probe Dst=\"b\"/>", Q_E_NOATTR},
      {"<Probe Src=\"a\"/>", Q_E_NOATTR},
      {"<Probe Src=\"\" Dst=\"b\"/>", Q_E_INVALIDARG},
      {"<Probe Src=\"a\" Dst=\"\"/>", Q_E_INVALIDARG},
      {"<Probe src=\"a\" dst=\"b\"/>", Q_E_NOATTR},
  };
  for (const Case& c : cases) {
    Script s(std::string("<Config><Group>") + c.element + "</Group></Config>");
    CProbeAction action(s.Group()->ChildAt(0));
    EXPECT_EQ(0, action.AttributesLoaded());
    EXPECT_RESULT(c.result, action.ReadAttributes(0)) << c.element;
    EXPECT_EQ(c.result == 0 ? 1 : 0, action.AttributesLoaded()) << c.element;
    // A failed read is repeated, and fails the same way, on the next call.
    EXPECT_RESULT(c.result, action.Execute(nullptr)) << c.element;
    // After a success Execute finds the attributes loaded and the count stays 1. After a failure
    // the flag is 0, so Execute reads a second time.
    EXPECT_EQ(c.result == 0 ? 1 : 2, action.reads) << c.element;
    EXPECT_EQ(c.result == 0 ? 1 : 0, action.executed) << c.element;
  }
}

TEST(SetupActionRead, OptionalAttributesKeepTheirDefaultWhenAbsent) {
  Script s(
      "<Config><Group><Probe Src=\"a\" Dst=\"b\"/><Probe Src=\"a\" Dst=\"b\" Note=\"n\"/>"
      "<Probe Src=\"a\" Dst=\"b\" Note=\"\"/></Group></Config>");
  const wchar_t* const notes[] = {L"none", L"n", L""};
  for (uint32_t i = 0; i < 3; ++i) {
    CProbeAction action(s.Group()->ChildAt(i));
    EXPECT_RESULT(0, action.ReadAttributes(0));
    EXPECT_EQ(std::wstring(notes[i]), action.m_note.W()) << i;
    EXPECT_EQ(std::wstring(L"a"), action.m_src.W());
  }
}

TEST(SetupActionRead, LoadedAttributesAreReadAgainOnlyWhenForced) {
  Script s("<Config><Group><Probe Src=\"a\" Dst=\"b\"/></Group></Config>");
  CProbeAction action(s.Group()->ChildAt(0));
  EXPECT_RESULT(0, action.ReadAttributes(0));
  EXPECT_RESULT(0, action.ReadAttributes(0));
  // Force is not a plain true or false: 2 does not cause a new reading, while 1 below does.
  EXPECT_RESULT(0, action.ReadAttributes(2));
  EXPECT_EQ(1, action.reads);
  EXPECT_RESULT(0, action.ReadAttributes(1));
  EXPECT_EQ(2, action.reads);
  EXPECT_EQ(1, action.AttributesLoaded());
}

TEST(SetupActionRead, NoElementIsAnInvalidArgumentAndClearsTheFlag) {
  // Construction accepts a null element; the error comes with the first read.
  CProbeAction action(nullptr);
  EXPECT_EQ(nullptr, action.Element());
  EXPECT_RESULT(Q_E_INVALIDARG, action.ReadAttributes(0));
  EXPECT_RESULT(Q_E_INVALIDARG, action.ReadAttributes(1));
  EXPECT_EQ(0, action.AttributesLoaded());
  // The refusal comes from BeginRead, before the count, and forcing does not get past it.
  EXPECT_EQ(0, action.reads);
  CCodePageString text(L"kept");
  Script s(std::string("<Config>") + kDescriptions + "</Config>");
  // The template exists, but the failed read ends Describe before text is touched.
  EXPECT_RESULT(Q_E_INVALIDARG, action.Describe(s.Descriptions(), nullptr, text));
  EXPECT_EQ(std::wstring(L"kept"), text.W());
}

TEST(SetupActionDescribe, TemplateOfTheElementNameInTheScriptsLanguage) {
  Script s(std::string("<Config>") + kDescriptions + "<Group><Probe Src=\"C:\\x\" Dst=\"b\"/></Group></Config>");
  CProbeAction action(s.Group()->ChildAt(0));
  CCodePageString text;
  EXPECT_RESULT(0, action.Describe(s.Descriptions(), nullptr, text));
  EXPECT_EQ(std::wstring(L"copy C:\\x and C:\\x"), text.W());
  // A retry describes again without reading the attributes again.
  EXPECT_RESULT(0, action.Describe(s.Descriptions(), nullptr, text));
  EXPECT_RESULT(0, action.Execute(nullptr));
  // Two descriptions and one execution share a single reading, the one made by the first Describe.
  EXPECT_EQ(1, action.reads);
  EXPECT_EQ(1, action.executed);
}

TEST(SetupActionDescribe, OtherLanguagesReadEnglishAndNeverThePreviousText) {
  // German (7), Japanese (5), Russian (4) ... read the English text.
  for (int32_t language : {4, 5, 7, 10, 11}) {
    Script s(std::string("<Config>") + kDescriptions + "<Group><Probe Src=\"s\" Dst=\"b\"/></Group></Config>",
             language);
    CProbeAction action(s.Group()->ChildAt(0));
    CCodePageString text(L"previous Z82.");
    EXPECT_RESULT(0, action.Describe(s.Descriptions(), nullptr, text));
    EXPECT_EQ(std::wstring(L"copy s and s"), text.W()) << language;
  }
  // A template without a text for the language gives an empty text, not the previous action's.
  Script s(
      "<Config><ActionDescString><Probe><zh_tw>tw $[src]</zh_tw></Probe></ActionDescString>"
      "<Group><Probe Src=\"s\" Dst=\"b\"/></Group></Config>",
      7);
  CProbeAction action(s.Group()->ChildAt(0));
  CCodePageString text(L"previous Z82.");
  EXPECT_RESULT(0, action.Describe(s.Descriptions(), nullptr, text));
  EXPECT_EQ(std::wstring(L""), text.W());
}

TEST(SetupActionDescribe, MissingTemplateOrFailedReadComesFirst) {
  Script s(
      "<Config><ActionDescString><Other>x</Other><probe>y</probe></ActionDescString>"
      "<Group><Probe Src=\"s\" Dst=\"b\"/><Probe Dst=\"b\"/></Group></Config>");
  CCodePageString text(L"kept");
  CProbeAction good(s.Group()->ChildAt(0));
  EXPECT_RESULT(Q_E_NODESC, good.Describe(s.Descriptions(), nullptr, text));
  EXPECT_RESULT(Q_E_NODESC, good.Describe(nullptr, nullptr, text));
  EXPECT_EQ(std::wstring(L"kept"), text.W());
  // The attribute failure is reported before the missing template.
  CProbeAction bad(s.Group()->ChildAt(1));
  EXPECT_RESULT(Q_E_NOATTR, bad.Describe(s.Descriptions(), nullptr, text));
  EXPECT_EQ(std::wstring(L"kept"), text.W());
}
