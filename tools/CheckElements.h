// The check's rule for action elements against the element and attribute table: an element no
// action takes (with the nearest name), attributes no action reads, required attributes missing or
// empty, each value through CheckValues, and the description template of a main group's element.
#pragma once
#include <set>
#include <string>

#include "actions/ActionFactory.h"
#include "actions/ScriptNode.h"
#include "actions/ActionContext.h"
#include "engine/SetupScript.h"
#include "tools/CheckProtected.h"
#include "tools/CheckSources.h"
#include "tools/ScriptSchema.h"
#include "tools/ScriptText.h"

class CElementCheck {
 public:
  // root: the product folder with its closing backslash; descriptions: the expanded
  // ActionDescString tree, or null; script: the expanded script; variables: its variables as
  // written; folders: the built-in folders a deletion must not remove.
  CElementCheck(CCheckReport& report, const std::wstring& root, CScriptNode* descriptions, const CSetupScript& script,
                const VariableTexts& variables, const std::vector<NamedFolder>& folders)
      : m_report(report), m_root(root), m_descriptions(descriptions), m_script(script), m_variables(variables),
        m_folders(folders) {}
  CElementCheck(const CElementCheck&) = delete;
  CElementCheck& operator=(const CElementCheck&) = delete;

  // One element of a group: element as expanded, raw as written.
  void Check(const GroupSpec& group, CScriptNode* element, XmlNode raw);

 private:
  // The attributes as written against the table: unknown names, required ones, values.
  void CheckAttributes(const ElementSpec& schema, CScriptNode* element, XmlNode raw);

  // The rules on what an element reads from and deletes: sources outside the package, protected
  // roots, REG_DWORD data.
  void CheckTargets(const std::string& name, CScriptNode* element, XmlNode raw);
  // The variables of a text as written that expand to nothing.
  std::vector<std::string> Emptied(const std::string& raw) const;

  CCheckReport& m_report;
  std::wstring m_root;
  CScriptNode* m_descriptions;
  const CSetupScript& m_script;
  const VariableTexts& m_variables;
  const std::vector<NamedFolder> m_folders;
  CActionFactory m_factory;
  CActionContext m_context;
  std::set<std::string> m_templateTold;
};
