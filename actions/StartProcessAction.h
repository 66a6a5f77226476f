// StartProcess: starts a program (or opens a file) through the shell, hidden unless Silent is
// false, and waits until it ends unless Wait is false.
#pragma once
#include <cstdint>

#include "actions/SetupAction.h"

class CStartProcessAction : public CSetupAction {
 public:
  explicit CStartProcessAction(CScriptNode* element) : CSetupAction(element) {}

  // Src (required), CmdLine, then Silent and Wait (both true when absent).
  [[nodiscard]] uint32_t ReadAttributes(int32_t force) override;
  // "$[src]", then the fragments CmdLine="..." (only with a command line), Silent="..." and
  // Wait="...".
  [[nodiscard]] uint32_t Describe(CScriptNode* descriptions, CActionContext* context, CCodePageString& text) override;
  // 0 once the program was started (and, with Wait, has ended), else the shell's error. The
  // program's exit code is not looked at.
  [[nodiscard]] uint32_t Execute(CActionContext* context) override;

  const CCodePageString& Src() const { return m_src; }
  const CCodePageString& CmdLine() const { return m_cmdLine; }
  int32_t Silent() const { return m_silent; }
  int32_t Wait() const { return m_wait; }

 private:
  CCodePageString m_src;
  CCodePageString m_cmdLine;
  int32_t m_silent = 1;
  int32_t m_wait = 0;
};
