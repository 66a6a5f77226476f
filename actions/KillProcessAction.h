// KillProcess: ends the running processes of one image name (in any folder) or one full image path,
// or one process by id; each is asked to close first and terminated when it does not.
#pragma once
#include <cstdint>

#include "actions/SetupAction.h"
#include "sys/OsInfo.h"

class CKillProcessAction : public CSetupAction {
 public:
  explicit CKillProcessAction(CScriptNode* element) : CSetupAction(element) {}

  // Name; only when it is absent, Pid (Q_E_NODESC when that is absent or 0).
  [[nodiscard]] uint32_t ReadAttributes(int32_t force) override;
  // "$[pname]": the name, or the id in decimal when there is no name.
  [[nodiscard]] uint32_t Describe(CScriptNode* descriptions, CActionContext* context, CCodePageString& text) override;
  // By name: 0 when nothing matched or every match has ended, else the termination's error. By id:
  // 0 when the process has ended, the error of opening it (ERROR_INVALID_PARAMETER when no process
  // has the id), or ERROR_TIMEOUT when it is still running.
  [[nodiscard]] uint32_t Execute(CActionContext* context) override;

  const CCodePageString& Name() const { return m_name; }
  int32_t Pid() const { return m_pid; }

 private:
  CCodePageString m_name;
  int32_t m_pid = 0;
  CFsRedirectionOff m_redirection;
};
