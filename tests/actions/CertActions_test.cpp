// quillon-test: prefixes=64,32 timeout=600
// RegCertFile and UnRegCert against the system's real certificate stores. What a store kept is
// read back by CertProbe.exe, a process of its own with plain crypt32 calls.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/RegCertFileAction.h"
#include "actions/UnRegCertAction.h"
#include "cert/OidTable.h"
#include "sys/CertStore.h"
#include "tests/support/ScopedOverride.h"
#include "tests/support/ScriptFixture.h"
#include "text/Result.h"

using qtest::ScriptFixture;

namespace {

// Not one of the names that SelectCertStore treats specially, so the actions look for it under the
// current user. Clean empties this store completely, so nothing else may be kept in it.
const wchar_t kTestStore[] = L"QuillonTestStore";
// Both templates use $[src] and $[store]. For UnRegCert the source is the CertType text, which
// gives descriptions such as "Removing RSA|SM2 from MY".
const char kDescriptions[] =
    "<ActionDescString><RegCertFile><en_us>Adding $[src] to $[store]</en_us></RegCertFile>"
    "<UnRegCert><en_us>Removing $[src] from $[store]</en_us></UnRegCert></ActionDescString>";

std::wstring CertPath(const wchar_t* file) { return qtest::DataPath(std::wstring(L"cert\\") + file); }

// Uses EXPECT because ASSERT cannot be used in a function that returns a value: an unreadable file
// marks the test as failed, and the caller continues with whatever is in bytes.
std::string Bytes(const wchar_t* file) {
  std::string bytes;
  EXPECT_TRUE(qtest::ReadFileBytes(CertPath(file), &bytes)) << qtest::Utf8(file);
  return bytes;
}

// Certificate stores opened directly with the registry provider, for setting up and cleaning up.
HCERTSTORE OpenDirect(DWORD location, const wchar_t* name) {
  return GetCertApi()->OpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, location, name);
}

// Has crypt32 compute the hash as a property of a context made from the file. The result is 40
// upper-case digits, the form DeleteWhere compares with; byte 0x0A becomes "0A".
std::wstring Sha1(const wchar_t* file) {
  const CertApi* api = GetCertApi();
  const std::string der = Bytes(file);
  PCCERT_CONTEXT c = api->CreateCertificateContext(X509_ASN_ENCODING, (const BYTE*)der.data(), (DWORD)der.size());
  if (!c) return L"";
  BYTE hash[20];
  DWORD size = sizeof hash;
  std::wstring hex;
  if (api->GetCertificateContextProperty(c, CERT_SHA1_HASH_PROP_ID, hash, &size)) {
    // Room for two digits and the terminator that swprintf adds.
    wchar_t two[3];
    for (DWORD i = 0; i < size; ++i) {
      swprintf(two, 3, L"%02X", hash[i]);
      hex += two;
    }
  }
  api->FreeCertificateContext(c);
  return hex;
}

// How many copies a new process finds in the store (system store view, or registry view 13).
int Count(const wchar_t* where, const wchar_t* store, const wchar_t* file, int provider = 10) {
  const std::wstring cmd = L"\"" + qtest::BinDir() + L"\\CertProbe.exe\" count " + where + L" " + store + L" " +
                           Sha1(file) + L" " + std::to_wstring(provider);
  return qtest::RunAndWait(cmd);
}

// Deletes every certificate with this SHA-1 (all when empty), one per walk.
void DeleteWhere(DWORD location, const wchar_t* name, const std::wstring& sha1) {
  const CertApi* api = GetCertApi();
  HCERTSTORE store = OpenDirect(location, name);
  // ASSERT leaves only this function; the test that called it runs on, marked as failed.
  ASSERT_NE(nullptr, store);
  // Each pass deletes one certificate and then starts a new walk, because deleting frees the
  // context and an enumeration cannot continue from it. The loop ends when a walk finds nothing;
  // the guard bounds it if a deletion does not take effect.
  for (int guard = 0; guard < 10000; ++guard) {
    PCCERT_CONTEXT c = nullptr, found = nullptr;
    // The enumeration frees the context passed in as the previous one, so a walk that runs to its
    // end leaves nothing to free.
    while ((c = api->EnumCertificatesInStore(store, c)) != nullptr) {
      BYTE hash[20];
      DWORD size = sizeof hash;
      // 40 digits and a terminator. Each swprintf writes three characters and the next overwrites
      // its terminator; the last starts at index 38 and just fits. The zeroed array compares as
      // empty when the hash cannot be read.
      wchar_t hex[41] = {};
      if (api->GetCertificateContextProperty(c, CERT_SHA1_HASH_PROP_ID, hash, &size)) {
        for (DWORD i = 0; i < 20; ++i) swprintf(hex + 2 * i, 3, L"%02X", hash[i]);
      }
      if (sha1.empty() || sha1 == hex) {
        // Leaving the walk early means that c is still held and must be freed here. The duplicate
        // keeps the certificate alive for the deletion below, which frees that reference itself.
        found = api->DuplicateCertificateContext(c);
        api->FreeCertificateContext(c);
        break;
      }
    }
    if (!found) break;
    api->DeleteCertificateFromStore(found);
  }
  api->CloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG);
}

// The names go into the certificate's property as plain text. UnRegCert filters on this record, so
// the tests can use made-up providers and containers.
struct KeyInfo {
  const wchar_t* provider;
  const wchar_t* container;
  DWORD keySpec;
};

// Adds a certificate file, with a key provider record when key is given.
void Add(DWORD location, const wchar_t* name, const wchar_t* file, const KeyInfo* key) {
  const CertApi* api = GetCertApi();
  const std::string der = Bytes(file);
  HCERTSTORE store = OpenDirect(location, name);
  ASSERT_NE(nullptr, store);
  PCCERT_CONTEXT c = api->CreateCertificateContext(X509_ASN_ENCODING, (const BYTE*)der.data(), (DWORD)der.size());
  ASSERT_NE(nullptr, c) << qtest::Utf8(file);
  PCCERT_CONTEXT added = nullptr;
  // Replaces a copy that is already there, so adding twice does not duplicate. added is the
  // store's own copy: the key record must be set on it, since a property set on c would stay with
  // the separate context and not reach the store.
  EXPECT_TRUE(api->AddCertificateContextToStore(store, c, CERT_STORE_ADD_REPLACE_EXISTING, &added));
  if (key && added) {
    CRYPT_KEY_PROV_INFO info = {};
    info.pwszContainerName = const_cast<wchar_t*>(key->container);
    info.pwszProvName = const_cast<wchar_t*>(key->provider);
    info.dwProvType = 1;
    info.dwKeySpec = key->keySpec;
    EXPECT_TRUE(api->SetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  }
  if (added) api->FreeCertificateContext(added);
  api->FreeCertificateContext(c);
  api->CloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG);
}

// Clean removes these files from MY and ROOT by their hash. A test that installs a further file in
// either store must list it here, or the certificate stays on the machine.
const wchar_t* const kAllFiles[] = {L"rsa2048.der", L"rsa2048-second.der", L"sm2.der", L"p256.der", L"v1.der"};

// Cleans before each test as well as after it, so that what an interrupted run left behind cannot
// change the counts.
class CertStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, GetCertApi());
    Clean();
  }
  void TearDown() override { Clean(); }
  static void Clean() {
    // An empty hash deletes everything, which is right only for the test's own store. MY and ROOT
    // may hold other certificates, so there the deletion goes by hash.
    DeleteWhere(kCertCurrentUser, kTestStore, L"");
    for (const wchar_t* f : kAllFiles) {
      DeleteWhere(kCertCurrentUser, L"MY", Sha1(f));
      DeleteWhere(kCertLocalMachine, L"ROOT", Sha1(f));
    }
  }
  // Builds a script with one element and goes straight to Execute, which reads the attributes
  // itself. Its result therefore covers attribute errors as well as store errors. UnRegCert below
  // works the same way.
  static uint32_t RegCert(const std::string& attributes) {
    ScriptFixture f("<Action><RegCertFile " + attributes + "/></Action>");
    CRegCertFileAction a(f.Action());
    return a.Execute(nullptr);
  }
  static uint32_t UnRegCert(const std::string& attributes) {
    ScriptFixture f("<Action><UnRegCert " + attributes + "/></Action>");
    CUnRegCertAction a(f.Action());
    return a.Execute(nullptr);
  }
  static std::string Src(const wchar_t* file) { return "Src=\"" + qtest::Utf8(CertPath(file)) + "\""; }
};

}  // namespace

// ---- store selection and the UnRegCert decisions ----

TEST(CertStoreSelection, NamesMapToStoreAndLocationIgnoringCase) {
  struct Case {
    const wchar_t* input;
    const wchar_t* name;
    DWORD location;
  };
  const Case cases[] = {
      {L"", L"MY", kCertCurrentUser},
      {nullptr, L"MY", kCertCurrentUser},
      {L"MY", L"MY", kCertCurrentUser},
      {L"my", L"MY", kCertCurrentUser},
      {L"ROOT", L"ROOT", kCertLocalMachine},
      {L"root", L"ROOT", kCertLocalMachine},
      {L"Trust", L"TRUST", kCertLocalMachine},
      {L"ca", L"CA", kCertLocalMachine},
      {L"MyStore", L"MyStore", kCertCurrentUser},
      {L"CA2", L"CA2", kCertCurrentUser},
      {L"TrustedPublisher", L"TrustedPublisher", kCertCurrentUser},
  };
  for (const Case& c : cases) {
    const CertStoreSelection s = SelectCertStore(c.input);
    EXPECT_STREQ(c.name, s.name) << qtest::Utf8(c.input ? c.input : L"(null)");
    EXPECT_EQ(c.location, s.location) << qtest::Utf8(c.input ? c.input : L"(null)");
  }
}

TEST(UnRegCertDecision, MasksComeFromCaseSensitiveSubstrings) {
  struct Case {
    const wchar_t* certType;
    const wchar_t* keySpec;
    uint32_t algorithms;
    uint32_t usages;
  };
  const Case cases[] = {
      {L"RSA|SM2", L"KEYEXCHANGE|SIGNATURE", 3, 3}, {L"RSA", L"SIGNATURE", 1, 2},   {L"SM2", L"KEYEXCHANGE", 2, 1},
      {L"SM2RSA", L"SIGNATUREKEYEXCHANGE", 3, 3},   {L"rsa", L"keyexchange", 0, 0}, {L"ECC", L"EXCHANGE", 0, 0},
      {L"xRSAx, SM2", L"SIGNATURE;", 3, 2},
  };
  for (const Case& c : cases) {
    const UnRegCertFilter f = CUnRegCertAction::FilterFor(c.certType, c.keySpec, L"", nullptr);
    EXPECT_EQ(c.algorithms, f.algorithmMask) << qtest::Utf8(c.certType);
    EXPECT_EQ(c.usages, f.usageMask) << qtest::Utf8(c.keySpec);
    EXPECT_EQ(nullptr, f.provider);
    EXPECT_EQ(nullptr, f.container);
  }
  const UnRegCertFilter named = CUnRegCertAction::FilterFor(L"RSA", L"SIGNATURE", L"Csp", L"Cnt");
  EXPECT_STREQ(L"Csp", named.provider);
  EXPECT_STREQ(L"Cnt", named.container);
}

// KeySpec 1 needs usage bit 1 and KeySpec 2 needs bit 2, while other values such as 0 and 3 pass
// even with an empty mask. Names are compared in full, ignoring case. A filter that is set refuses
// a record that lacks that name, and when both are set both must match.
TEST(UnRegCertDecision, KeyRecordTests) {
  struct Case {
    const char* name;
    const wchar_t* providerFilter;
    const wchar_t* containerFilter;
    uint32_t usageMask;
    const wchar_t* provider;
    const wchar_t* container;
    DWORD keySpec;
    bool matches;
  };
  const Case cases[] = {
      {"no filters, key exchange selected", nullptr, nullptr, 1, L"P", L"C", 1, true},
      {"key exchange not selected", nullptr, nullptr, 2, L"P", L"C", 1, false},
      {"signature not selected", nullptr, nullptr, 1, L"P", L"C", 2, false},
      {"other KeySpec value passes", nullptr, nullptr, 0, L"P", L"C", 0, true},
      {"KeySpec value 3 passes", nullptr, nullptr, 0, L"P", L"C", 3, true},
      {"provider equal ignoring case", L"quillon csp", nullptr, 3, L"Quillon CSP", L"C", 1, true},
      {"provider differs", L"Quillon CSP", nullptr, 3, L"Quillon CSP 2", L"C", 1, false},
      {"provider not recorded", L"Quillon CSP", nullptr, 3, nullptr, L"C", 1, false},
      {"container equal ignoring case", nullptr, L"CONT", 3, L"P", L"cont", 2, true},
      {"container not recorded", nullptr, L"cont", 3, L"P", nullptr, 2, false},
      {"both filters, container differs", L"p", L"x", 3, L"P", L"y", 2, false},
  };
  for (const Case& c : cases) {
    UnRegCertFilter f = {3, c.usageMask, c.providerFilter, c.containerFilter};
    CRYPT_KEY_PROV_INFO key = {};
    key.pwszProvName = const_cast<wchar_t*>(c.provider);
    key.pwszContainerName = const_cast<wchar_t*>(c.container);
    key.dwKeySpec = c.keySpec;
    EXPECT_EQ(c.matches, CUnRegCertAction::KeyMatches(f, key)) << c.name;
  }
}

TEST(UnRegCertDecision, AlgorithmCodesAndUndecodableCertificatesCountAsRsa) {
  struct Case {
    const wchar_t* file;
    uint32_t code;
  };
  const Case cases[] = {{L"rsa2048.der", kAlgRsa}, {L"sm2.der", kAlgSm2},     {L"p256.der", kAlgSecp256r1},
                        {L"v1.der", kAlgRsa},      {L"rsa2048.pem", kAlgRsa}, {L"p256-compressed.der", kAlgRsa}};
  for (const Case& c : cases) {
    const std::string der = Bytes(c.file);
    EXPECT_EQ(c.code, CUnRegCertAction::KeyAlgorithmOf((const BYTE*)der.data(), (DWORD)der.size()))
        << qtest::Utf8(c.file);
  }
  const UnRegCertFilter rsaOnly = {kAlgRsa, 3, nullptr, nullptr};
  EXPECT_TRUE(CUnRegCertAction::AlgorithmMatches(rsaOnly, kAlgRsa));
  EXPECT_FALSE(CUnRegCertAction::AlgorithmMatches(rsaOnly, kAlgSm2));
  EXPECT_TRUE(CUnRegCertAction::AlgorithmMatches(rsaOnly, kAlgSecp256r1));
  const UnRegCertFilter none = {0, 3, nullptr, nullptr};
  EXPECT_FALSE(CUnRegCertAction::AlgorithmMatches(none, kAlgRsa));
  EXPECT_FALSE(CUnRegCertAction::AlgorithmMatches(none, kAlgSm2));
  EXPECT_TRUE(CUnRegCertAction::AlgorithmMatches(none, kAlgSecp384r1));
}

// ---- attributes and descriptions ----

TEST(CertActionAttributes, RequiredValuesAndDescriptions) {
  struct Case {
    const char* element;
    uint32_t expected;
    const wchar_t* text;
  };
  const Case cases[] = {
      {"<RegCertFile/>", Q_E_NOATTR, nullptr},
      {"<RegCertFile Src=\"\"/>", Q_E_INVALIDARG, nullptr},
      {"<RegCertFile Src=\"a.cer\" StoreName=\"\"/>", Q_E_INVALIDARG, nullptr},
      {"<RegCertFile Src=\"a.cer\"/>", 0, L"Adding a.cer to MY"},
      {"<RegCertFile Src=\"a.cer\" StoreName=\"root\"/>", 0, L"Adding a.cer to root"},
      {"<UnRegCert CertType=\"RSA\" KeySpec=\"SIGNATURE\"/>", Q_E_NOATTR, nullptr},
      {"<UnRegCert StoreName=\"\" CertType=\"RSA\" KeySpec=\"SIGNATURE\"/>", Q_E_INVALIDARG, nullptr},
      {"<UnRegCert StoreName=\"MY\" KeySpec=\"SIGNATURE\"/>", Q_E_NOATTR, nullptr},
      {"<UnRegCert StoreName=\"MY\" CertType=\"\" KeySpec=\"SIGNATURE\"/>", Q_E_INVALIDARG, nullptr},
      {"<UnRegCert StoreName=\"MY\" CertType=\"RSA\"/>", Q_E_NOATTR, nullptr},
      {"<UnRegCert StoreName=\"MY\" CertType=\"RSA\" KeySpec=\"\"/>", Q_E_INVALIDARG, nullptr},
      {"<UnRegCert StoreName=\"MY\" CertType=\"RSA|SM2\" KeySpec=\"SIGNATURE\"/>", 0, L"Removing RSA|SM2 from MY"},
      {"<UnRegCert StoreName=\"MY\" CertType=\"SM2\" KeySpec=\"SIGNATURE\" CspName=\"\" CntName=\"\"/>", 0,
       L"Removing SM2 from MY"},
  };
  for (const Case& c : cases) {
    ScriptFixture f(std::string("<Action>") + c.element + "</Action>" + kDescriptions);
    CScriptNode* node = f.Action();
    ASSERT_NE(nullptr, node);
    std::unique_ptr<CSetupAction> a(std::string(node->GetName()) == "RegCertFile"
                                        ? static_cast<CSetupAction*>(new CRegCertFileAction(node))
                                        : new CUnRegCertAction(node));
    EXPECT_RESULT(c.expected, a->ReadAttributes(0)) << c.element;
    CCodePageString text;
    EXPECT_RESULT(c.expected, a->Describe(f.Descriptions(), nullptr, text)) << c.element;
    if (c.text) {
      EXPECT_STREQ(c.text, text.W()) << c.element;
    }
    // A failed read is also the result of Execute, before any store is touched.
    if (c.expected != 0) {
      EXPECT_RESULT(c.expected, a->Execute(nullptr)) << c.element;
    }
  }
  ScriptFixture none(
      "<Action><UnRegCert StoreName=\"MY\" CertType=\"RSA\" KeySpec=\"SIGNATURE\"/></Action>"
      "<ActionDescString><RegCertFile>x</RegCertFile></ActionDescString>");
  CUnRegCertAction a(none.Action());
  CCodePageString text;
  EXPECT_RESULT(Q_E_NODESC, a.Describe(none.Descriptions(), nullptr, text));
}

// ---- RegCertFile ----

TEST_F(CertStoreTest, RegCertFileWithoutStoreNameInstallsIntoTheUsersMyStoreAndTwiceIsFine) {
  // Makes sure that the copy counted afterwards comes from the action and not from an earlier run.
  ASSERT_EQ(0, Count(L"cu", L"MY", L"rsa2048.der"));
  EXPECT_RESULT(0, RegCert(Src(L"rsa2048.der")));
  EXPECT_EQ(1, Count(L"cu", L"MY", L"rsa2048.der"));
  EXPECT_EQ(1, Count(L"cu", L"MY", L"rsa2048.der", 13));
  // Again: replaced, still exactly one copy, for a new process too.
  EXPECT_RESULT(0, RegCert(Src(L"rsa2048.der")));
  EXPECT_EQ(1, Count(L"cu", L"MY", L"rsa2048.der"));
  // The machine's MY store must stay untouched, since the default is the user's store.
  EXPECT_EQ(0, Count(L"lm", L"MY", L"rsa2048.der", 13));
}

TEST_F(CertStoreTest, RegCertFileRootGoesToTheMachinesRootStore) {
  EXPECT_RESULT(0, RegCert(Src(L"p256.der") + " StoreName=\"root\""));
  EXPECT_EQ(1, Count(L"lm", L"ROOT", L"p256.der", 13));
  // Looks at the registry view on purpose: the system view of the user's ROOT store also shows the
  // machine's certificates and would find this one.
  EXPECT_EQ(0, Count(L"cu", L"ROOT", L"p256.der", 13));
  EXPECT_RESULT(0, RegCert(Src(L"p256.der") + " StoreName=\"ROOT\""));
  EXPECT_EQ(1, Count(L"lm", L"ROOT", L"p256.der"));
}

TEST_F(CertStoreTest, RegCertFileIntoANamedStore) {
  EXPECT_RESULT(0, RegCert(Src(L"sm2.der") + " StoreName=\"QuillonTestStore\""));
  EXPECT_EQ(1, Count(L"cu", kTestStore, L"sm2.der"));
}

TEST_F(CertStoreTest, RegCertFileFailures) {
  // Base64 text is refused by the platform with its own error.
  const std::string pem = Bytes(L"rsa2048.pem");
  SetLastError(0);
  PCCERT_CONTEXT c =
      GetCertApi()->CreateCertificateContext(X509_ASN_ENCODING, (const BYTE*)pem.data(), (DWORD)pem.size());
  const DWORD platformError = GetLastError();
  ASSERT_EQ(nullptr, c);
  ASSERT_NE(0u, platformError);
  EXPECT_RESULT(platformError, RegCert(Src(L"rsa2048.pem") + " StoreName=\"QuillonTestStore\""));

  qtest::ScratchDir dir(L"cert");
  ASSERT_TRUE(qtest::WriteFileBytes(dir / L"empty.cer", ""));
  EXPECT_RESULT(Q_E_MALFORMED,
                RegCert("Src=\"" + qtest::Utf8(dir / L"empty.cer") + "\" StoreName=\"QuillonTestStore\""));
  EXPECT_RESULT(2, RegCert("Src=\"" + qtest::Utf8(dir / L"missing.cer") + "\" StoreName=\"QuillonTestStore\""));
  EXPECT_RESULT(2, RegCert("Src=\"" + qtest::Utf8(dir / L"no\\such\\folder.cer") + "\""));
  EXPECT_EQ(0, Count(L"cu", kTestStore, L"rsa2048.der"));

  // The file is opened without sharing: a program holding it open makes the open fail.
  const std::wstring held = dir / L"held.cer";
  ASSERT_TRUE(qtest::WriteFileBytes(held, Bytes(L"rsa2048.der")));
  HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, holder);
  EXPECT_RESULT(ERROR_SHARING_VIOLATION, RegCert("Src=\"" + qtest::Utf8(held) + "\" StoreName=\"QuillonTestStore\""));
  CloseHandle(holder);
  EXPECT_RESULT(0, RegCert("Src=\"" + qtest::Utf8(held) + "\" StoreName=\"QuillonTestStore\""));
  EXPECT_EQ(1, Count(L"cu", kTestStore, L"rsa2048.der"));
}

// ---- UnRegCert ----

const KeyInfo kExchange = {L"Quillon Test CSP", L"QuillonContainer", AT_KEYEXCHANGE};
const KeyInfo kSignature = {L"Quillon Test CSP", L"QuillonContainer", AT_SIGNATURE};
const KeyInfo kNoSpec = {L"Quillon Test CSP", L"QuillonContainer", 0};
const KeyInfo kOtherCsp = {L"Other CSP", L"QuillonContainer", AT_KEYEXCHANGE};
const KeyInfo kContainerA = {L"Quillon Test CSP", L"ContainerA", AT_KEYEXCHANGE};
const KeyInfo kContainerB = {L"Quillon Test CSP", L"ContainerB", AT_KEYEXCHANGE};

// One certificate to put into the store before the run, and whether it is still expected there
// afterwards.
struct Installed {
  const wchar_t* file;
  const KeyInfo* key;  // null: no key provider record
  bool survives;
};

struct UnRegCase {
  const char* name;
  std::string attributes;
  std::vector<Installed> certs;
};

TEST_F(CertStoreTest, UnRegCertDeletesWhatTheMasksAndFiltersSelect) {
  const std::string store = "StoreName=\"QuillonTestStore\" ";
  const UnRegCase cases[] = {
      {"RSA deletes RSA and keeps SM2",
       store + "CertType=\"RSA\" KeySpec=\"KEYEXCHANGE|SIGNATURE\"",
       {{L"rsa2048.der", &kExchange, false}, {L"sm2.der", &kExchange, true}}},
      {"SM2 deletes SM2 and keeps RSA",
       store + "CertType=\"SM2\" KeySpec=\"KEYEXCHANGE|SIGNATURE\"",
       {{L"rsa2048.der", &kExchange, true}, {L"sm2.der", &kExchange, false}}},
      {"lower-case rsa deletes neither but deletes another curve",
       store + "CertType=\"rsa\" KeySpec=\"KEYEXCHANGE|SIGNATURE\"",
       {{L"rsa2048.der", &kExchange, true}, {L"sm2.der", &kExchange, true}, {L"p256.der", &kExchange, false}}},
      {"key exchange survives SIGNATURE only",
       store + "CertType=\"RSA|SM2\" KeySpec=\"SIGNATURE\"",
       {{L"rsa2048.der", &kExchange, true}, {L"rsa2048-second.der", &kSignature, false}}},
      {"another KeySpec value passes",
       store + "CertType=\"RSA\" KeySpec=\"SIGNATURE\"",
       {{L"rsa2048.der", &kNoSpec, false}}},
      {"undecodable counts as RSA",
       store + "CertType=\"RSA\" KeySpec=\"KEYEXCHANGE\"",
       {{L"v1.der", &kExchange, false}, {L"sm2.der", &kExchange, true}}},
      {"undecodable kept when only SM2 is selected",
       store + "CertType=\"SM2\" KeySpec=\"KEYEXCHANGE\"",
       {{L"v1.der", &kExchange, true}, {L"sm2.der", &kExchange, false}}},
      {"two matching certificates in one run",
       store + "CertType=\"RSA\" KeySpec=\"KEYEXCHANGE\"",
       {{L"rsa2048.der", &kExchange, false},
        {L"rsa2048-second.der", &kExchange, false},
        {L"sm2.der", &kExchange, true}}},
      {"provider compared ignoring case",
       store + "CertType=\"RSA|SM2\" KeySpec=\"KEYEXCHANGE\" CspName=\"QUILLON test csp\"",
       {{L"rsa2048.der", &kExchange, false}, {L"rsa2048-second.der", &kOtherCsp, true}}},
      {"container compared ignoring case",
       store + "CertType=\"RSA|SM2\" KeySpec=\"KEYEXCHANGE\" CntName=\"containera\"",
       {{L"rsa2048.der", &kContainerA, false}, {L"rsa2048-second.der", &kContainerB, true}}},
      {"no key provider record stays",
       store + "CertType=\"RSA|SM2\" KeySpec=\"KEYEXCHANGE|SIGNATURE\"",
       {{L"rsa2048.der", nullptr, true}, {L"rsa2048-second.der", &kExchange, false}, {L"p256.der", nullptr, true}}},
  };
  for (const UnRegCase& c : cases) {
    SCOPED_TRACE(c.name);
    Clean();
    for (const Installed& i : c.certs) Add(kCertCurrentUser, kTestStore, i.file, i.key);
    for (const Installed& i : c.certs) ASSERT_EQ(1, Count(L"cu", kTestStore, i.file)) << qtest::Utf8(i.file);
    EXPECT_RESULT(0, UnRegCert(c.attributes));
    for (const Installed& i : c.certs) {
      EXPECT_EQ(i.survives ? 1 : 0, Count(L"cu", kTestStore, i.file)) << qtest::Utf8(i.file);
    }
  }
}

// Neither an empty store nor one without a match is an error. The second part keeps an SM2
// certificate while only RSA is selected.
TEST_F(CertStoreTest, UnRegCertWithNothingToDeleteSucceeds) {
  EXPECT_RESULT(0, UnRegCert("StoreName=\"QuillonTestStore\" CertType=\"RSA|SM2\" KeySpec=\"KEYEXCHANGE|SIGNATURE\""));
  Add(kCertCurrentUser, kTestStore, L"sm2.der", &kExchange);
  EXPECT_RESULT(0, UnRegCert("StoreName=\"QuillonTestStore\" CertType=\"RSA\" KeySpec=\"KEYEXCHANGE\""));
  EXPECT_EQ(1, Count(L"cu", kTestStore, L"sm2.der"));
}

// Masks that select both algorithms and both usages must still leave a certificate that has no key
// record.
TEST_F(CertStoreTest, UnRegCertNeverDeletesRootCertificatesWithoutKeyRecords) {
  Add(kCertLocalMachine, L"ROOT", L"rsa2048.der", nullptr);
  ASSERT_EQ(1, Count(L"lm", L"ROOT", L"rsa2048.der"));
  // Counts the whole machine store, so the comparison at the end also notices the loss of a root
  // certificate that this test did not add.
  const std::wstring all = L"\"" + qtest::BinDir() + L"\\CertProbe.exe\" count lm ROOT * 13";
  const int before = qtest::RunAndWait(all);
  EXPECT_RESULT(0, UnRegCert("StoreName=\"root\" CertType=\"RSA|SM2\" KeySpec=\"KEYEXCHANGE|SIGNATURE\""));
  EXPECT_EQ(1, Count(L"lm", L"ROOT", L"rsa2048.der"));
  EXPECT_EQ(before, qtest::RunAndWait(all));
}

TEST_F(CertStoreTest, UnRegCertWorksOnTheUsersMyStore) {
  Add(kCertCurrentUser, L"MY", L"rsa2048.der", &kSignature);
  Add(kCertCurrentUser, L"MY", L"sm2.der", &kSignature);
  // The lower-case store name leads to the user's MY store. Only the algorithm separates the two
  // certificates, since both carry the same key record.
  EXPECT_RESULT(0, UnRegCert("StoreName=\"my\" CertType=\"RSA\" KeySpec=\"SIGNATURE\" CspName=\"Quillon Test CSP\""));
  EXPECT_EQ(0, Count(L"cu", L"MY", L"rsa2048.der"));
  EXPECT_EQ(1, Count(L"cu", L"MY", L"sm2.der"));
}

// Add, add again and delete through the actions, each seen by a new process in both the system
// store view and the registry view.
TEST_F(CertStoreTest, ChangesPersistForANewProcess) {
  for (const char* storeName : {"QuillonTestStore", "ROOT"}) {
    SCOPED_TRACE(storeName);
    const wchar_t* where = std::string(storeName) == "ROOT" ? L"lm" : L"cu";
    const std::wstring name = qtest::Wide(storeName);
    const std::string select = std::string(" StoreName=\"") + storeName + "\"";
    EXPECT_RESULT(0, RegCert(Src(L"rsa2048.der") + select));
    EXPECT_EQ(1, Count(where, name.c_str(), L"rsa2048.der"));
    EXPECT_RESULT(0, RegCert(Src(L"rsa2048.der") + select));
    EXPECT_EQ(1, Count(where, name.c_str(), L"rsa2048.der"));
    EXPECT_EQ(1, Count(where, name.c_str(), L"rsa2048.der", 13));
    // Give it a key record so that UnRegCert takes it.
    DeleteWhere(std::string(storeName) == "ROOT" ? kCertLocalMachine : kCertCurrentUser, name.c_str(),
                Sha1(L"rsa2048.der"));
    Add(std::string(storeName) == "ROOT" ? kCertLocalMachine : kCertCurrentUser, name.c_str(), L"rsa2048.der",
        &kExchange);
    EXPECT_RESULT(0, UnRegCert(select + " CertType=\"RSA\" KeySpec=\"KEYEXCHANGE\" CspName=\"Quillon Test CSP\""));
    EXPECT_EQ(0, Count(where, name.c_str(), L"rsa2048.der"));
    EXPECT_EQ(0, Count(where, name.c_str(), L"rsa2048.der", 13));
  }
}

// A deletion the system refuses (a fake through the function table: the real stores let every
// deletion succeed) keeps that certificate; the run ends instead of finding it again and again.
namespace {
// A global because the replacement is a plain function pointer and can carry no state. It must be
// set to 0 before a run that uses RefusingDelete.
int g_deleteCalls = 0;
BOOL WINAPI RefusingDelete(PCCERT_CONTEXT cert) {
  // After many calls the run could only be looping: really delete, so that the test ends.
  if (++g_deleteCalls > 20) return GetSystemCertApi()->DeleteCertificateFromStore(cert);
  // The real function frees the context even when it fails, so the fake does the same; the caller
  // must not use or free the context after the call.
  GetSystemCertApi()->FreeCertificateContext(cert);
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
}  // namespace

TEST_F(CertStoreTest, UnRegCertKeepsWhatItCannotDeleteAndEnds) {
  Add(kCertCurrentUser, kTestStore, L"rsa2048.der", &kExchange);
  Add(kCertCurrentUser, kTestStore, L"rsa2048-second.der", &kExchange);
  Add(kCertCurrentUser, kTestStore, L"sm2.der", &kExchange);
  // A copy of the real table with a single entry replaced: opening, enumerating and reading
  // properties still work on the real store. It is declared outside the block below so that it
  // outlives the override that points to it.
  CertApi refusing = *GetSystemCertApi();
  refusing.DeleteCertificateFromStore = RefusingDelete;
  g_deleteCalls = 0;
  uint32_t result;
  {
    // Limits the fake to this one run. Clean deletes through GetCertApi, so the real table must be
    // back in place before TearDown.
    qtest::ScopedOverride scope(SetCertApiForTest, &refusing);
    result = UnRegCert("StoreName=\"QuillonTestStore\" CertType=\"RSA\" KeySpec=\"KEYEXCHANGE\"");
  }
  EXPECT_RESULT(0, result);
  // One attempt for each of the two RSA certificates: a refused one is not tried again, and the
  // SM2 certificate is never offered for deletion. The refusals do not change the result, which is
  // 0.
  EXPECT_EQ(2, g_deleteCalls);
  EXPECT_EQ(1, Count(L"cu", kTestStore, L"rsa2048.der"));
  EXPECT_EQ(1, Count(L"cu", kTestStore, L"rsa2048-second.der"));
  EXPECT_EQ(1, Count(L"cu", kTestStore, L"sm2.der"));
}
