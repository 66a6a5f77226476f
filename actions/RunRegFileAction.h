// RunRegFile: imports a registry file with the system's registry editor, hidden and waited for.
// Without os="os64" it imports only on a 32-bit system; with it, only on a 64-bit one.
#pragma once
#include <cstdint>

#include "actions/SetupAction.h"
#include "sys/OsInfo.h"
#include "text/TextUtil.h"

// The editor and its parameters: on a 64-bit system windowsFolder + "\regedit.exe" for key64 and
// windowsFolder + "\SysWOW64\regedit.exe" otherwise; on a 32-bit system always windowsFolder +
// "\regedit.exe". The parameters are " /s " + src in double quotes, or src as given when it is
// one path in double quotes already. 0; Q_E_SMALLBUF when the editor's path does not fit (editor
// then empty); Q_E_INVALIDARG when src holds a '"' anywhere else (parameters then empty).
[[nodiscard]] uint32_t PlanRegFileImport(int native64, int key64, const wchar_t* windowsFolder, const wchar_t* src,
                                         wchar_t (&editor)[Q_PATH], CCodePageString& parameters);

class CRunRegFileAction : public CSetupAction {
 public:
  explicit CRunRegFileAction(CScriptNode* element) : CSetupAction(element) {}

  [[nodiscard]] uint32_t ReadAttributes(int32_t force) override;
  [[nodiscard]] uint32_t Describe(CScriptNode* descriptions, CActionContext* context, CCodePageString& text) override;
  // 0 once the editor has run (its exit code is not looked at), else the start's error.
  [[nodiscard]] uint32_t Execute(CActionContext* context) override;

  const CCodePageString& Src() const { return m_src; }
  int32_t Key64() const { return m_key64; }
  const CCodePageString& Os() const { return m_os; }

 private:
  CCodePageString m_src;
  CCodePageString m_os;
  int32_t m_key64 = 0;
  CFsRedirectionOff m_redirection;
};
