// The DelDir action over the file operations layer.
#include "actions/DelDirAction.h"

#include <windows.h>
#include <shlwapi.h>

#include <new>

#include "actions/ActionFactory.h"
#include "sys/FileOps.h"
#include "sys/ProtectedFolderList.h"
#include "text/Result.h"

// Reads a folder path and an emptiness switch from the script element, describes the step and
// removes the folder tree. Execute calls ReadAttributes first and returns its error before the
// folder is looked at. Describe puts the path into the template and adds the switch only when it
// is set.
uint32_t CDelDirAction::ReadAttributes(int32_t force) {
  bool skip = false;
  QRETURN_IF(BeginRead(force, &skip));
  if (skip) return Q_OK;
  const uint32_t result = ReadRequired("Src", m_src);
  if (result == Q_OK) m_checkIsEmpty = m_element->GetBoolAttribute("CheckIsEmpty", 1);
  return EndRead(result);
}

uint32_t CDelDirAction::Describe(CScriptNode* descriptions, CActionContext*, CCodePageString& text) {
  QRETURN_IF(LoadTemplate(descriptions, text));
  text.ReplaceAll(L"$[src]", m_src.W());
  if (m_checkIsEmpty) text.AppendWide(L" CheckIsEmpty=\"True\"");
  return Q_OK;
}

uint32_t CDelDirAction::Execute(CActionContext*) {
  QRETURN_IF(ReadAttributes(0));
  // A protected folder is refused even when it is empty.
  QRETURN_IF(CheckDeletableFolder(m_src.W()));
  if (m_checkIsEmpty == 1 && !PathIsDirectoryEmptyW(m_src.W())) return Q_OK;
  return RemoveDirectoryTree(m_src.W());
}

CSetupAction* NewDelDirAction(CScriptNode* element) { return new (std::nothrow) CDelDirAction(element); }
