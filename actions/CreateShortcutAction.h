// CreateShortcut: writes a shell shortcut into RootPath (or a sub-folder of it) and tells the
// shell about the change.
#pragma once
#include <shlobj.h>

#include <cstdint>

#include "actions/SetupAction.h"
#include "sys/OsInfo.h"

// Tells the shell that something changed; tests replace it to see the call.
using ShellNotifier = decltype(&::SHChangeNotify);
// Sets the notifier (null restores SHChangeNotify) and returns the previous one.
ShellNotifier SetShellNotifierForTest(ShellNotifier notifier);

class CCreateShortcutAction : public CSetupAction {
 public:
  explicit CCreateShortcutAction(CScriptNode* element) : CSetupAction(element) {}

  // RootPath, Name, Src (required, in that order), then SubDirName, Icon, CmdLine and Index.
  [[nodiscard]] uint32_t ReadAttributes(int32_t force) override;
  // "$[path]": RootPath + "\" + SubDirName + "\" + Name as they are.
  [[nodiscard]] uint32_t Describe(CScriptNode* descriptions, CActionContext* context, CCodePageString& text) override;
  // CreateShortcutFile's status; the shell is told about the change whatever the status.
  [[nodiscard]] uint32_t Execute(CActionContext* context) override;

  const CCodePageString& RootPath() const { return m_rootPath; }
  const CCodePageString& SubDirName() const { return m_subDirName; }
  const CCodePageString& Name() const { return m_name; }
  const CCodePageString& Src() const { return m_src; }
  const CCodePageString& Icon() const { return m_icon; }
  const CCodePageString& CmdLine() const { return m_cmdLine; }
  int32_t Index() const { return m_index; }

 private:
  CCodePageString m_rootPath;
  CCodePageString m_subDirName;
  CCodePageString m_name;
  CCodePageString m_src;
  CCodePageString m_icon;
  int32_t m_index = 0;
  CCodePageString m_cmdLine;
  CFsRedirectionOff m_redirection;
};
