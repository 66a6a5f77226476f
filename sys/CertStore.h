// The system's certificate stores through crypt32, which is loaded at run time: the function
// table, owners for stores and certificate contexts, the store a script's store name selects, and
// the add of one DER certificate file.
//
// Stores are opened with the system registry store provider (CERT_STORE_PROV_SYSTEM_REGISTRY_W).
// It reaches the same registry stores as the system store provider for the names used here, and
// under Wine it is the form whose changes persist: through the system store provider a deletion
// is lost at close and a certificate added twice in one session disappears.
#pragma once
#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <memory>

#include "sys/Handles.h"

struct CertApi {
  decltype(&::CertOpenStore) OpenStore;
  decltype(&::CertCloseStore) CloseStore;
  decltype(&::CertCreateCertificateContext) CreateCertificateContext;
  decltype(&::CertAddCertificateContextToStore) AddCertificateContextToStore;
  decltype(&::CertEnumCertificatesInStore) EnumCertificatesInStore;
  decltype(&::CertGetCertificateContextProperty) GetCertificateContextProperty;
  decltype(&::CertSetCertificateContextProperty) SetCertificateContextProperty;
  decltype(&::CertDeleteCertificateFromStore) DeleteCertificateFromStore;
  decltype(&::CertDuplicateCertificateContext) DuplicateCertificateContext;
  decltype(&::CertFreeCertificateContext) FreeCertificateContext;
};

// The table, loaded once from the system folder; null (with the last error set) when crypt32 or
// one of its functions is missing.
const CertApi* GetCertApi();
// The system's own functions, even while a test table is set.
const CertApi* GetSystemCertApi();
// Makes GetCertApi return the given table (null restores the system's), for tests of failures the
// system cannot be made to produce, and returns the table set before (null: the system's). The
// table must outlive its use.
const CertApi* SetCertApiForTest(const CertApi* api);

// Owners: a store is force-closed, a context freed. Both keep the last-error value.
struct CertStoreTraits {
  using Type = HCERTSTORE;
  static Type Empty() { return nullptr; }
  static void Close(Type h);
};
struct CertContextTraits {
  using Type = PCCERT_CONTEXT;
  static Type Empty() { return nullptr; }
  static void Close(Type h);
};
using CCertStore = CUniqueHandle<CertStoreTraits>;
using CCertContext = CUniqueHandle<CertContextTraits>;

constexpr DWORD kCertStoreProvider = 13;  // CERT_STORE_PROV_SYSTEM_REGISTRY_W, see above
constexpr DWORD kCertCurrentUser = 0x10000;
constexpr DWORD kCertLocalMachine = 0x20000;

// The store a script's store name selects, compared without regard to case: empty or "MY" is the
// current user's "MY"; "ROOT", "TRUST" and "CA" are the local machine's; any other name is the
// current user's store of that name as written. name points to a constant or to storeName.
struct CertStoreSelection {
  const wchar_t* name;
  DWORD location;
};
CertStoreSelection SelectCertStore(const wchar_t* storeName);

// Opens the selected store. 0, or the system's error (Q_E_GENERAL when it gave none).
[[nodiscard]] uint32_t OpenCertStore(const wchar_t* storeName, CCertStore* store);

// A certificate file's bytes, read exclusively: 2 for a missing path, the system's error when it
// cannot be opened or read, Q_E_MALFORMED for an empty file, Q_E_NOMEM. The buffer holds size + 1
// bytes, the last one zero. Q_E_INVALIDARG for an empty path.
[[nodiscard]] uint32_t ReadCertificateFile(const wchar_t* path, std::unique_ptr<uint8_t[]>* bytes, uint32_t* size);

// Adds one DER-encoded X.509 certificate to the selected store, replacing an existing copy.
// Q_E_INVALIDARG without bytes; otherwise 0 or the error of the failing call.
[[nodiscard]] uint32_t AddEncodedCertificate(const wchar_t* storeName, const uint8_t* bytes, uint32_t size);
