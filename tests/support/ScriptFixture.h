// A small parsed script for action tests: the text between <Config> and </Config>, its first
// "Action" group's elements and its "ActionDescString" tree.
#pragma once
#include <memory>
#include <string>

#include "actions/ScriptNode.h"
#include "actions/SetupAction.h"
#include "tests/support/TestSupport.h"
#include "xml/XmlDocument.h"

namespace qtest {

class ScriptFixture {
 public:
  explicit ScriptFixture(const std::string& configBody, int32_t language = 1) {
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Config>" + configBody + "</Config>";
    CXmlDocument d = nullptr;
    EXPECT_RESULT(0, XmlParseBuffer(text.data(), text.size(), &d));
    m_doc.reset(d);
    XmlNode root = nullptr;
    if (d) (void)XmlFindChild(d, "Config", &root);  // none: no tree
    if (root) m_tree.reset(new CScriptNode(root, kXmlUtf8, language));
  }
  // The i-th element of the first "Action" group.
  CScriptNode* Action(uint32_t i = 0) const {
    CScriptNode* group = m_tree ? m_tree->FindChild("Action") : nullptr;
    return group ? group->ChildAt(i) : nullptr;
  }
  CScriptNode* Descriptions() const { return m_tree ? m_tree->FindChild("ActionDescString") : nullptr; }

 private:
  XmlDocumentPtr m_doc;
  std::unique_ptr<CScriptNode> m_tree;
};

// A script whose first "Action" group holds the elements, beside an "ActionDescString" element
// that holds the templates.
inline ScriptFixture ActionGroupScript(const std::string& templates, const std::string& elements,
                                       int32_t language = 1) {
  return ScriptFixture("<Action>" + elements + "</Action><ActionDescString>" + templates + "</ActionDescString>",
                       language);
}

// The description an action gives, or "failed 0x%08X" with its failure code.
inline std::wstring DescribeText(CSetupAction& action, CScriptNode* descriptions) {
  CCodePageString text;
  const uint32_t r = action.Describe(descriptions, nullptr, text);
  if (r != 0) {
    wchar_t code[32];
    swprintf(code, 32, L"failed 0x%08X", (unsigned)r);
    return code;
  }
  return text.W();
}

}  // namespace qtest
