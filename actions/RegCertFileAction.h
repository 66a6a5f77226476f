// RegCertFile: adds one DER-encoded certificate file to a system certificate store, replacing an
// existing copy of the same certificate.
#pragma once
#include "actions/SetupAction.h"

class CRegCertFileAction : public CSetupAction {
 public:
  explicit CRegCertFileAction(CScriptNode* element) : CSetupAction(element) {}

  // "Src" required and not empty; "StoreName" "MY" when absent, never present and empty.
  [[nodiscard]] uint32_t ReadAttributes(int32_t force) override;
  // "$[src]" becomes Src, "$[store]" StoreName.
  [[nodiscard]] uint32_t Describe(CScriptNode* descriptions, CActionContext* context, CCodePageString& text) override;
  // 2 for a missing file, Q_E_MALFORMED for an empty one, Q_E_NOMEM, otherwise 0 or the error of
  // the failing system call. The store is never left open.
  [[nodiscard]] uint32_t Execute(CActionContext* context) override;

  const CCodePageString& Source() const { return m_src; }
  const CCodePageString& StoreName() const { return m_storeName; }

 private:
  CCodePageString m_src;
  CCodePageString m_storeName;
};
