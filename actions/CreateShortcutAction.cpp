// CreateShortcut: the attributes handed to CreateShortcutFile, then the shell's change notice.
#include "actions/CreateShortcutAction.h"

#include <new>

#include "actions/ActionFactory.h"
#include "actions/ShortcutFile.h"
#include "text/Result.h"

namespace {
// Reads the attributes of a shortcut element, creates the shortcut from them and then notifies the
// shell through this pointer. The pointer is shared by all action objects, so replacing it with
// SetShellNotifierForTest affects each later Execute until it is set again. Execute starts with
// ReadAttributes itself and stops there on an error, before the shortcut or the notice.
ShellNotifier g_notifier = ::SHChangeNotify;
}  // namespace

ShellNotifier SetShellNotifierForTest(ShellNotifier notifier) {
  ShellNotifier previous = g_notifier;
  g_notifier = notifier ? notifier : ::SHChangeNotify;
  return previous;
}

uint32_t CCreateShortcutAction::ReadAttributes(int32_t force) {
  bool skip = false;
  QRETURN_IF(BeginRead(force, &skip));
  if (skip) return Q_OK;
  uint32_t result = ReadRequired("RootPath", m_rootPath);
  // The first failure stops the chain: without Name, Src is not read, and the error of Name is
  // what reaches EndRead.
  if (result == Q_OK) result = ReadRequired("Name", m_name);
  if (result == Q_OK) result = ReadRequired("Src", m_src);
  if (result == Q_OK) {
    ReadOptional("SubDirName", m_subDirName);
    ReadOptional("Icon", m_icon);
    ReadOptional("CmdLine", m_cmdLine);
    m_index = m_element->GetIntAttribute("Index", 0);
  }
  return EndRead(result);
}

uint32_t CCreateShortcutAction::Describe(CScriptNode* descriptions, CActionContext*, CCodePageString& text) {
  QRETURN_IF(LoadTemplate(descriptions, text));
  ReplacePath(text, m_rootPath, m_subDirName, m_name);
  return Q_OK;
}

uint32_t CCreateShortcutAction::Execute(CActionContext*) {
  QRETURN_IF(ReadAttributes(0));
  const uint32_t status =
      CreateShortcutFile(m_rootPath.W(), m_subDirName.W(), m_name.W(), m_src.W(), m_icon.W(), m_index, m_cmdLine.W());
  // SHCNE_ASSOCCHANGED concerns no particular item, so both item pointers are null.
  g_notifier(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return status;
}

CSetupAction* NewCreateShortcutAction(CScriptNode* element) {
  return new (std::nothrow) CCreateShortcutAction(element);
}
