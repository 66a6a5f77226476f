// Reads and changes a system certificate store from a process of its own, with plain crypt32 calls
// (independent of the code under test), so tests see what a store really kept.
//   CertProbe count  <cu|lm> <store> <sha1-hex|*> [provider]         prints "count=N", exits N
//   CertProbe add    <cu|lm> <store> <file.der> [provider] [commit] [csp]  replace-on-add,
//                                          exits 0 or 1; with csp the certificate gets a key
//                                          provider record naming csp before it is added
//   CertProbe delete <cu|lm> <store> <sha1-hex> [provider] [commit]   every copy, exits 0 or 1
//   CertProbe add2   <cu|lm> <store> <file.der> [provider] [commit]   two adds in one session
//   CertProbe keyinfo <cu|lm> <store> <sha1-hex> [provider] [commit] [csp]  gives each copy a
//                                          key provider record naming the key provider csp
//                                          (default "Probe Provider"; Wine keeps it in memory
//                                          only, for a certificate already in the registry)
//   CertProbe sha1   <file.der>                                         prints the SHA-1 in hex
// provider: 10 (system store, the default) or 13 (system registry store); "commit" commits the
// store before closing it.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Crypt {
  decltype(&::CertOpenStore) open;
  decltype(&::CertCloseStore) close;
  decltype(&::CertEnumCertificatesInStore) enumerate;
  decltype(&::CertGetCertificateContextProperty) property;
  decltype(&::CertCreateCertificateContext) create;
  decltype(&::CertAddCertificateContextToStore) add;
  decltype(&::CertDeleteCertificateFromStore) remove;
  decltype(&::CertDuplicateCertificateContext) duplicate;
  decltype(&::CertFreeCertificateContext) free;
  decltype(&::CertControlStore) control;
  decltype(&::CryptHashCertificate) hash;
  decltype(&::CertSetCertificateContextProperty) setProperty;
} g;

template <class F>
bool Load(HMODULE m, const char* name, F* f) {
  *f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  return *f != nullptr;
}

bool LoadCrypt() {
  HMODULE m = LoadLibraryW(L"crypt32.dll");
  return m && Load(m, "CertOpenStore", &g.open) && Load(m, "CertCloseStore", &g.close) &&
         Load(m, "CertEnumCertificatesInStore", &g.enumerate) &&
         Load(m, "CertGetCertificateContextProperty", &g.property) &&
         Load(m, "CertCreateCertificateContext", &g.create) && Load(m, "CertAddCertificateContextToStore", &g.add) &&
         Load(m, "CertDeleteCertificateFromStore", &g.remove) &&
         Load(m, "CertDuplicateCertificateContext", &g.duplicate) && Load(m, "CertFreeCertificateContext", &g.free) &&
         Load(m, "CertControlStore", &g.control) && Load(m, "CryptHashCertificate", &g.hash) &&
         Load(m, "CertSetCertificateContextProperty", &g.setProperty);
}

bool ReadFileBytes(const wchar_t* path, std::vector<BYTE>* bytes) {
  FILE* f = _wfopen(path, L"rb");
  if (!f) return false;
  BYTE buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes->insert(bytes->end(), buf, buf + n);
  fclose(f);
  return !bytes->empty();
}

std::wstring Hex(const BYTE* p, DWORD n) {
  std::wstring s;
  wchar_t two[3];
  for (DWORD i = 0; i < n; ++i) {
    swprintf(two, 3, L"%02X", p[i]);
    s += two;
  }
  return s;
}

std::wstring Sha1Of(PCCERT_CONTEXT c) {
  BYTE hash[20];
  DWORD size = sizeof hash;
  if (!g.property(c, CERT_SHA1_HASH_PROP_ID, hash, &size)) return L"";
  return Hex(hash, size);
}

HCERTSTORE OpenStore(const wchar_t* where, const wchar_t* name, const wchar_t* provider) {
  const DWORD location = _wcsicmp(where, L"lm") == 0 ? CERT_SYSTEM_STORE_LOCAL_MACHINE : CERT_SYSTEM_STORE_CURRENT_USER;
  const int kind = provider && *provider ? _wtoi(provider) : 10;
  LPCSTR prov = kind == 13 ? CERT_STORE_PROV_SYSTEM_REGISTRY_W : CERT_STORE_PROV_SYSTEM_W;
  return g.open(prov, 0, 0, location, name);
}

void Finish(HCERTSTORE store, bool commit) {
  if (commit && !g.control(store, 0, CERT_STORE_CTRL_COMMIT, nullptr)) {
    fprintf(stderr, "commit failed: %lu\n", GetLastError());
  }
  g.close(store, CERT_CLOSE_STORE_FORCE_FLAG);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (!LoadCrypt()) {
    fprintf(stderr, "crypt32 not available\n");
    return 101;
  }
  const std::wstring op = argc > 1 ? argv[1] : L"";
  if (op == L"sha1" && argc == 3) {
    std::vector<BYTE> der;
    if (!ReadFileBytes(argv[2], &der)) return 102;
    BYTE hash[20];
    DWORD size = sizeof hash;
    if (!g.hash(0, CALG_SHA1, 0, der.data(), (DWORD)der.size(), hash, &size)) return 103;
    printf("%ls\n", Hex(hash, size).c_str());
    return 0;
  }
  if (argc < 5) {
    fprintf(stderr, "usage: CertProbe count|add|delete cu|lm store sha1|file [provider] [commit]\n");
    return 100;
  }
  const wchar_t* provider = argc > 5 ? argv[5] : nullptr;
  const bool commit = argc > 6 && wcscmp(argv[6], L"commit") == 0;
  HCERTSTORE store = OpenStore(argv[2], argv[3], provider);
  if (!store) {
    fprintf(stderr, "CertOpenStore failed: %lu\n", GetLastError());
    return 104;
  }
  const std::wstring want = argv[4];
  if (op == L"count") {
    int count = 0;
    PCCERT_CONTEXT c = nullptr;
    while ((c = g.enumerate(store, c)) != nullptr) {
      if (want == L"*" || _wcsicmp(Sha1Of(c).c_str(), want.c_str()) == 0) ++count;
    }
    Finish(store, commit);
    printf("count=%d\n", count);
    return count;
  }
  if (op == L"delete") {
    // One copy per walk: the walk starts again after each deletion.
    int deleted = 0;
    bool failed = false;
    for (;;) {
      PCCERT_CONTEXT found = nullptr;
      PCCERT_CONTEXT c = nullptr;
      while ((c = g.enumerate(store, c)) != nullptr) {
        if (_wcsicmp(Sha1Of(c).c_str(), want.c_str()) == 0) {
          found = g.duplicate(c);
          g.free(c);
          break;
        }
      }
      if (!found) break;
      if (!g.remove(found) || ++deleted > 100) {
        failed = true;
        break;
      }
    }
    Finish(store, commit);
    printf("deleted=%d failed=%d\n", deleted, failed ? 1 : 0);
    return failed ? 1 : 0;
  }
  CRYPT_KEY_PROV_INFO keyInfo = {};
  keyInfo.pwszContainerName = const_cast<wchar_t*>(L"ProbeContainer");
  keyInfo.pwszProvName = const_cast<wchar_t*>(argc > 7 ? argv[7] : L"Probe Provider");
  keyInfo.dwProvType = 1;
  keyInfo.dwKeySpec = AT_KEYEXCHANGE;
  if (op == L"keyinfo") {
    int set = 0;
    PCCERT_CONTEXT c = nullptr;
    while ((c = g.enumerate(store, c)) != nullptr) {
      if (_wcsicmp(Sha1Of(c).c_str(), want.c_str()) != 0) continue;
      if (g.setProperty(c, CERT_KEY_PROV_INFO_PROP_ID, 0, &keyInfo)) ++set;
    }
    Finish(store, commit);
    printf("keyinfo=%d\n", set);
    return set ? 0 : 1;
  }
  if (op == L"add" || op == L"add2") {
    std::vector<BYTE> der;
    if (!ReadFileBytes(argv[4], &der)) {
      Finish(store, false);
      return 102;
    }
    PCCERT_CONTEXT c = g.create(X509_ASN_ENCODING, der.data(), (DWORD)der.size());
    BOOL ok = c != nullptr;
    if (ok && argc > 7) ok = g.setProperty(c, CERT_KEY_PROV_INFO_PROP_ID, 0, &keyInfo);
    if (ok) ok = g.add(store, c, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (ok && op == L"add2") ok = g.add(store, c, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const DWORD err = GetLastError();
    if (c) g.free(c);
    Finish(store, commit);
    printf("add=%d error=%lu\n", ok ? 1 : 0, ok ? 0 : err);
    return ok ? 0 : 1;
  }
  g.close(store, 0);
  return 100;
}
