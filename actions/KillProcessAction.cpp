// KillProcess: by name or full path through the process list, or one process by id.
#include "actions/KillProcessAction.h"

#include <windows.h>

#include <new>

#include "actions/ActionFactory.h"
#include "sys/ProcessOps.h"
#include "text/Result.h"

// Picks processes by name or by one id and ends them. ReadAttributes settles which of the two
// applies, and Describe and Execute follow that choice by testing whether m_name is empty. Execute
// calls ReadAttributes first, so an element with neither a name nor an id ends no process.
uint32_t CKillProcessAction::ReadAttributes(int32_t force) {
  bool skip = false;
  QRETURN_IF(BeginRead(force, &skip));
  if (skip) return Q_OK;
  uint32_t result = m_element->GetAttribute("Name", m_name);
  if (result == Q_OK) {
    // A Name that is present but empty is an error of its own; Pid is not tried as a substitute.
    if (m_name.AnsiEmpty()) result = Q_E_INVALIDARG;
  } else {
    m_pid = m_element->GetIntAttribute("Pid", 0);
    result = m_pid != 0 ? Q_OK : Q_E_NODESC;
  }
  return EndRead(result);
}

uint32_t CKillProcessAction::Describe(CScriptNode* descriptions, CActionContext*, CCodePageString& text) {
  QRETURN_IF(LoadTemplate(descriptions, text));
  if (!m_name.AnsiEmpty()) {
    text.ReplaceAll(L"$[pname]", m_name.W());
  } else {
    const CCodePageString pid(m_pid);
    text.ReplaceAll(L"$[pname]", pid.W());
  }
  return Q_OK;
}

uint32_t CKillProcessAction::Execute(CActionContext*) {
  QRETURN_IF(ReadAttributes(0));
  if (!m_name.AnsiEmpty()) return KillProcessByName(m_name.W());
  return EndProcessById((DWORD)m_pid);
}

CSetupAction* NewKillProcessAction(CScriptNode* element) { return new (std::nothrow) CKillProcessAction(element); }
