// The action factory: the fourteen registrations, exact name matching, the entry and name limits
// and the refusals of Register. Create is tested with a probe action of this test's own.
#include "actions/ActionFactory.h"

#include <memory>
#include <string>

#include "actions/ScriptNode.h"
#include "actions/SetupAction.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"

namespace {

// Carries a tag that tells which creation function made the object. The overrides do no work and
// return 0, since the factory tests need only the object itself.
class CProbeAction : public CSetupAction {
 public:
  CProbeAction(CScriptNode* element, int tag) : CSetupAction(element), m_tag(tag) {}
  uint32_t ReadAttributes(int32_t) override { return 0; }
  uint32_t Describe(CScriptNode*, CActionContext*, CCodePageString&) override { return 0; }
  uint32_t Execute(CActionContext*) override { return 0; }
  int m_tag;
};

CSetupAction* NewProbeOne(CScriptNode* e) { return new CProbeAction(e, 1); }
CSetupAction* NewProbeTwo(CScriptNode* e) { return new CProbeAction(e, 2); }
CSetupAction* NewNothing(CScriptNode*) { return nullptr; }

// A node named name, with the document that holds it.
struct NamedNode {
  // The name is put into the markup unescaped, so it must be a valid XML element name.
  explicit NamedNode(const std::string& name) {
    const std::string text = "<" + name + "/>";
    CXmlDocument d = nullptr;
    EXPECT_RESULT(0, XmlParseBuffer(text.data(), text.size(), &d));
    doc.reset(d);
    XmlNode e = nullptr;
    EXPECT_RESULT(0, XmlFindChild(d, name.c_str(), &e));
    node.reset(new CScriptNode(e, kXmlUtf8, 1));
  }
  // Declared before node because members are destroyed in reverse order: the node, which was built
  // from an element of this document, goes first.
  XmlDocumentPtr doc;
  std::unique_ptr<CScriptNode> node;
};

// The probe made for name, or 0 when Create gave none.
int CreatedTag(CActionFactory& factory, const std::string& name) {
  // 0 can mean "none" because the probes use tags 1 and 2. The cast below holds only for probes,
  // so do not pass a name that one of the built-in entries matches. The action is declared after n
  // and is therefore deleted before its node.
  NamedNode n(name);
  std::unique_ptr<CSetupAction> action(factory.Create(n.node.get()));
  if (!action) return 0;
  EXPECT_EQ(n.node.get(), action->Element());
  return static_cast<CProbeAction*>(action.get())->m_tag;
}

}  // namespace

TEST(ActionFactory, RegistersTheFourteenActionElementsInOrder) {
  CActionFactory factory;
  const char* const names[] = {"KillProcess", "StartProcess",       "File",           "DelFile",
                               "DelDir",      "CreateShortcut",     "AddRegister",    "RunRegFile",
                               "DelRegister", "AddTrustedSite",     "DelTrustedSite", "RegCertFile",
                               "UnRegCert",   "SetAppTaskScheduler"};
  ASSERT_EQ(14u, factory.Count());
  for (uint32_t i = 0; i < 14; ++i) EXPECT_STREQ(names[i], factory.NameAt(i)) << i;
  EXPECT_EQ(nullptr, factory.NameAt(14));
  EXPECT_EQ(0, factory.RefCount());
}

TEST(ActionFactory, ElementsThatNoEntryMatchesGiveNone) {
  CActionFactory factory;
  // Names in another case, or near the real ones, match nothing.
  for (const char* name : {"file", "FILE", "Files", "Fil", "delfile", "Insall", "Action"}) {
    EXPECT_EQ(0, CreatedTag(factory, name)) << name;
  }
  EXPECT_EQ(nullptr, factory.Create(nullptr));
  // A wrapper around no element: Create must cope with it just as with a null pointer.
  CScriptNode empty(nullptr, kXmlUtf8, 1);
  EXPECT_EQ(nullptr, factory.Create(&empty));
}

TEST(ActionFactory, CreateCallsTheFirstExactlyMatchingEntry) {
  CActionFactory factory;
  ASSERT_EQ(1, factory.Register("Probe", NewProbeOne));
  // A repeated name is accepted and counted, but the lookup stops at the earlier entry, so tag 1
  // is expected for "Probe". The lower-case name is an entry of its own.
  ASSERT_EQ(1, factory.Register("Probe", NewProbeTwo));
  ASSERT_EQ(1, factory.Register("probe", NewProbeTwo));
  ASSERT_EQ(1, factory.Register("Null", NewNothing));
  EXPECT_EQ(18u, factory.Count());
  EXPECT_EQ(1, CreatedTag(factory, "Probe"));
  EXPECT_EQ(2, CreatedTag(factory, "probe"));
  EXPECT_EQ(0, CreatedTag(factory, "PROBE"));
  EXPECT_EQ(0, CreatedTag(factory, "Null"));  // the class gave none
}

TEST(ActionFactory, RegisterRefusesNullOrEmptyNamesAndNullFunctions) {
  CActionFactory factory;
  EXPECT_EQ(0, factory.Register(nullptr, NewProbeOne));
  EXPECT_EQ(0, factory.Register("", NewProbeOne));
  EXPECT_EQ(0, factory.Register("Probe", nullptr));
  EXPECT_EQ(14u, factory.Count());
  // Shows that the refused calls left no entry behind.
  EXPECT_EQ(0, CreatedTag(factory, "Probe"));
}

TEST(ActionFactory, NamesAreCutAtSixtyFourCharacters) {
  CActionFactory factory;
  const std::string exact(64, 'N');
  const std::string longer = exact + "Tail";
  // 68 characters are given and 64 are kept. An element with the full name therefore finds
  // nothing, the 64-character one finds this first entry, and 63 characters do not match as a
  // prefix.
  ASSERT_EQ(1, factory.Register(longer.c_str(), NewProbeOne));
  ASSERT_EQ(1, factory.Register(exact.c_str(), NewProbeTwo));  // equal to the cut one: never reached
  EXPECT_EQ(exact, factory.NameAt(14));
  EXPECT_EQ(0, CreatedTag(factory, longer));
  EXPECT_EQ(1, CreatedTag(factory, exact));
  EXPECT_EQ(0, CreatedTag(factory, std::string(63, 'N')));
}

TEST(ActionFactory, HoldsAtMostTwoHundredFiftySixEntries) {
  CActionFactory factory;
  // Adds entries 14 to 255, which is 242 registrations. Only the last gets tag 2, so the check on
  // Probe255 proves that the final slot is reached and not confused with an earlier one.
  for (uint32_t i = factory.Count(); i < CActionFactory::kMaxEntries; ++i) {
    const std::string name = "Probe" + std::to_string(i);
    ASSERT_EQ(1, factory.Register(name.c_str(), i == 255 ? NewProbeTwo : NewProbeOne)) << i;
  }
  EXPECT_EQ(256u, factory.Count());
  EXPECT_EQ(0, factory.Register("OneTooMany", NewProbeOne));
  EXPECT_EQ(256u, factory.Count());
  EXPECT_EQ(nullptr, factory.NameAt(256));
  EXPECT_EQ(0, CreatedTag(factory, "OneTooMany"));
  EXPECT_EQ(2, CreatedTag(factory, "Probe255"));
  EXPECT_EQ(1, CreatedTag(factory, "Probe14"));
}
