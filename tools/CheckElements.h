// The check's rule for action elements against the element and attribute table: an element no
// action takes (with the nearest name), attributes no action reads, required attributes missing or
// empty, each value through CheckValues, and the description template of a main group's element.
#pragma once
#include <set>
#include <string>

#include "actions/ActionFactory.h"
#include "actions/ScriptNode.h"
#include "engine/ActionContext.h"
#include "tools/ScriptSchema.h"
#include "tools/ScriptText.h"

class CElementCheck {
 public:
  // root: the product folder with its closing backslash; descriptions: the expanded
  // ActionDescString tree, or null.
  CElementCheck(CCheckReport& report, const std::wstring& root, CScriptNode* descriptions)
      : m_report(report), m_root(root), m_descriptions(descriptions) {}
  CElementCheck(const CElementCheck&) = delete;
  CElementCheck& operator=(const CElementCheck&) = delete;

  // One element of a group: element as expanded, raw as written.
  void Check(const GroupSpec& group, CScriptNode* element, XmlNode raw);

 private:
  // The attributes as written against the table: unknown names, required ones, values.
  void CheckAttributes(const ElementSpec& schema, CScriptNode* element, XmlNode raw);

  CCheckReport& m_report;
  std::wstring m_root;
  CScriptNode* m_descriptions;
  CActionFactory m_factory;
  CActionContext m_context;
  std::set<std::string> m_templateTold;
};
