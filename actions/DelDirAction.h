// DelDir: deletes a folder with everything in it, or by default only when it is empty.
#pragma once
#include <cstdint>

#include "actions/SetupAction.h"
#include "sys/OsInfo.h"

// With CheckIsEmpty set (the default) a folder that has entries, is missing or is not a folder is
// left alone and the action succeeds. Entries in use are left to the next restart. WOW64
// file-system redirection is off while the object lives.
class CDelDirAction : public CSetupAction {
 public:
  explicit CDelDirAction(CScriptNode* element) : CSetupAction(element) {}

  [[nodiscard]] uint32_t ReadAttributes(int32_t force) override;
  [[nodiscard]] uint32_t Describe(CScriptNode* descriptions, CActionContext* context, CCodePageString& text) override;
  [[nodiscard]] uint32_t Execute(CActionContext* context) override;

  const CCodePageString& Src() const { return m_src; }
  int32_t CheckIsEmpty() const { return m_checkIsEmpty; }

 private:
  CFsRedirectionOff m_redirection;
  CCodePageString m_src;
  int32_t m_checkIsEmpty = 1;
};
