// quillon-test: prefixes=64,32 locks=userclasses
// DelRegister against Wine's registry: one value, or the whole key tree without a value name, in
// the view Key64 selects; not-found is 2; the os rule; the description's view fragment; protected
// keys refused; the registry link rule. Scratch keys below HKCU\Software\QuillonTest and
// HKLM\SOFTWARE\QuillonTest are removed before and after.
#include "actions/DelRegisterAction.h"

#include <string>
#include <vector>

#include "actions/AddRegisterAction.h"
#include "tests/support/ScopedOverride.h"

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

uint32_t RunDel(const std::wstring& attributes, std::wstring* note = nullptr) {
  ScriptFixture s = qtest::ActionGroupScript(kTemplates, "<DelRegister " + qtest::Utf8(attributes) + "/>");
  CDelRegisterAction action(s.Action());
  const uint32_t result = action.Execute(nullptr);
  if (note) *note = action.FailureNote().W();
  return result;
}

uint32_t RunAdd(const std::wstring& attributes) {
  ScriptFixture s = qtest::ActionGroupScript("<AddRegister><en_us>write $[path]</en_us></AddRegister>",
                                             "<AddRegister " + qtest::Utf8(attributes) + "/>");
  CAddRegisterAction action(s.Action());
  return action.Execute(nullptr);
}

std::wstring Attributes(const std::wstring& root, const std::wstring& subKey, const std::wstring& more = L"") {
  return L"Root=\"" + root + L"\" SubKey=\"" + subKey + L"\"" + (more.empty() ? L"" : L" " + more);
}

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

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

LONG CreateLink(const std::wstring& path, const std::wstring& target) {
  return qtest::CreateLink(HKEY_CURRENT_USER, path, target);
}
bool LinkExists(const std::wstring& path) { return qtest::LinkExists(HKEY_CURRENT_USER, path); }
void RemoveLink(const std::wstring& path) { qtest::RemoveLink(HKEY_CURRENT_USER, path); }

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
      {parent, 0, links[0]},                             // a tree holding a link
      {links[1], 0, links[1]},                           // the link itself
      {links[2] + L"\\Deep", ERROR_ACCESS_DENIED, L""},  // a path through a link
  };
  for (const auto& r : rows) {
    EXPECT_RESULT(r.result, RunDel(L"Root=\"HKEY_CURRENT_USER\" SubKey=\"" + r.subKey + L"\""))
        << qtest::Utf8(r.subKey);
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

// What the tree deletion was asked to delete, recorded in place of deleting it.
std::vector<std::wstring> g_treeDeletions;

uint32_t RecordTreeDeletion(const RegistryLocation* location, RegistryRefusal*) {
  g_treeDeletions.push_back(std::wstring(location->keyPath) + (location->view64 ? L" (64)" : L" (32)"));
  return 0;
}

// The refusal comes before any deletion: the deletion is recorded instead of done, so a failing
// refusal deletes nothing of the prefix either.
TEST(DelRegisterProtected, RootsHivesAndSharedKeysAreRefusedInBothViewsAndKeysBelowThemAreNot) {
  qtest::ScopedOverride seam(SetKeyTreeDeleterForTest, &RecordTreeDeletion);
  const struct {
    const wchar_t* root;
    const wchar_t* subKey;
  } rows[] = {
      {L"HKEY_LOCAL_MACHINE", L"SOFTWARE"},
      {L"HKEY_LOCAL_MACHINE", L"SYSTEM"},
      {L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Classes"},
      {L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Microsoft"},
      {L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Microsoft\\Windows"},
      {L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion"},
      {L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
      {L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Policies"},
      {L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Wow6432Node"},
      {L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Wow6432Node\\Classes"},
      {L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
      {L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Wow6432Node\\Policies"},
      {L"HKEY_LOCAL_MACHINE", L"software\\"},
      {L"HKEY_LOCAL_MACHINE", L"\\"},
      {L"HKEY_CURRENT_USER", L"Software"},
      {L"HKEY_CURRENT_USER", L"Software\\Classes"},
      {L"HKEY_CURRENT_USER", L"Software\\Microsoft"},
      {L"HKEY_CURRENT_USER", L"Software\\Policies"},
      {L"HKEY_CLASSES_ROOT", L"\\"},
      {L"HKEY_CLASSES_ROOT", L"CLSID"},
      {L"HKEY_USERS", L".DEFAULT"},
      {L"HKEY_USERS", L".DEFAULT\\Software\\Classes"},
      {L"HKEY_CURRENT_CONFIG", L"Software"},
  };
  for (const auto& r : rows) {
    for (const wchar_t* key64 : {L"false", L"true"}) {
      const std::wstring what = std::wstring(r.root) + L"\\" + r.subKey + L" Key64=" + key64;
      g_treeDeletions.clear();
      std::wstring note;
      EXPECT_RESULT(Q_E_PROTECTED,
                    RunDel(Attributes(r.root, r.subKey, std::wstring(L"Key64=\"") + key64 + L"\""), &note))
          << qtest::Utf8(what);
      EXPECT_TRUE(g_treeDeletions.empty()) << qtest::Utf8(what);
      EXPECT_TRUE(Contains(note, r.subKey) && Contains(note, L"protected")) << qtest::Utf8(note);

      // A product's key below it is deleted as before.
      const std::wstring below =
          std::wstring(r.subKey) + (r.subKey[wcslen(r.subKey) - 1] == L'\\' ? L"" : L"\\") + L"Ferrow Product";
      EXPECT_RESULT(0, RunDel(Attributes(r.root, below, std::wstring(L"Key64=\"") + key64 + L"\""), &note))
          << qtest::Utf8(what);
      ASSERT_EQ(1u, g_treeDeletions.size()) << qtest::Utf8(what);
      EXPECT_EQ(below, g_treeDeletions[0].substr(0, below.size()));
      EXPECT_TRUE(note.empty());
    }
  }
  // A value of a protected key is no key as a whole: its deletion goes on as before.
  g_treeDeletions.clear();
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND,
                RunDel(Attributes(L"HKEY_CURRENT_USER", L"Software", L"ValueName=\"QuillonTestNone\"")));
  EXPECT_TRUE(g_treeDeletions.empty());
}

// Product keys right below the protected ones, deleted for real in both views; their siblings stay.
TEST(DelRegisterProtected, ProductKeysBelowProtectedKeysAreDeletedForReal) {
  const std::wstring tag = L"QuillonTestBelow_" + std::to_wstring(GetCurrentProcessId());
  const bool is64 = qtest::Is64BitPrefix();
  const struct {
    HKEY root;
    const wchar_t* rootName;
    const wchar_t* parent;
    bool view64;
  } rows[] = {
      {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L"SOFTWARE", false},
      {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L"SOFTWARE", true},
      {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", false},
      {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", true},
      {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Policies", false},
      {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L"SYSTEM", true},
      {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER", L"Software", false},
      {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER", L"Software\\Microsoft", true},
  };
  for (const auto& r : rows) {
    const REGSAM view = r.view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    const std::wstring key = std::wstring(r.parent) + L"\\" + tag;
    const std::wstring sibling = key + L"_Sibling";
    const REGSAM otherView = r.view64 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    // Below HKLM\SOFTWARE the two views of a 64-bit system hold different keys (not below its
    // Policies, which both views share, as they share SYSTEM).
    const std::wstring parentName(r.parent);
    const bool twoViews = is64 && r.root == HKEY_LOCAL_MACHINE && parentName.rfind(L"SOFTWARE", 0) == 0 &&
                          parentName != L"SOFTWARE\\Policies";
    const std::string what = qtest::Utf8(key) + (r.view64 ? " (64)" : " (32)");
    ASSERT_EQ(0, WriteText(r.root, key + L"\\Deep", L"x", view)) << what;
    ASSERT_EQ(0, WriteText(r.root, sibling, L"x", view)) << what;
    if (twoViews) {
      ASSERT_EQ(0, WriteText(r.root, key, L"other", otherView)) << what;
    }
    EXPECT_RESULT(0, RunDel(Attributes(r.rootName, key, r.view64 ? L"Key64=\"true\"" : L""))) << what;
    EXPECT_FALSE(RawKeyExists(r.root, key, view)) << what;
    EXPECT_TRUE(RawKeyExists(r.root, sibling, view)) << what;
    if (twoViews) {
      EXPECT_EQ(0, RawRead(r.root, key, L"other", otherView).result) << what;
    }
    for (REGSAM v : {view, otherView}) {
      HKEY parent = nullptr;
      if (RegOpenKeyExW(r.root, r.parent, 0, KEY_ALL_ACCESS | v, &parent) != 0) continue;
      RegDeleteTreeW(parent, (tag + L"_Sibling").c_str());
      RegDeleteTreeW(parent, tag.c_str());
      RegDeleteKeyExW(parent, tag.c_str(), v, 0);
      RegDeleteKeyExW(parent, (tag + L"_Sibling").c_str(), v, 0);
      RegCloseKey(parent);
    }
  }
}

// A path whose links lead to a protected key is refused as that key: the check is made on the key
// reached, before anything is deleted. The protected key is one the test makes itself (the user's
// Software\Policies, absent from a fresh prefix), so a failing refusal deletes nothing else.
TEST(DelRegisterProtected, APathThatLeadsThroughALinkToAProtectedKeyIsRefused) {
  qtest::ScratchKeys keys(L"delprot");
  HKEY existing = nullptr;
  DWORD subkeys = 0, values = 0;
  bool madePolicies = false;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Policies", 0, KEY_READ, &existing) == 0) {
    RegQueryInfoKeyW(existing, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(existing);
    if (subkeys != 0) GTEST_SKIP() << "the prefix's own Software\\Policies has keys";
  } else {
    madePolicies = true;
  }
  ASSERT_EQ(0, WriteText(HKEY_CURRENT_USER, L"Software\\Policies", L"QuillonTestKept", 0));
  const std::wstring link = keys.cu + L"\\ToOwnHive";
  qtest::ScopedLink made(HKEY_CURRENT_USER, link, qtest::UserHiveNtPath());
  ASSERT_EQ(0, made.Result());
  std::wstring note;
  EXPECT_RESULT(Q_E_PROTECTED, RunDel(Attributes(L"HKEY_CURRENT_USER", link + L"\\Software\\Policies"), &note));
  EXPECT_TRUE(Contains(note, L"Software\\Policies") && Contains(note, L"protected")) << qtest::Utf8(note);
  EXPECT_EQ(0, RawRead(HKEY_CURRENT_USER, L"Software\\Policies", L"QuillonTestKept", 0).result);
  // A product key below it, through the same link, is deleted.
  ASSERT_EQ(0, WriteText(HKEY_CURRENT_USER, L"Software\\Policies\\QuillonTestProduct\\Deep", L"x", 0));
  EXPECT_RESULT(0, RunDel(Attributes(L"HKEY_CURRENT_USER", link + L"\\Software\\Policies\\QuillonTestProduct")));
  EXPECT_FALSE(RawKeyExists(HKEY_CURRENT_USER, L"Software\\Policies\\QuillonTestProduct", 0));
  HKEY policies = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Policies", 0, KEY_ALL_ACCESS, &policies) == 0) {
    RegDeleteValueW(policies, L"QuillonTestKept");
    RegCloseKey(policies);
  }
  if (madePolicies) RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Policies");
}

// On Windows HKCU\Software\Classes is a link into the user's classes hive. A per-user file
// association is written through it and deleted through it again; the target's other keys stay.
// Both forms of the user's own hive: its classes hive and a key of the user's hive itself.
TEST(RegistryLinkRule, AnAssociationThroughTheUsersClassesLinkIsWrittenAndDeleted) {
  qtest::ScratchKeys keys(L"classes");
  const std::wstring hive = qtest::UserHiveNtPath();
  ASSERT_FALSE(hive.empty());
  const std::wstring sid = hive.substr(hive.rfind(L'\\') + 1);
  // The classes hive as a key below HKEY_USERS; made here when the prefix has none.
  HKEY classesHive = nullptr;
  DWORD disposition = 0;
  const bool haveClassesHive = RegCreateKeyExW(HKEY_USERS, (sid + L"_Classes").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                               nullptr, &classesHive, &disposition) == 0;
  if (haveClassesHive) RegCloseKey(classesHive);
  const std::wstring ext = L".qta" + std::to_wstring(GetCurrentProcessId());
  const std::wstring progId = L"QuillonTest.Doc" + std::to_wstring(GetCurrentProcessId());
  const struct {
    HKEY root;  // the target, as the test reads it without the link
    std::wstring path;
    std::wstring nt;
  } targets[] = {
      {HKEY_USERS, sid + L"_Classes", hive + L"_Classes"},
      {HKEY_CURRENT_USER, keys.cu + L"\\Classes", hive + L"\\" + keys.cu + L"\\Classes"},
  };
  for (const auto& t : targets) {
    if (t.root == HKEY_USERS && !haveClassesHive) {
      ADD_FAILURE() << "no classes hive below HKEY_USERS";
      continue;
    }
    const std::string what = qtest::Utf8(t.nt);
    ASSERT_EQ(0, WriteText(t.root, t.path + L"\\QuillonTestOther" + ext + L"\\Deep", L"kept", 0)) << what;
    {
      qtest::UserClassesLink link(t.nt);
      ASSERT_TRUE(link.Made()) << what;
      // The install: the extension names the class, the class names its open command.
      EXPECT_RESULT(0, RunAdd(Attributes(L"HKEY_CURRENT_USER", L"Software\\Classes\\" + ext,
                                         L"ValueType=\"REG_SZ\" ValueData=\"" + progId + L"\"")))
          << what;
      EXPECT_RESULT(
          0, RunAdd(Attributes(L"HKEY_CURRENT_USER", L"Software\\Classes\\" + progId + L"\\shell\\open\\command",
                               L"ValueType=\"REG_SZ\" ValueData=\"&quot;C:\\Ferrow\\Tool.exe&quot; &quot;%1&quot;\"")))
          << what;
      EXPECT_EQ(0, RawRead(t.root, t.path + L"\\" + ext, L"", 0).result) << what;
      EXPECT_EQ(0, RawRead(t.root, t.path + L"\\" + progId + L"\\shell\\open\\command", L"", 0).result) << what;
      // The uninstall: both keys as trees, one of them in the other view's spelling.
      EXPECT_RESULT(0, RunDel(Attributes(L"HKEY_CURRENT_USER", L"Software\\Classes\\" + ext))) << what;
      EXPECT_RESULT(0, RunDel(Attributes(L"HKEY_CURRENT_USER", L"Software\\Classes\\" + progId, L"Key64=\"true\"")))
          << what;
      EXPECT_FALSE(RawKeyExists(t.root, t.path + L"\\" + ext, 0)) << what;
      EXPECT_FALSE(RawKeyExists(t.root, t.path + L"\\" + progId, 0)) << what;
      EXPECT_EQ(0, RawRead(t.root, t.path + L"\\QuillonTestOther" + ext + L"\\Deep", L"kept", 0).result) << what;
      EXPECT_TRUE(qtest::LinkExists(HKEY_CURRENT_USER, L"Software\\Classes")) << what;
    }
    HKEY target = nullptr;
    if (RegOpenKeyExW(t.root, t.path.c_str(), 0, KEY_ALL_ACCESS, &target) == 0) {
      RegDeleteTreeW(target, (L"QuillonTestOther" + ext).c_str());
      RegCloseKey(target);
    }
  }
  if (haveClassesHive && disposition == REG_CREATED_NEW_KEY) {
    RegDeleteTreeW(HKEY_USERS, (sid + L"_Classes").c_str());
    RegDeleteKeyW(HKEY_USERS, (sid + L"_Classes").c_str());
  }
}

// A link in the user's keys into HKLM: deleting a value through it is refused, the HKLM value stays.
TEST(RegistryLinkRule, AValueDeletionThroughALinkIntoTheMachinesKeysIsRefused) {
  qtest::ScratchKeys keys(L"dellm");
  const std::wstring target = keys.lm + L"\\Policy";
  ASSERT_EQ(0, WriteText(HKEY_LOCAL_MACHINE, target, L"kept", kView64));
  const std::wstring link = keys.cu + L"\\ToMachine";
  qtest::ScopedLink made(HKEY_CURRENT_USER, link, L"\\REGISTRY\\MACHINE\\" + target);
  ASSERT_EQ(0, made.Result());
  ASSERT_EQ(0, RawRead(HKEY_CURRENT_USER, link, L"kept", 0).result);  // the link leads there
  for (const wchar_t* key64 : {L"false", L"true"}) {
    std::wstring note;
    EXPECT_RESULT(ERROR_ACCESS_DENIED, RunDel(Attributes(L"HKEY_CURRENT_USER", link,
                                                         std::wstring(L"ValueName=\"kept\" Key64=\"") + key64 + L"\""),
                                              &note));
    EXPECT_EQ(0, RawRead(HKEY_LOCAL_MACHINE, target, L"kept", kView64).result) << qtest::Utf8(key64);
    EXPECT_TRUE(Contains(note, L"ToMachine") && Contains(note, L"\\REGISTRY\\MACHINE\\")) << qtest::Utf8(note);
  }
}

}  // namespace
