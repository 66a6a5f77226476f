// UnRegCert: deletes from a system certificate store every certificate bound to a private key of
// the given key provider (and container) whose key usage and key algorithm are selected.
#pragma once
#include <windows.h>
#include <wincrypt.h>

#include <cstdint>

#include "actions/SetupAction.h"

// What a run deletes. The masks' bits are the key specifications (1 key exchange, 2 signature)
// and the decoder's key algorithm codes (1 RSA, 2 SM2).
struct UnRegCertFilter {
  uint32_t algorithmMask;
  uint32_t usageMask;
  const wchar_t* provider;   // null: any provider
  const wchar_t* container;  // null: any container
};

class CUnRegCertAction : public CSetupAction {
 public:
  explicit CUnRegCertAction(CScriptNode* element) : CSetupAction(element) {}

  // "StoreName", "CertType", "KeySpec" required and not empty; "CspName", "CntName" optional.
  [[nodiscard]] uint32_t ReadAttributes(int32_t force) override;
  // "$[store]" becomes StoreName, "$[src]" CertType.
  [[nodiscard]] uint32_t Describe(CScriptNode* descriptions, CActionContext* context, CCodePageString& text) override;
  // 0, or the error of opening the store; what is or is not deleted is not reported.
  [[nodiscard]] uint32_t Execute(CActionContext* context) override;

  // The filter of the attributes: case-sensitive substrings "RSA", "SM2", "KEYEXCHANGE",
  // "SIGNATURE"; empty provider and container names filter nothing.
  static UnRegCertFilter FilterFor(const wchar_t* certType, const wchar_t* keySpec, const wchar_t* cspName,
                                   const wchar_t* cntName);
  // Whether a certificate with this key provider record passes the provider, container and
  // KeySpec tests (names compared without regard to case; KeySpec values other than
  // 1 and 2 pass).
  static bool KeyMatches(const UnRegCertFilter& filter, const CRYPT_KEY_PROV_INFO& key);
  // The key algorithm code of an encoded certificate; one that cannot be decoded counts as RSA.
  static uint32_t KeyAlgorithmOf(const BYTE* encoded, DWORD size);
  // Whether that code is selected: RSA and SM2 by their bits, every other code passes.
  static bool AlgorithmMatches(const UnRegCertFilter& filter, uint32_t algorithm);

 private:
  CCodePageString m_storeName, m_certType, m_keySpec, m_cspName, m_cntName;
};
