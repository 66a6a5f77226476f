// The DelFile action over the file operations layer.
#include "actions/DelFileAction.h"

#include <cwchar>
#include <new>
#include <string>

#include "actions/ActionFactory.h"
#include "sys/FileOps.h"
#include "sys/ProtectedFolderList.h"
#include "text/Result.h"

namespace {

// A DelFile names one file; a protected folder named itself, or a wildcard in one (which would mean
// emptying it), is refused with Q_E_PROTECTED. A wildcard elsewhere names no file, as before.
uint32_t CheckDeletableTarget(const wchar_t* src) {
  QRETURN_IF(CheckDeletableFolder(src));
  const wchar_t* name = src;
  for (const wchar_t* c = src; *c; ++c) {
    if (*c == L'\\' || *c == L'/') name = c + 1;
  }
  if (!wcschr(name, L'*') && !wcschr(name, L'?')) return Q_OK;
  const std::wstring folder(src, (size_t)(name - src));
  return CheckDeletableFolder(folder.empty() ? L"." : folder.c_str());
}

}  // namespace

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
  QRETURN_IF(CheckDeletableTarget(m_src.W()));
  return RemoveFile(m_src.W());
}

CSetupAction* NewDelFileAction(CScriptNode* element) { return new (std::nothrow) CDelFileAction(element); }
