// UnRegCert over the certificate store module and the certificate decoder.
#include "actions/UnRegCertAction.h"

#include <cwchar>
#include <memory>
#include <new>

#include "actions/ActionFactory.h"
#include "cert/CertDecoder.h"
#include "sys/CertStore.h"
#include "text/Result.h"
#include "text/TextUtil.h"

CSetupAction* NewUnRegCertAction(CScriptNode* element) { return new (std::nothrow) CUnRegCertAction(element); }

namespace {

// The key provider record of one certificate, in a buffer that grows as needed and is reused for
// every certificate of a walk.
class CKeyInfoReader {
 public:
  explicit CKeyInfoReader(const CertApi* api) : m_api(api) {}
  // The record, or null when the certificate has none, an empty one, or it cannot be read.
  const CRYPT_KEY_PROV_INFO* Read(PCCERT_CONTEXT cert) {
    DWORD size = 0;
    if (!m_api->GetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) return nullptr;
    if (size < sizeof(CRYPT_KEY_PROV_INFO)) return nullptr;
    if (size > m_capacity) {
      m_buffer.reset(new (std::nothrow) BYTE[size]);
      m_capacity = m_buffer ? size : 0;
      if (!m_buffer) return nullptr;
    }
    if (!m_api->GetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, m_buffer.get(), &size)) return nullptr;
    return reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(m_buffer.get());
  }

 private:
  const CertApi* m_api;
  std::unique_ptr<BYTE[]> m_buffer;
  DWORD m_capacity = 0;
};

// The certificates a run has already decided to keep, so that the walks after each deletion skip
// them without reading their properties or decoding them again. Each entry holds a reference to
// its context, so an address in the set cannot be taken by another certificate.
class CKeptSet {
 public:
  explicit CKeptSet(const CertApi* api) : m_api(api) {}
  ~CKeptSet() {
    for (uint32_t i = 0; i < m_capacity; ++i) {
      if (m_slots[i]) m_api->FreeCertificateContext(m_slots[i]);
    }
  }
  CKeptSet(const CKeptSet&) = delete;
  CKeptSet& operator=(const CKeptSet&) = delete;

  bool Contains(PCCERT_CONTEXT cert) const {
    if (m_count == 0) return false;
    for (uint32_t i = Slot(cert);; i = (i + 1) & (m_capacity - 1)) {
      if (m_slots[i] == cert) return true;
      if (!m_slots[i]) return false;
    }
  }
  // Takes over one reference to cert; false (the reference released) when memory runs out.
  bool Insert(PCCERT_CONTEXT cert) {
    if (!cert) return false;
    if ((m_count + 1) * 2 > m_capacity && !Grow()) {
      m_api->FreeCertificateContext(cert);
      return false;
    }
    Place(cert);
    ++m_count;
    return true;
  }

 private:
  uint32_t Slot(PCCERT_CONTEXT cert) const {
    return (uint32_t)(((uintptr_t)cert >> 3) * 2654435761u) & (m_capacity - 1);
  }
  void Place(PCCERT_CONTEXT cert) {
    uint32_t i = Slot(cert);
    while (m_slots[i]) i = (i + 1) & (m_capacity - 1);
    m_slots[i] = cert;
  }
  bool Grow() {
    const uint32_t capacity = m_capacity ? m_capacity * 2 : 64;
    std::unique_ptr<PCCERT_CONTEXT[]> slots(new (std::nothrow) PCCERT_CONTEXT[capacity]());
    if (!slots) return false;
    std::unique_ptr<PCCERT_CONTEXT[]> old = std::move(m_slots);
    const uint32_t oldCapacity = m_capacity;
    m_slots = std::move(slots);
    m_capacity = capacity;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
      if (old[i]) Place(old[i]);
    }
    return true;
  }

  const CertApi* m_api;
  std::unique_ptr<PCCERT_CONTEXT[]> m_slots;
  uint32_t m_capacity = 0;
  uint32_t m_count = 0;
};

// Same name without regard to case; a missing recorded name never matches.
bool SameName(const wchar_t* recorded, const wchar_t* wanted) {
  return recorded && CompareNoCaseW(recorded, wanted) == 0;
}

}  // namespace

UnRegCertFilter CUnRegCertAction::FilterFor(const wchar_t* certType, const wchar_t* keySpec, const wchar_t* cspName,
                                            const wchar_t* cntName) {
  UnRegCertFilter f = {};
  if (certType && wcsstr(certType, L"RSA")) f.algorithmMask |= kAlgRsa;
  if (certType && wcsstr(certType, L"SM2")) f.algorithmMask |= kAlgSm2;
  if (keySpec && wcsstr(keySpec, L"KEYEXCHANGE")) f.usageMask |= AT_KEYEXCHANGE;
  if (keySpec && wcsstr(keySpec, L"SIGNATURE")) f.usageMask |= AT_SIGNATURE;
  f.provider = cspName && cspName[0] ? cspName : nullptr;
  f.container = cntName && cntName[0] ? cntName : nullptr;
  return f;
}

bool CUnRegCertAction::KeyMatches(const UnRegCertFilter& filter, const CRYPT_KEY_PROV_INFO& key) {
  if (filter.provider && !SameName(key.pwszProvName, filter.provider)) return false;
  if (filter.container && !SameName(key.pwszContainerName, filter.container)) return false;
  if ((key.dwKeySpec == AT_KEYEXCHANGE || key.dwKeySpec == AT_SIGNATURE) && !(filter.usageMask & key.dwKeySpec)) {
    return false;
  }
  return true;
}

uint32_t CUnRegCertAction::KeyAlgorithmOf(const BYTE* encoded, DWORD size) {
  DecodedCertificate decoded{};
  if (DecodeCertificate(encoded, size, nullptr, 0, &decoded) != Q_OK) return kAlgRsa;
  return decoded.publicKey.algorithm;
}

bool CUnRegCertAction::AlgorithmMatches(const UnRegCertFilter& filter, uint32_t algorithm) {
  if (algorithm == kAlgRsa || algorithm == kAlgSm2) return (filter.algorithmMask & algorithm) != 0;
  return true;
}

uint32_t CUnRegCertAction::ReadAttributes(int32_t force) {
  bool skip = false;
  QRETURN_IF(BeginRead(force, &skip));
  if (skip) return 0;
  uint32_t r = ReadRequired("StoreName", m_storeName);
  if (r == 0) r = ReadRequired("CertType", m_certType);
  if (r == 0) r = ReadRequired("KeySpec", m_keySpec);
  if (r == 0) {
    ReadOptional("CspName", m_cspName);
    ReadOptional("CntName", m_cntName);
  }
  return EndRead(r);
}

uint32_t CUnRegCertAction::Describe(CScriptNode* descriptions, CActionContext*, CCodePageString& text) {
  QRETURN_IF(LoadTemplate(descriptions, text));
  text.ReplaceAll(L"$[store]", m_storeName.W());
  text.ReplaceAll(L"$[src]", m_certType.W());
  return 0;
}

uint32_t CUnRegCertAction::Execute(CActionContext*) {
  QRETURN_IF(ReadAttributes(0));
  const UnRegCertFilter filter = FilterFor(m_certType.W(), m_keySpec.W(), m_cspName.W(), m_cntName.W());
  CCertStore store;
  QRETURN_IF(OpenCertStore(m_storeName.W(), &store));
  const CertApi* api = GetCertApi();
  CKeyInfoReader keys(api);
  CKeptSet kept(api);

  // Each deletion starts the walk again from the first certificate. The enumeration frees the
  // previous context; the deletion frees the one it is given.
  for (bool restart = true; restart;) {
    restart = false;
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = api->EnumCertificatesInStore(store.Get(), cert)) != nullptr) {
      if (kept.Contains(cert)) continue;
      const CRYPT_KEY_PROV_INFO* key = keys.Read(cert);
      if (!key || !KeyMatches(filter, *key) ||
          !AlgorithmMatches(filter, KeyAlgorithmOf(cert->pbCertEncoded, cert->cbCertEncoded))) {
        kept.Insert(api->DuplicateCertificateContext(cert));
        continue;
      }
      // A certificate that cannot be deleted is kept, so that the next walk does not find it again.
      PCCERT_CONTEXT reference = api->DuplicateCertificateContext(cert);
      if (api->DeleteCertificateFromStore(cert)) {
        api->FreeCertificateContext(reference);
        restart = true;
      } else {
        restart = kept.Insert(reference);
      }
      break;
    }
  }
  return Q_OK;
}
