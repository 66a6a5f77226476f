// File: copies one file, or the whole content of a folder, to a destination; optionally only when
// the source is not older than the installed file, optionally registering the copy as a COM server.
#pragma once
#include <cstdint>

#include "actions/SetupAction.h"
#include "sys/OsInfo.h"

class CCopySource;

// Src ending in "*" or "\" copies a folder: a "*" is dropped from Src and the last character from
// Dest, and the shortened values stay for a retry. WOW64 file-system redirection is off while the
// object lives, so the paths are used as written.
class CFileAction : public CSetupAction {
 public:
  explicit CFileAction(CScriptNode* element) : CSetupAction(element) {}

  [[nodiscard]] uint32_t ReadAttributes(int32_t force) override;
  [[nodiscard]] uint32_t Describe(CScriptNode* descriptions, CActionContext* context, CCodePageString& text) override;
  [[nodiscard]] uint32_t Execute(CActionContext* context) override;

  const CCodePageString& Src() const { return m_src; }
  const CCodePageString& Dest() const { return m_dest; }
  int32_t Register() const { return m_register; }
  int32_t CmpVer() const { return m_cmpVer; }
  const CCodePageString& Os() const { return m_os; }

 private:
  [[nodiscard]] uint32_t CopyFolder(const CCopySource* sources);
  [[nodiscard]] uint32_t CopySingleFile(const CCopySource* sources);

  CFsRedirectionOff m_redirection;
  CCodePageString m_src;
  CCodePageString m_dest;
  int32_t m_register = 0;
  int32_t m_cmpVer = 0;
  CCodePageString m_os;
};
