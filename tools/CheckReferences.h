// The check's rule for $( references and the texts they name: each reference closed and naming a
// variable of every language, each localized entry with its three texts, each string id the
// program asks for defined.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "tools/ScriptText.h"

class CReferenceCheck {
 public:
  // root: the product folder with its closing backslash; scriptPath: its SetupScript.xml.
  CReferenceCheck(const CScriptText& script, CCheckReport& report, const std::wstring& root,
                  const std::wstring& scriptPath)
      : m_script(script), m_report(report), m_root(root), m_scriptPath(scriptPath) {}
  ~CReferenceCheck();  // deletes the copy UseClosedCopy wrote
  CReferenceCheck(const CReferenceCheck&) = delete;
  CReferenceCheck& operator=(const CReferenceCheck&) = delete;

  // Every $( reference: closed, and naming a variable of every language. The names that make a
  // language's expansion fail are remembered, so that the engine's failure is not told twice.
  void CheckReferences();
  // Texts: each entry of CustomString and ActionDescString that lacks a language, once; an error
  // when something uses it (a string id the program asks for, a reference, the template of an
  // element of a main group), else a warning. Each string id the program asks for that the script
  // does not define at all, once.
  void CheckTexts();
  // A reference left open stops every expansion: the engine then reads a copy of the script in
  // the temporary folder with each such "$(" made a plain "(" (the places stay the same), so that
  // the rest is still checked. False when the copy cannot be written.
  bool UseClosedCopy();

  const std::wstring& EngineScript() const { return m_engineScript; }  // what the engine loads
  bool Faults() const { return m_referenceFaults; }                    // some language's expansion fails
  const std::set<std::string>& ClosedNames() const { return m_closed; }
  // A name the engine defines (pf32, srcroot, ...) that the script does not define itself.
  bool IsBuiltin(const std::string& name);

 private:
  const char* NearestVariable(const std::string& name);

  const CScriptText& m_script;
  CCheckReport& m_report;
  std::wstring m_root;
  std::wstring m_scriptPath;
  std::set<std::string> m_referenced;
  std::set<std::string> m_closed;  // the names of the closed references
  std::vector<size_t> m_unclosed;  // the offsets of the references left open
  std::wstring m_copy;             // the copy with those closed, when there are any
  std::wstring m_engineScript;
  bool m_referenceFaults = false;
  bool m_builtinsRead = false;
  std::set<std::string> m_builtins;
};
