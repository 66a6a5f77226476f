// RegCertFile over the certificate store module.
#include "actions/RegCertFileAction.h"

#include <memory>
#include <new>

#include "actions/ActionFactory.h"
#include "sys/CertStore.h"
#include "text/Result.h"

// Adds the certificate from a file to a named store. Execute runs ReadAttributes, then
// ReadCertificateFile, then AddEncodedCertificate, and the first error ends the sequence. The
// file's bytes belong to Execute and are freed when it returns.
CSetupAction* NewRegCertFileAction(CScriptNode* element) { return new (std::nothrow) CRegCertFileAction(element); }

uint32_t CRegCertFileAction::ReadAttributes(int32_t force) {
  bool skip = false;
  QRETURN_IF(BeginRead(force, &skip));
  if (skip) return 0;
  uint32_t r = ReadRequired("Src", m_src);
  if (r == 0) {
    r = m_element->GetAttribute("StoreName", m_storeName);
    // Only an absent attribute selects the default; another error from GetAttribute is kept and
    // passed to EndRead.
    if (r == Q_E_NOATTR) {
      m_storeName.AssignWide(L"MY");
      r = 0;
    } else if (r == 0 && m_storeName.AnsiEmpty()) {
      r = Q_E_INVALIDARG;
    }
  }
  return EndRead(r);
}

uint32_t CRegCertFileAction::Describe(CScriptNode* descriptions, CActionContext*, CCodePageString& text) {
  QRETURN_IF(LoadTemplate(descriptions, text));
  text.ReplaceAll(L"$[src]", m_src.W());
  text.ReplaceAll(L"$[store]", m_storeName.W());
  return 0;
}

uint32_t CRegCertFileAction::Execute(CActionContext*) {
  QRETURN_IF(ReadAttributes(0));
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  // The whole file is read first, so a failed read returns before the store is involved.
  QRETURN_IF(ReadCertificateFile(m_src.W(), &bytes, &size));
  return AddEncodedCertificate(m_storeName.W(), bytes.get(), size);
}
