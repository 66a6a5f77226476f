// The DelFile action over the file operations layer.
#include "actions/DelFileAction.h"

#include <new>

#include "actions/ActionFactory.h"
#include "sys/FileOps.h"
#include "text/Result.h"

// Reads the path of one file and its options from the script element, describes the step and
// removes the file. Execute calls ReadAttributes first, then lets the os rule decide whether
// RemoveFile is reached.
uint32_t CDelFileAction::ReadAttributes(int32_t force) {
  bool skip = false;
  QRETURN_IF(BeginRead(force, &skip));
  if (skip) return Q_OK;
  const uint32_t result = ReadRequired("Src", m_src);
  if (result == Q_OK) {
    m_unregister = m_element->GetBoolAttribute("Unregister", 0);
    // Cleared first so that a value from an earlier read cannot remain when the attribute is now
    // absent.
    m_os.Clear();
    ReadOptional("os", m_os);
  }
  return EndRead(result);
}

uint32_t CDelFileAction::Describe(CScriptNode* descriptions, CActionContext*, CCodePageString& text) {
  QRETURN_IF(LoadTemplate(descriptions, text));
  text.ReplaceAll(L"$[src]", m_src.W());
  if (m_unregister) text.AppendWide(L" UnRegister=\"True\"");
  return Q_OK;
}

uint32_t CDelFileAction::Execute(CActionContext*) {
  QRETURN_IF(ReadAttributes(0));
  if (IsOs64Only(m_os) && !IsNativeX64()) return Q_OK;
  return RemoveFile(m_src.W());
}

CSetupAction* NewDelFileAction(CScriptNode* element) { return new (std::nothrow) CDelFileAction(element); }
