// DelFile: deletes one file; a file in use is moved aside and deleted at the next restart.
#pragma once
#include <cstdint>

#include "actions/SetupAction.h"
#include "sys/OsInfo.h"

// Unregister is read and shown in the description only: the file is deleted without being
// unregistered first. WOW64 file-system redirection is off while the object lives.
class CDelFileAction : public CSetupAction {
 public:
  explicit CDelFileAction(CScriptNode* element) : CSetupAction(element) {}

  [[nodiscard]] uint32_t ReadAttributes(int32_t force) override;
  [[nodiscard]] uint32_t Describe(CScriptNode* descriptions, CActionContext* context, CCodePageString& text) override;
  [[nodiscard]] uint32_t Execute(CActionContext* context) override;

  const CCodePageString& Src() const { return m_src; }
  int32_t Unregister() const { return m_unregister; }
  const CCodePageString& Os() const { return m_os; }

 private:
  CFsRedirectionOff m_redirection;
  CCodePageString m_src;
  int32_t m_unregister = 0;
  CCodePageString m_os;
};
