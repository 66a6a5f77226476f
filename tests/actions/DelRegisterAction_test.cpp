// quillon-test: prefixes=64,32
// DelRegister against Wine's registry: one value, or the whole key tree without a value name, in
// the view Key64 selects; not-found is 2; the os rule; the description's view fragment. Scratch
// keys below HKCU\Software\QuillonTest and HKLM\SOFTWARE\QuillonTest are removed before and after.
#include "actions/DelRegisterAction.h"

#include <string>

#include "tests/support/RegistryFixtures.h"
#include "tests/support/ScriptFixture.h"
#include "text/Result.h"

using qtest::RawKeyExists;
using qtest::RawRead;
using qtest::RawWrite;
using qtest::ScriptFixture;

namespace {

const char kTemplates[] = "<DelRegister><en_us>delete $[path] now</en_us></DelRegister>";

constexpr REGSAM kView64 = KEY_WOW64_64KEY;
constexpr REGSAM kView32 = KEY_WOW64_32KEY;

uint32_t RunDel(const std::wstring& attributes) {
  ScriptFixture s = qtest::ActionGroupScript(kTemplates, "<DelRegister " + qtest::Utf8(attributes) + "/>");
  CDelRegisterAction action(s.Action());
  return action.Execute(nullptr);
}

LONG WriteText(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view) {
  const std::string bytes = qtest::Utf16Bytes(L"v");
  return RawWrite(root, key, name, REG_SZ, bytes.data(), (DWORD)bytes.size(), view);
}

TEST(DelRegisterExecute, ValueNameDeletesOnlyThatValue) {
  qtest::ScratchKeys keys(L"delv");
  ASSERT_EQ(0, WriteText(HKEY_CURRENT_USER, keys.cu, L"a", 0));
  ASSERT_EQ(0, WriteText(HKEY_CURRENT_USER, keys.cu, L"b", 0));
  EXPECT_RESULT(0, RunDel(L"Root=\"HKEY_CURRENT_USER\" SubKey=\"" + keys.cu + L"\" ValueName=\"a\""));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RawRead(HKEY_CURRENT_USER, keys.cu, L"a", 0).result);
  EXPECT_EQ(0, RawRead(HKEY_CURRENT_USER, keys.cu, L"b", 0).result);
  // A second deletion finds nothing: the system's not-found error.
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND,
                RunDel(L"Root=\"HKEY_CURRENT_USER\" SubKey=\"" + keys.cu + L"\" ValueName=\"a\""));
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND,
                RunDel(L"Root=\"HKEY_CURRENT_USER\" SubKey=\"" + keys.cu + L"\\Missing\" ValueName=\"a\""));
}

TEST(DelRegisterExecute, NoValueNameDeletesTheWholeTree) {
  qtest::ScratchKeys keys(L"delt");
  const std::wstring top = keys.cu + L"\\Top";
  for (const wchar_t* sub : {L"\\A\\A1", L"\\A\\A2\\Deep", L"\\B", L""})
    ASSERT_EQ(0, WriteText(HKEY_CURRENT_USER, top + sub, L"x", 0));
  for (const wchar_t* valueName : {(const wchar_t*)L"", (const wchar_t*)nullptr}) {
    std::wstring attributes = L"Root=\"HKEY_CURRENT_USER\" SubKey=\"" + top + L"\"";
    if (valueName) attributes += L" ValueName=\"\"";
    if (!RawKeyExists(HKEY_CURRENT_USER, top, 0)) {
      ASSERT_EQ(0, WriteText(HKEY_CURRENT_USER, top + L"\\C", L"x", 0));
    }
    EXPECT_RESULT(0, RunDel(attributes)) << qtest::Utf8(attributes);
    EXPECT_FALSE(RawKeyExists(HKEY_CURRENT_USER, top, 0));
    EXPECT_TRUE(RawKeyExists(HKEY_CURRENT_USER, keys.cu, 0));
    EXPECT_RESULT(ERROR_FILE_NOT_FOUND, RunDel(attributes));
  }
}

// On the 64-bit system HKLM\SOFTWARE has two views and Key64 picks one; the 32-bit system has one.
TEST(DelRegisterExecute, Key64SelectsTheViewThatIsDeletedFrom) {
  qtest::ScratchKeys keys(L"delview");
  const bool is64 = qtest::Is64BitPrefix();
  const std::wstring key = keys.lm + L"\\Only64";
  ASSERT_EQ(0, WriteText(HKEY_LOCAL_MACHINE, key + L"\\Sub", L"x", kView64));
  const std::wstring attributes = L"Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"" + key + L"\"";
  if (is64) {
    EXPECT_RESULT(ERROR_FILE_NOT_FOUND, RunDel(attributes + L" Key64=\"false\""));
    EXPECT_TRUE(RawKeyExists(HKEY_LOCAL_MACHINE, key, kView64));
  }
  EXPECT_RESULT(0, RunDel(attributes + L" Key64=\"true\""));
  EXPECT_FALSE(RawKeyExists(HKEY_LOCAL_MACHINE, key, kView64));

  ASSERT_EQ(0, WriteText(HKEY_LOCAL_MACHINE, key, L"v", kView32));
  if (is64) {
    EXPECT_RESULT(ERROR_FILE_NOT_FOUND, RunDel(attributes + L" ValueName=\"v\" Key64=\"true\""));
    EXPECT_RESULT(0, RunDel(attributes + L" ValueName=\"v\""));
  } else {
    // One view only: the flag changes nothing.
    EXPECT_RESULT(0, RunDel(attributes + L" ValueName=\"v\" Key64=\"true\""));
  }
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RawRead(HKEY_LOCAL_MACHINE, key, L"v", kView32).result);
}

// A registry symbolic link (REG_OPTION_CREATE_LINK and its "SymbolicLinkValue") at path below
// HKCU that points at target, an NT registry path.
LONG CreateLink(const std::wstring& path, const std::wstring& target) {
  HKEY key = nullptr;
  LONG r = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                           KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, &key, nullptr);
  if (r != 0) return r;
  r = RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.data()),
                     (DWORD)(target.size() * sizeof(wchar_t)));
  RegCloseKey(key);
  return r;
}

bool LinkExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), REG_OPTION_OPEN_LINK, KEY_READ, &key) != 0) return false;
  DWORD type = 0;
  const bool link = RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == 0 &&
                    type == REG_LINK;
  RegCloseKey(key);
  return link;
}

// Removes a link the code under test left (the scratch clean-up deletes by path, which follows it).
void RemoveLink(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, &key) != 0) return;
  using NtDeleteKeyFn = LONG(NTAPI*)(HANDLE);
  auto deleteKey = reinterpret_cast<NtDeleteKeyFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
  if (deleteKey) deleteKey(key);
  RegCloseKey(key);
}

// The uninstaller runs elevated; HKCU is the user's. A link there into HKLM: deleting the HKCU
// tree that holds it, the link itself, or a path through it never deletes the HKLM key.
TEST(DelRegisterExecute, LinkBelowHkcuIsDeletedItselfNotItsHklmTarget) {
  qtest::ScratchKeys keys(L"dellink");
  const std::wstring target = keys.lm + L"\\Target";
  // The link's target in the 64-bit view (the only one on a 32-bit system).
  const std::wstring targetNt = L"\\REGISTRY\\MACHINE\\" + target;
  ASSERT_EQ(0, WriteText(HKEY_LOCAL_MACHINE, target, L"kept", kView64));
  ASSERT_EQ(0, WriteText(HKEY_LOCAL_MACHINE, target + L"\\Deep", L"kept", kView64));
  const std::wstring parent = keys.cu + L"\\Parent";
  ASSERT_EQ(0, WriteText(HKEY_CURRENT_USER, parent + L"\\Plain", L"x", 0));
  const std::wstring links[] = {parent + L"\\Link", keys.cu + L"\\Link2", keys.cu + L"\\Link3"};
  for (const std::wstring& link : links) ASSERT_EQ(0, CreateLink(link, targetNt)) << qtest::Utf8(link);
  // The links work: the target's value is read through each of them.
  ASSERT_EQ(0, RawRead(HKEY_CURRENT_USER, links[0], L"kept", 0).result);

  const struct {
    std::wstring subKey;
    uint32_t result;
    std::wstring gone;  // a link removed by the deletion, or empty
  } rows[] = {
      {parent, 0, links[0]},                                  // a tree holding a link
      {links[1], 0, links[1]},                                // the link itself
      {links[2] + L"\\Deep", ERROR_ACCESS_DENIED, L""},      // a path through a link
  };
  for (const auto& r : rows) {
    EXPECT_RESULT(r.result, RunDel(L"Root=\"HKEY_CURRENT_USER\" SubKey=\"" + r.subKey + L"\"")) << qtest::Utf8(r.subKey);
    EXPECT_EQ(0, RawRead(HKEY_LOCAL_MACHINE, target, L"kept", kView64).result) << qtest::Utf8(r.subKey);
    EXPECT_EQ(0, RawRead(HKEY_LOCAL_MACHINE, target + L"\\Deep", L"kept", kView64).result) << qtest::Utf8(r.subKey);
    if (!r.gone.empty()) {
      EXPECT_FALSE(LinkExists(r.gone)) << qtest::Utf8(r.subKey);
    }
  }
  EXPECT_FALSE(RawKeyExists(HKEY_CURRENT_USER, parent, 0));
  EXPECT_TRUE(LinkExists(links[2]));
  for (const std::wstring& link : links) RemoveLink(link);
}

TEST(DelRegisterExecute, Os64DeletesOnlyOnA64BitSystemAndUnknownRootsFail) {
  qtest::ScratchKeys keys(L"delos");
  ASSERT_EQ(0, WriteText(HKEY_CURRENT_USER, keys.cu, L"v", 0));
  EXPECT_RESULT(Q_E_INVALIDARG, RunDel(L"Root=\"hkey_current_user\" SubKey=\"" + keys.cu + L"\" ValueName=\"v\""));
  EXPECT_RESULT(Q_E_INVALIDARG, RunDel(L"Root=\"HKCU\" SubKey=\"" + keys.cu + L"\""));
  EXPECT_EQ(0, RawRead(HKEY_CURRENT_USER, keys.cu, L"v", 0).result);
  EXPECT_RESULT(0, RunDel(L"Root=\"HKEY_CURRENT_USER\" SubKey=\"" + keys.cu + L"\" ValueName=\"v\" os=\"os64\""));
  EXPECT_EQ(qtest::Is64BitPrefix() ? ERROR_FILE_NOT_FOUND : 0, RawRead(HKEY_CURRENT_USER, keys.cu, L"v", 0).result);
  ASSERT_EQ(0, WriteText(HKEY_CURRENT_USER, keys.cu, L"w", 0));
  EXPECT_RESULT(0, RunDel(L"Root=\"HKEY_CURRENT_USER\" SubKey=\"" + keys.cu + L"\" ValueName=\"w\" os=\"Os64\""));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RawRead(HKEY_CURRENT_USER, keys.cu, L"w", 0).result);
}

TEST(DelRegisterRead, RootAndSubKeyAreRequired) {
  const struct {
    const char* element;
    uint32_t result;
  } rows[] = {
      {"<DelRegister SubKey=\"k\"/>", Q_E_NOATTR},   {"<DelRegister Root=\"\" SubKey=\"k\"/>", Q_E_INVALIDARG},
      {"<DelRegister Root=\"r\"/>", Q_E_NOATTR},     {"<DelRegister Root=\"r\" SubKey=\"\"/>", Q_E_INVALIDARG},
      {"<DelRegister Root=\"r\" SubKey=\"k\"/>", 0},
  };
  for (const auto& r : rows) {
    ScriptFixture s = qtest::ActionGroupScript(kTemplates, r.element);
    CDelRegisterAction action(s.Action());
    EXPECT_RESULT(r.result, action.ReadAttributes(0)) << r.element;
    EXPECT_EQ(r.result == 0 ? 1 : 0, action.AttributesLoaded()) << r.element;
    // Execute reads them first and stops at the same failure (an unknown root fails later).
    EXPECT_RESULT(r.result == 0 ? Q_E_INVALIDARG : r.result, action.Execute(nullptr)) << r.element;
  }
}

TEST(DelRegisterDescribe, ViewFragmentFollowsTheWholeText) {
  ScriptFixture s = qtest::ActionGroupScript(
      kTemplates,
      "<DelRegister Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"Software\\Corvane\" ValueName=\"v\" Key64=\"true\"/>"
      "<DelRegister Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"Software\\Corvane\"/>"
      "<DelRegister Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"Software\\Corvane\" Key64=\"yes\"/>");
  const wchar_t* const expected[] = {
      L"delete HKEY_LOCAL_MACHINE\\Software\\Corvane\\v now m_b64Key=true",
      L"delete HKEY_LOCAL_MACHINE\\Software\\Corvane\\ now m_b64Key=false",
      L"delete HKEY_LOCAL_MACHINE\\Software\\Corvane\\ now m_b64Key=false",
  };
  for (uint32_t i = 0; i < 3; ++i) {
    CDelRegisterAction action(s.Action(i));
    EXPECT_EQ(expected[i], qtest::DescribeText(action, s.Descriptions())) << i;
  }
}

}  // namespace
