// StartProcess: one shell start with the show state and wait time from the script.
#include "actions/StartProcessAction.h"

#include <windows.h>

#include <new>

#include "actions/ActionFactory.h"
#include "sys/ProcessOps.h"
#include "text/Result.h"

// Starts the program named by Src through RunProgram, with its options taken from the script.
// Describe and Execute each make sure the attributes are loaded first, and a read that has
// succeeded is not repeated unless forced.
uint32_t CStartProcessAction::ReadAttributes(int32_t force) {
  bool skip = false;
  QRETURN_IF(BeginRead(force, &skip));
  if (skip) return Q_OK;
  const uint32_t result = ReadRequired("Src", m_src);
  if (result == Q_OK) {
    ReadOptional("CmdLine", m_cmdLine);
    // Absent flags count as true, but a present value other than "true" gives 0, so Silent="yes"
    // turns silence off.
    m_silent = m_element->GetBoolAttribute("Silent", 1);
    m_wait = m_element->GetBoolAttribute("Wait", 1);
  }
  return EndRead(result);
}

uint32_t CStartProcessAction::Describe(CScriptNode* descriptions, CActionContext*, CCodePageString& text) {
  QRETURN_IF(LoadTemplate(descriptions, text));
  text.ReplaceAll(L"$[src]", m_src.W());
  if (!m_cmdLine.AnsiEmpty()) {
    text.AppendWide(L" CmdLine=\"");
    text.Append(m_cmdLine);
    text.AppendWide(L"\"");
  }
  text.AppendWide(m_silent ? L" Silent=\"true\"" : L" Silent=\"false\"");
  text.AppendWide(m_wait ? L" Wait=\"true\"" : L" Wait=\"false\"");
  return Q_OK;
}

uint32_t CStartProcessAction::Execute(CActionContext*) {
  QRETURN_IF(ReadAttributes(0));
  // With Wait off the time limit is 0 instead of INFINITE.
  return RunProgram(m_src.W(), m_cmdLine.W(), m_silent, m_wait ? INFINITE : 0);
}

CSetupAction* NewStartProcessAction(CScriptNode* element) { return new (std::nothrow) CStartProcessAction(element); }
