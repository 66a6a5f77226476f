// quillon-test: prefixes=64,32 serial
// The installed-version check (the decision as a table, and for real against entries in the list
// of installed programs) and the reading of a product's own entry in both passes. Runs
// alone: the built-in product's entry is the one a real installation writes.
#include "engine/InstalledProduct.h"

#include "engine/SetupEngine.h"

#include <windows.h>

#include <string>

#include "tests/support/TestSupport.h"
#include "text/Result.h"

namespace {

// Checks what the uninstall entries in the registry say about a product: the state drawn from
// comparing its installed version with the package's, and single values read from its entry. The
// decision is first run as a plain table without the registry. The fixtures then write entries
// under HKEY_LOCAL_MACHINE with the raw helpers, picking the 32-bit or 64-bit view by hand, and
// the functions under test read them back. Entries are deleted before and after a test, since keys
// there outlive the process. States start at 77 and buffers full of one character, so an output
// left alone shows.
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

ProductVersion V(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return MakeProductVersion(a, b, c, d); }

TEST(InstalledStateFor, DecidesFromTheReadResultAndTheVersions) {
  const struct {
    uint32_t readResult;
    const wchar_t* text;
    ProductVersion package;
    uint32_t result;
    int32_t state;  // 77: left unchanged
  } rows[] = {
      {ERROR_FILE_NOT_FOUND, L"6.2.5.14", V(6, 2, 5, 14), 0, kNotInstalled},
      {ERROR_ACCESS_DENIED, L"6.2.5.14", V(6, 2, 5, 14), ERROR_ACCESS_DENIED, 77},
      {Q_E_SMALLBUF, L"", V(6, 2, 5, 14), Q_E_SMALLBUF, 77},
      {ERROR_MORE_DATA, L"", V(1, 0, 0, 0), ERROR_MORE_DATA, 77},
      {0, L"6.2.5.14", V(6, 2, 5, 14), 0, kSameInstalled},
      {0, L"6.2.5.14", V(6, 2, 5, 9), 0, kNewerInstalled},
      {0, L"6.2.5.9", V(6, 2, 5, 14), 0, kOlderInstalled},
      {0, L"7.0.0.0", V(6, 65535, 65535, 65535), 0, kNewerInstalled},
      {0, L"1, 0, 0, 7", V(1, 0, 0, 7), 0, kSameInstalled},
      {0, L"6.2.5", V(6, 2, 5, 0), 0, kOlderInstalled},
      {0, L"6..2.5.14", V(0, 0, 0, 1), 0, kOlderInstalled},
      {0, L".6.2.5.14", V(6, 2, 5, 14), 0, kOlderInstalled},
      {0, L"6.2.5.14.", V(6, 2, 5, 14), 0, kOlderInstalled},
      {0, L"6.2.5.14a", V(6, 2, 5, 14), 0, kOlderInstalled},
      {0, L"", V(6, 2, 5, 14), 0, kOlderInstalled},
      {0, L"garbage", V(0, 0, 0, 0), 0, kSameInstalled},  // both count as 0.0.0.0
  };
  for (const auto& r : rows) {
    int32_t state = 77;
    EXPECT_RESULT(r.result, InstalledStateFor(r.readResult, r.text, r.package, &state)) << qtest::Utf8(r.text);
    EXPECT_EQ(r.state, state) << qtest::Utf8(r.text) << " read " << r.readResult;
  }
  EXPECT_RESULT(Q_E_INVALIDARG, InstalledStateFor(0, L"1.0.0.0", V(1, 0, 0, 0), nullptr));
}

// Opens the key or creates it with missing parents, so later calls add values to the same entry. A
// null name stops after making the key. The size is in bytes and stored as given, which lets a
// test store text without its NUL. Returns the system's error code, 0 for success.
LONG RawWrite(const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD size, REGSAM view) {
  HKEY key = nullptr;
  LONG r =
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
  if (r != 0) return r;
  if (name) r = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return r;
}

LONG RawWriteText(const std::wstring& path, const wchar_t* name, const std::wstring& text, REGSAM view) {
  return RawWrite(path, name, REG_SZ, text.c_str(), (DWORD)((text.size() + 1) * sizeof(wchar_t)), view);
}

// Errors are ignored because a missing entry is the usual case. On a 32-bit system both flags
// reach the one view there, and the second round finds nothing left.
void RawDeleteTree(const std::wstring& parent, const std::wstring& name) {
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, parent.c_str(), 0, KEY_ALL_ACCESS | view, &key) != 0) continue;
    RegDeleteTreeW(key, name.c_str());
    // A key that still has subkeys cannot be deleted this way, hence the tree deletion first. The
    // view is passed again because the function takes it as its own argument.
    RegDeleteKeyExW(key, name.c_str(), view, 0);
    RegCloseKey(key);
  }
}

// A product entry of the test's own, removed from both views before and after.
class InstalledStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    code = L"{QuillonTest-" + std::to_wstring(GetCurrentProcessId()) + L"}";
    key = kUninstall + L"\\" + code;
    RawDeleteTree(kUninstall, code);
  }
  void TearDown() override { RawDeleteTree(kUninstall, code); }
  std::wstring code, key;
};

TEST_F(InstalledStateTest, ComparesTheRegisteredDisplayVersionWithThePackage) {
  int32_t state = 77;
  EXPECT_RESULT(0, ReadInstalledState(code.c_str(), V(6, 2, 5, 14), &state));
  EXPECT_EQ(kNotInstalled, state) << "no entry";

  // Publisher brings the key into being while DisplayVersion is still missing. That is reported
  // like no entry at all, with result 0.
  ASSERT_EQ(0, RawWriteText(key, L"Publisher", L"p", KEY_WOW64_32KEY));
  state = 77;
  EXPECT_RESULT(0, ReadInstalledState(code.c_str(), V(6, 2, 5, 14), &state));
  EXPECT_EQ(kNotInstalled, state) << "an entry without DisplayVersion";

  ASSERT_EQ(0, RawWriteText(key, L"DisplayVersion", L"6.2.5.14", KEY_WOW64_32KEY));
  const struct {
    ProductVersion package;
    int32_t state;
  } rows[] = {
      {V(6, 2, 5, 14), kSameInstalled},
      {V(6, 2, 5, 9), kNewerInstalled},
      {V(6, 2, 5, 15), kOlderInstalled},
      {V(6, 3, 0, 0), kOlderInstalled},
  };
  for (const auto& r : rows) {
    state = 77;
    EXPECT_RESULT(0, ReadInstalledState(code.c_str(), r.package, &state));
    EXPECT_EQ(r.state, state) << r.package.revision;
  }

  ASSERT_EQ(0, RawWriteText(key, L"DisplayVersion", L"", KEY_WOW64_32KEY));
  state = 77;
  EXPECT_RESULT(0, ReadInstalledState(code.c_str(), V(6, 2, 5, 14), &state));
  EXPECT_EQ(kOlderInstalled, state) << "an empty DisplayVersion";

  ASSERT_EQ(0, RawWriteText(key, L"DisplayVersion", L"6, 2, 5, 14", KEY_WOW64_32KEY));
  state = 77;
  EXPECT_RESULT(0, ReadInstalledState(code.c_str(), V(6, 2, 5, 14), &state));
  EXPECT_EQ(kSameInstalled, state);
}

TEST_F(InstalledStateTest, ALongDisplayVersionMakesTheCheckFail) {
  // The 128-unit buffer takes 126 units stored with their NUL (the count adds room for another).
  ASSERT_EQ(0, RawWriteText(key, L"DisplayVersion", std::wstring(126, L'1'), KEY_WOW64_32KEY));
  int32_t state = 77;
  EXPECT_RESULT(0, ReadInstalledState(code.c_str(), V(6, 2, 5, 14), &state));
  EXPECT_EQ(kOlderInstalled, state);
  // 127 units with their NUL and the extra one make 129, one more than the buffer holds. The
  // failure leaves the state at 77.
  ASSERT_EQ(0, RawWriteText(key, L"DisplayVersion", std::wstring(127, L'1'), KEY_WOW64_32KEY));
  state = 77;
  EXPECT_RESULT(Q_E_SMALLBUF, ReadInstalledState(code.c_str(), V(6, 2, 5, 14), &state));
  EXPECT_EQ(77, state);
}

TEST_F(InstalledStateTest, AnEntryInThe64BitViewIsNotSeenOnA64BitSystem) {
  ASSERT_EQ(0, RawWriteText(key, L"DisplayVersion", L"6.2.5.14", KEY_WOW64_64KEY));
  int32_t state = 77;
  EXPECT_RESULT(0, ReadInstalledState(code.c_str(), V(6, 2, 5, 14), &state));
  // A 32-bit system has one view, so the entry is the one read there.
  EXPECT_EQ(qtest::Is64BitPrefix() ? kNotInstalled : kSameInstalled, state);
}

TEST_F(InstalledStateTest, RefusesAProductCodeThatDoesNotFitTheKeyPath) {
  // The uninstall path has 51 units, so the code gets 260 - 51 - 1 = 208 and the joined path is
  // exactly 260 units, which leaves no room for a NUL in 260.
  const std::wstring longCode(260 - kUninstall.size() - 1, L'x');
  int32_t state = 77;
  EXPECT_RESULT(Q_E_SMALLBUF, ReadInstalledState(longCode.c_str(), V(1, 0, 0, 0), &state));
  EXPECT_EQ(77, state);
  EXPECT_RESULT(Q_E_INVALIDARG, ReadInstalledState(nullptr, V(1, 0, 0, 0), &state));
  EXPECT_RESULT(Q_E_INVALIDARG, ReadInstalledState(code.c_str(), V(1, 0, 0, 0), nullptr));
}

TEST_F(InstalledStateTest, TheEngineReadsTheScriptsProductCodeAndThePackageVersion) {
  qtest::ScratchDir dir(L"qinst");
  const std::wstring script = dir / L"SetupScript.xml";
  ASSERT_TRUE(
      qtest::WriteFileBytes(script, "<?xml version=\"1.0\" encoding=\"utf-8\"?><Config><SetupInfo><ProductCode>" +
                                        qtest::Utf8(code) + "</ProductCode></SetupInfo></Config>"));
  CSetupEngine engine;
  ASSERT_RESULT(0, engine.Script().LoadFile(qtest::Utf8(script).c_str()));
  ASSERT_RESULT(0, engine.Script().Expand());
  engine.Context().version = V(6, 2, 5, 9);

  int32_t state = 77;
  EXPECT_RESULT(0, engine.GetInstalledState(&state));
  EXPECT_EQ(kNotInstalled, state);
  ASSERT_EQ(0, RawWriteText(key, L"DisplayVersion", L"6.2.5.14", KEY_WOW64_32KEY));
  EXPECT_RESULT(0, engine.GetInstalledState(&state));
  EXPECT_EQ(kNewerInstalled, state);
  EXPECT_RESULT(Q_E_INVALIDARG, engine.GetInstalledState(nullptr));

  // Without a product code in the script the check fails and the state stays.
  CSetupEngine bare;
  state = 77;
  EXPECT_RESULT(Q_E_NOTFOUND, bare.GetInstalledState(&state));
  EXPECT_EQ(77, state);
}

// The built-in product's entry in both views, and in the 32-bit prefix the key of the first pass
// (which exists there only when the test makes it), removed before and after.
class BuiltInProductTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before Clean, which uses the answer to choose between deleting one entry and
    // deleting the whole node.
    m_hadWow64Node = KeyExists(L"SOFTWARE\\Wow6432Node", KEY_WOW64_64KEY);
    Clean();
  }
  void TearDown() override { Clean(); }
  // In the 64-bit prefix the two views already cover the node's key. In the 32-bit prefix
  // Wow6432Node is an ordinary key: if it was there at SetUp, the product's entry alone goes,
  // otherwise the test made the node and it goes whole. A wrong m_hadWow64Node would take other
  // programs' keys along.
  void Clean() {
    RawDeleteTree(kUninstall, kBuiltInProductCode);
    if (!qtest::Is64BitPrefix()) {
      if (m_hadWow64Node)
        RawDeleteTree(kFirstPassParent, kBuiltInProductCode);
      else
        RawDeleteTree(L"SOFTWARE", L"Wow6432Node");
    }
  }
  static bool KeyExists(const std::wstring& path, REGSAM view) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &k) != 0) return false;
    RegCloseKey(k);
    return true;
  }
  const std::wstring kFirstPassParent = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  const std::wstring key = kUninstall + L"\\" + kBuiltInProductCode;

 private:
  bool m_hadWow64Node = false;
};

// Leaves a string of 259 copies of c, so a read that changed the text shows in a comparison.
void Fill(wchar_t (&out)[Q_PATH], wchar_t c) {
  for (wchar_t& x : out) x = c;
  out[259] = L'\0';
}

TEST_F(BuiltInProductTest, AMissingRegistrationLeavesTheOutputUnchanged) {
  wchar_t out[Q_PATH];
  Fill(out, L'#');
  EXPECT_RESULT(0, ReadInstalledProductValue(kBuiltInProductCode, L"CommondesktopFilePath", out));
  EXPECT_EQ(std::wstring(259, L'#'), out);
  if (qtest::Is64BitPrefix()) {
    // Written only in the 64-bit view: neither pass sees it.
    ASSERT_EQ(0, RawWriteText(key, L"CommondesktopFilePath", L"C:\\64", KEY_WOW64_64KEY));
    EXPECT_RESULT(0, ReadInstalledProductValue(kBuiltInProductCode, L"CommondesktopFilePath", out));
    EXPECT_EQ(std::wstring(259, L'#'), out);
  }
}

TEST_F(BuiltInProductTest, ReadsTheValueOfTheRegistrationIn32BitView) {
  ASSERT_EQ(0, RawWriteText(key, L"CommondesktopFilePath", L"C:\\Users\\Public\\Desktop\\Tool", KEY_WOW64_32KEY));
  // 259 units and the NUL fill the 260 exactly, 520 bytes: the longest text that is taken.
  ASSERT_EQ(0, RawWriteText(key, L"CommonprogramsFilePath", std::wstring(259, L'p'), KEY_WOW64_32KEY));
  ASSERT_EQ(0, RawWriteText(key, L"TooLong", std::wstring(260, L't'), KEY_WOW64_32KEY));
  const std::wstring unterminated(260, L'u');
  // 520 bytes is the same size as the 259-unit value above, but the last unit is u and not a NUL,
  // so the size alone cannot tell the two apart.
  ASSERT_EQ(0, RawWrite(key, L"Unterminated", REG_SZ, unterminated.c_str(), 520, KEY_WOW64_32KEY));

  wchar_t out[Q_PATH];
  Fill(out, L'#');
  EXPECT_RESULT(0, ReadInstalledProductValue(kBuiltInProductCode, L"CommondesktopFilePath", out));
  EXPECT_EQ(std::wstring(L"C:\\Users\\Public\\Desktop\\Tool"), out);
  // The path is 28 units long; index 100 held # from Fill, so the NUL there cannot be the path's
  // own terminator.
  EXPECT_EQ(L'\0', out[100]) << "the rest of the output is cleared";
  EXPECT_RESULT(0, ReadInstalledProductValue(kBuiltInProductCode, L"CommonprogramsFilePath", out));
  EXPECT_EQ(std::wstring(259, L'p'), out);

  Fill(out, L'#');
  // Once the entry exists, a missing value is an error, while a missing entry gives 0.
  EXPECT_RESULT(Q_E_REGREAD, ReadInstalledProductValue(kBuiltInProductCode, L"Missing", out));
  EXPECT_RESULT(Q_E_REGREAD, ReadInstalledProductValue(kBuiltInProductCode, L"TooLong", out));
  EXPECT_RESULT(Q_E_REGREAD, ReadInstalledProductValue(kBuiltInProductCode, L"Unterminated", out));
  EXPECT_EQ(std::wstring(259, L'#'), out) << "a failed read leaves the output unchanged";
}

TEST_F(BuiltInProductTest, TheFirstPassReadsTheWow64NodeKeyAndTheSecondTheOrdinaryOne) {
  wchar_t out[Q_PATH];
  if (qtest::Is64BitPrefix()) {
    // Both passes name the 32-bit view's key: one written through the node name is read.
    ASSERT_EQ(0, RawWriteText(kFirstPassParent + L"\\" + kBuiltInProductCode, L"v", L"node", KEY_WOW64_64KEY));
    EXPECT_RESULT(0, ReadInstalledProductValue(kBuiltInProductCode, L"v", out));
    EXPECT_EQ(std::wstring(L"node"), out);
    return;
  }
  // On a 32-bit system the node key exists only when made; then the first pass wins.
  ASSERT_EQ(0, RawWriteText(key, L"v", L"second", 0));
  EXPECT_RESULT(0, ReadInstalledProductValue(kBuiltInProductCode, L"v", out));
  EXPECT_EQ(std::wstring(L"second"), out);
  ASSERT_EQ(0, RawWriteText(kFirstPassParent + L"\\" + kBuiltInProductCode, L"v", L"first", 0));
  EXPECT_RESULT(0, ReadInstalledProductValue(kBuiltInProductCode, L"v", out));
  EXPECT_EQ(std::wstring(L"first"), out);
  // A value only in the ordinary key is not looked for once the first pass found its key.
  ASSERT_EQ(0, RawWriteText(key, L"w", L"second only", 0));
  EXPECT_RESULT(Q_E_REGREAD, ReadInstalledProductValue(kBuiltInProductCode, L"w", out));
}

// A product reads its own entry, never the built-in product's.
TEST_F(BuiltInProductTest, AnotherProductReadsItsOwnEntry) {
  const std::wstring other = L"{QIP-OTHER-PRODUCT}";
  // The fixture's Clean does not know this code, so the test clears it itself, here for what an
  // aborted run left and again at the end.
  RawDeleteTree(kUninstall, other);
  ASSERT_EQ(0, RawWriteText(key, L"CommondesktopFilePath", L"C:\\built-in", KEY_WOW64_32KEY));
  wchar_t out[Q_PATH];
  Fill(out, L'#');
  // The built-in product has this value by now; the untouched buffer shows that its entry is not
  // used as a fallback.
  EXPECT_RESULT(0, ReadInstalledProductValue(other.c_str(), L"CommondesktopFilePath", out));
  EXPECT_EQ(std::wstring(259, L'#'), out) << "not registered: nothing read";
  ASSERT_EQ(0, RawWriteText(kUninstall + L"\\" + other, L"CommondesktopFilePath", L"C:\\other", KEY_WOW64_32KEY));
  EXPECT_RESULT(0, ReadInstalledProductValue(other.c_str(), L"CommondesktopFilePath", out));
  EXPECT_EQ(std::wstring(L"C:\\other"), out);
  EXPECT_RESULT(0, ReadInstalledProductValue(kBuiltInProductCode, L"CommondesktopFilePath", out));
  EXPECT_EQ(std::wstring(L"C:\\built-in"), out);
  RawDeleteTree(kUninstall, other);
  EXPECT_RESULT(Q_E_INVALIDARG, ReadInstalledProductValue(L"", L"CommondesktopFilePath", out));
  EXPECT_RESULT(Q_E_INVALIDARG, ReadInstalledProductValue(nullptr, L"CommondesktopFilePath", out));
  EXPECT_RESULT(Q_E_SMALLBUF, ReadInstalledProductValue(std::wstring(250, L'x').c_str(), L"v", out));
  EXPECT_TRUE(IsBuiltInProduct(kBuiltInProductCode));
  EXPECT_TRUE(IsBuiltInProduct(L"{03z25u98-4z5i-4D5U-8158-v3e68zi15429}"));
  EXPECT_FALSE(IsBuiltInProduct(other.c_str()));
  EXPECT_FALSE(IsBuiltInProduct(L""));
  EXPECT_FALSE(IsBuiltInProduct(nullptr));
}

}  // namespace
