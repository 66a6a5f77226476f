// Certificate stores through crypt32 loaded at run time.
#include "sys/CertStore.h"

#include <new>

#include "sys/SystemDll.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// Resolves the crypt32 functions into one table and runs the store operations through it. Each
// operation asks GetCertApi for the table, which prefers one set for tests, and the owners close
// their handles through it too. To add a certificate, the store is selected by name and opened,
// then the encoded bytes are turned into a context and added.
template <class F>
bool Load(const char* name, F* f) {
  *f = SystemProc<F>(L"crypt32.dll", name);
  return *f != nullptr;
}

struct LoadedApi {
  CertApi api = {};
  bool ok = false;
  DWORD error = 0;
  LoadedApi() {
    // The chain stops at the first function not found, so no later lookup disturbs the last-error
    // value read below.
    ok = Load("CertOpenStore", &api.OpenStore) && Load("CertCloseStore", &api.CloseStore) &&
         Load("CertCreateCertificateContext", &api.CreateCertificateContext) &&
         Load("CertAddCertificateContextToStore", &api.AddCertificateContextToStore) &&
         Load("CertEnumCertificatesInStore", &api.EnumCertificatesInStore) &&
         Load("CertGetCertificateContextProperty", &api.GetCertificateContextProperty) &&
         Load("CertSetCertificateContextProperty", &api.SetCertificateContextProperty) &&
         Load("CertDeleteCertificateFromStore", &api.DeleteCertificateFromStore) &&
         Load("CertDuplicateCertificateContext", &api.DuplicateCertificateContext) &&
         Load("CertFreeCertificateContext", &api.FreeCertificateContext);
    if (!ok) error = GetLastError();
  }
};

const CertApi* g_testApi = nullptr;

}  // namespace

const CertApi* GetCertApi() { return g_testApi ? g_testApi : GetSystemCertApi(); }

const CertApi* SetCertApiForTest(const CertApi* api) {
  const CertApi* previous = g_testApi;
  g_testApi = api;
  return previous;
}

const CertApi* GetSystemCertApi() {
  // Built on the first call only; a failed load is remembered as well and not tried again.
  static const LoadedApi loaded;
  if (!loaded.ok) {
    // The load ran once, perhaps long ago, so its saved error is set again for each caller.
    SetLastError(loaded.error ? loaded.error : ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return &loaded.api;
}

void CertStoreTraits::Close(HCERTSTORE h) {
  // The force flag frees the store even while contexts taken from it are open, so those must be
  // released first.
  if (const CertApi* api = GetCertApi()) api->CloseStore(h, CERT_CLOSE_STORE_FORCE_FLAG);
}

void CertContextTraits::Close(PCCERT_CONTEXT h) {
  if (const CertApi* api = GetCertApi()) api->FreeCertificateContext(h);
}

// For example, "ca" passes ROOT and TRUST and gives {L"CA", 0x20000}. An unlisted name returns the
// caller's own pointer, which must outlive the selection.
CertStoreSelection SelectCertStore(const wchar_t* storeName) {
  static const wchar_t* const kMachineStores[] = {L"ROOT", L"TRUST", L"CA"};
  if (!storeName || !storeName[0] || CompareNoCaseW(storeName, L"MY") == 0) return {L"MY", kCertCurrentUser};
  for (const wchar_t* name : kMachineStores) {
    if (CompareNoCaseW(storeName, name) == 0) return {name, kCertLocalMachine};
  }
  return {storeName, kCertCurrentUser};
}

uint32_t OpenCertStore(const wchar_t* storeName, CCertStore* store) {
  store->Reset();
  const CertApi* api = GetCertApi();
  if (!api) return LastErrorOr();
  const CertStoreSelection selection = SelectCertStore(storeName);
  // A predefined provider is passed as a small integer in the pointer argument, not as a string.
  HCERTSTORE h = api->OpenStore(reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(kCertStoreProvider)), 0, 0,
                                selection.location, selection.name);
  if (!h) return LastErrorOr();
  store->Reset(h);
  return Q_OK;
}

uint32_t ReadCertificateFile(const wchar_t* path, std::unique_ptr<uint8_t[]>* bytes, uint32_t* size) {
  bytes->reset();
  *size = 0;
  if (!path || !path[0]) return Q_E_INVALIDARG;
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
  CFileHandle file(CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastErrorOr();
  LARGE_INTEGER length = {};
  // The upper bound keeps the cast to 32 bits lossless and count + 1 from overflowing.
  if (!GetFileSizeEx(file.Get(), &length) || length.QuadPart <= 0 || length.QuadPart >= 0x7FFFFFFF) {
    return Q_E_MALFORMED;
  }
  const uint32_t count = (uint32_t)length.QuadPart;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[count + 1]);
  if (!buffer) return Q_E_NOMEM;
  uint32_t done = 0;
  // ReadFile may deliver less than asked, so reading continues at the offset reached.
  while (done < count) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), buffer.get() + done, count - done, &got, nullptr)) return LastErrorOr();
    if (got == 0) return Q_E_MALFORMED;  // the file shrank while it was read
    done += got;
  }
  buffer[count] = 0;
  *bytes = std::move(buffer);
  *size = count;
  return Q_OK;
}

uint32_t AddEncodedCertificate(const wchar_t* storeName, const uint8_t* bytes, uint32_t size) {
  if (!bytes || size == 0) return Q_E_INVALIDARG;
  CCertStore store;
  QRETURN_IF(OpenCertStore(storeName, &store));
  // Not null here: OpenCertStore has just succeeded, which needs a table.
  const CertApi* api = GetCertApi();
  CCertContext context(api->CreateCertificateContext(X509_ASN_ENCODING, bytes, size));
  if (!context) return LastErrorOr();
  if (!api->AddCertificateContextToStore(store.Get(), context.Get(), CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
    return LastErrorOr();
  }
  return Q_OK;
}
