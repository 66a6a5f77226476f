// Times UnRegCert over a current-user store filled with 200, 400 and 800 certificates bound to one
// key provider, half RSA (deleted) and half SM2 (kept, decoded on every walk), and prints the time
// per size and the growth from one size to the next (2 for linear work, 4 for quadratic), beside
// the time of deleting as many certificates directly.
// usage: UnRegCertBench.exe [source folder]   (default: %QUILLON_SRC_WIN%)
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "actions/ScriptNode.h"
#include "actions/UnRegCertAction.h"
#include "cert/CertDecoder.h"
#include "sys/CertStore.h"
#include "text/Result.h"
#include "xml/XmlDocument.h"

namespace {

// The store name and the provider name appear again as literals in the script in main. The
// spellings must agree, or the action would not match what Fill puts in.
const wchar_t kStore[] = L"QuillonBenchStore";
// Not const, because the string members of CRYPT_KEY_PROV_INFO are pointers to writable text.
wchar_t kProvider[] = L"Quillon Bench CSP";
wchar_t kContainer[] = L"QuillonBenchContainer";

// A file that can't be opened gives the same empty string as an empty file, and main stops on
// either.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  return bytes;
}

// A copy of the certificate with the last octets of its serial number replaced by index, so that
// every copy is a different certificate to the store.
std::string Variant(const std::string& der, uint32_t index) {
  // Decoding serves only to find the serial number: its data pointer lies within der, so the
  // offset taken from it holds for the copy too. Index 300 (0x12C) writes 0x2C to the last octet
  // and 0x01 to the one before. The length stays the same, so no DER header has to change. The
  // signature no longer fits, but creating a context doesn't verify it.
  DecodedCertificate decoded{};
  std::string copy = der;
  if (DecodeCertificate((const uint8_t*)der.data(), (uint32_t)der.size(), nullptr, 0, &decoded) != Q_OK) return copy;
  const size_t end = (size_t)(decoded.serialNumber.data - (const uint8_t*)der.data()) + decoded.serialNumber.length;
  copy[end - 1] = char(index & 0xFF);
  copy[end - 2] = char((index >> 8) & 0x7F);
  return copy;
}

HCERTSTORE OpenBenchStore() {
  return GetCertApi()->OpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, kStore);
}

// Returns the number found before any deletion, or -1 if the store can't be opened.
int CountAndClear(bool clear) {
  const CertApi* api = GetCertApi();
  HCERTSTORE store = OpenBenchStore();
  if (!store) return -1;
  int count = 0;
  // Each enumeration call frees the context passed to it, so a walk that runs to null leaves
  // nothing to release.
  PCCERT_CONTEXT c = nullptr;
  while ((c = api->EnumCertificatesInStore(store, c)) != nullptr) ++count;
  while (clear) {
    // Starts from null each time, because deleting frees the context and it can't serve as the
    // previous one.
    c = api->EnumCertificatesInStore(store, nullptr);
    if (!c) break;
    api->DeleteCertificateFromStore(c);
  }
  api->CloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG);
  return count;
}

bool Fill(const std::string& rsa, const std::string& sm2, int total) {
  const CertApi* api = GetCertApi();
  HCERTSTORE store = OpenBenchStore();
  if (!store) return false;
  bool ok = true;
  for (int i = 0; i < total && ok; ++i) {
    // Even indexes are RSA and odd ones SM2, so a total of 200 gives 100 of each.
    const std::string der = Variant(i % 2 ? sm2 : rsa, (uint32_t)i);
    PCCERT_CONTEXT c = api->CreateCertificateContext(X509_ASN_ENCODING, (const BYTE*)der.data(), (DWORD)der.size());
    PCCERT_CONTEXT added = nullptr;
    // CERT_STORE_ADD_NEW fails on a certificate already present, so a duplicate ends the fill
    // instead of quietly lowering the count.
    ok = c && api->AddCertificateContextToStore(store, c, CERT_STORE_ADD_NEW, &added);
    if (ok) {
      // The property goes on the store's own context, not on c, which belongs to no store. It only
      // records names, so neither provider nor container has to exist.
      CRYPT_KEY_PROV_INFO info = {};
      info.pwszContainerName = kContainer;
      info.pwszProvName = kProvider;
      info.dwProvType = 1;
      info.dwKeySpec = AT_KEYEXCHANGE;
      ok = api->SetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info) != FALSE;
    }
    if (added) api->FreeCertificateContext(added);
    if (c) api->FreeCertificateContext(c);
  }
  api->CloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG);
  return ok;
}

double Seconds(const LARGE_INTEGER& a, const LARGE_INTEGER& b, const LARGE_INTEGER& frequency) {
  return double(b.QuadPart - a.QuadPart) / double(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  const char* source = argc > 1 ? argv[1] : getenv("QUILLON_SRC_WIN");
  // The helpers above use the API pointer unchecked and rely on this test.
  if (!source || !GetCertApi()) {
    fprintf(stderr, "usage: UnRegCertBench [source folder]; crypt32 must be available\n");
    return 2;
  }
  const std::string rsa = ReadAll(std::string(source) + "\\tests\\data\\cert\\rsa2048.der");
  const std::string sm2 = ReadAll(std::string(source) + "\\tests\\data\\cert\\sm2.der");
  if (rsa.empty() || sm2.empty()) {
    fprintf(stderr, "certificates not found below %s\n", source);
    return 2;
  }
  const char script[] =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><Config><UnRegCert StoreName=\"QuillonBenchStore\" "
      "CertType=\"RSA\" KeySpec=\"KEYEXCHANGE\" CspName=\"Quillon Bench CSP\"/></Config>";
  CXmlDocument doc = nullptr;
  XmlNode root = nullptr, element = nullptr;
  if (XmlParseBuffer(script, sizeof script - 1, &doc) != Q_OK || XmlFindChild(doc, "Config", &root) != Q_OK ||
      XmlFindChild(root, "UnRegCert", &element) != Q_OK) {
    return 1;
  }
  XmlDocumentPtr owner(doc);
  CScriptNode node(element, kXmlUtf8, 1);

  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const int sizes[] = {200, 400, 800};
  double previous = 0;
  printf("%8s %8s %10s %12s %12s %8s %16s\n", "certs", "deleted", "fill s", "action ms", "us/cert", "growth",
         "plain delete ms");
  const int rounds = 3;
  for (int total : sizes) {
    double best = 0, bestPlain = 0, fill = 0;
    for (int r = 0; r < rounds; ++r) {
      // Emptied before t0, so leftovers neither collide with the new certificates nor count in the
      // timing.
      CountAndClear(true);
      LARGE_INTEGER t0, t1, t2, t3, t4;
      QueryPerformanceCounter(&t0);
      if (!Fill(rsa, sm2, total)) {
        fprintf(stderr, "filling the store failed: %lu\n", GetLastError());
        return 1;
      }
      QueryPerformanceCounter(&t1);
      CUnRegCertAction action(&node);
      const uint32_t result = action.Execute(nullptr);
      QueryPerformanceCounter(&t2);
      // Counts without clearing: the SM2 half must survive, 200 of 400, and -1 fails the test as
      // well.
      const int left = CountAndClear(false);
      if (result != Q_OK || left != total / 2) {
        fprintf(stderr, "run failed: 0x%08X, %d of %d left\n", (unsigned)result, left, total);
        return 1;
      }
      // For comparison: deleting as many certificates with no decisions and no walks.
      QueryPerformanceCounter(&t3);
      // The survivors are as many as the action deleted. The time includes opening, counting and
      // closing the store.
      CountAndClear(true);
      QueryPerformanceCounter(&t4);
      const double seconds = Seconds(t1, t2, frequency), plain = Seconds(t3, t4, frequency);
      // The three minimums are kept separately and may come from different rounds.
      if (r == 0 || seconds < best) best = seconds;
      if (r == 0 || plain < bestPlain) bestPlain = plain;
      if (r == 0 || Seconds(t0, t1, frequency) < fill) fill = Seconds(t0, t1, frequency);
    }
    // The first size has no predecessor and shows a dash. With 30 ms and then 66 ms, the second
    // row shows 2.20.
    char growth[16] = "-";
    if (previous > 0) snprintf(growth, sizeof growth, "%.2f", best / previous);
    // The cost per certificate divides by the total, kept ones included: 40 ms over 400 gives 100
    // us.
    printf("%8d %8d %10.2f %12.1f %12.1f %8s %16.1f\n", total, total / 2, fill, best * 1000, best * 1e6 / total, growth,
           bestPlain * 1000);
    fflush(stdout);
    previous = best;
  }
  CountAndClear(true);
  return 0;
}
