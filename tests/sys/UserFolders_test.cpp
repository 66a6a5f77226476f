// quillon-test: prefixes=64,32 serial
// The user's application-data folder from the profile: the known folder, accepted inside the
// user's profile folder only; pointed through HKCU's folder values at another user's profile or
// outside the profile, it is refused. Serial: the test changes the prefix user's folder values.
#include "sys/UserFolders.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"
#include "text/Result.h"

namespace {

const wchar_t kUserShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Sets the "AppData" value of both HKCU folder keys, restoring both at its end.
class AppDataValue {
 public:
  AppDataValue() {
    for (int i = 0; i < 2; ++i) m_had[i] = Read(Key(i), &m_old[i]);
  }
  ~AppDataValue() {
    for (int i = 0; i < 2; ++i) {
      if (m_had[i])
        Write(Key(i), m_old[i]);
      else
        RegDeleteKeyValueW(HKEY_CURRENT_USER, Key(i), L"AppData");
    }
  }
  void Set(const std::wstring& value) {
    for (int i = 0; i < 2; ++i) Write(Key(i), value);
  }

 private:
  static const wchar_t* Key(int i) { return i == 0 ? kUserShellFolders : kShellFolders; }
  static bool Read(const wchar_t* key, std::wstring* value) {
    wchar_t text[1024] = {};
    DWORD bytes = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, key, L"AppData", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                     text, &bytes) != ERROR_SUCCESS)
      return false;
    *value = text;
    return true;
  }
  static void Write(const wchar_t* key, const std::wstring& value) {
    HKEY k = nullptr;
    ASSERT_EQ(0, RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr));
    RegSetValueExW(k, L"AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   (DWORD)((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
  }
  bool m_had[2] = {};
  std::wstring m_old[2];
};

std::wstring Profile() {
  wchar_t path[MAX_PATH] = {};
  EXPECT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, path));
  return path;
}

}  // namespace

TEST(UserFolders, InsideAFolderIsBelowIt) {
  struct Case {
    const wchar_t* path;
    const wchar_t* folder;
    bool inside;
  } const cases[] = {
      {L"C:\\users\\ann\\AppData\\Roaming", L"C:\\users\\ann", true},
      {L"c:\\Users\\ANN\\x", L"C:\\users\\ann\\", true},
      {L"C:\\users\\ann", L"C:\\users\\ann", false},
      {L"C:\\users\\ann\\", L"C:\\users\\ann", false},
      {L"C:\\users\\anna\\AppData", L"C:\\users\\ann", false},
      {L"C:\\users\\bob\\AppData", L"C:\\users\\ann", false},
      {L"C:\\users\\ann\\..\\bob\\AppData", L"C:\\users\\ann", false},
      {L"C:\\users\\ann\\.\\AppData", L"C:\\users\\ann", false},
      {L"C:\\users\\ann/../bob", L"C:\\users\\ann", false},
      {L"C:\\ProgramData", L"C:\\users\\ann", false},
      {L"C:\\users\\ann\\x", L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.inside, LiesInsideFolder(c.path, c.folder)) << qtest::Utf8(c.path);
  EXPECT_FALSE(LiesInsideFolder(nullptr, L"C:\\"));
}

TEST(UserFolders, TheAppDataFolderComesFromTheProfileAndStaysInIt) {
  const std::wstring profile = Profile();
  wchar_t out[Q_PATH];
  ASSERT_EQ(0u, ResolveUserAppData(nullptr, out));
  EXPECT_TRUE(LiesInsideFolder(out, profile.c_str())) << qtest::Utf8(out);
  wchar_t expected[MAX_PATH] = {};
  ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, expected));
  EXPECT_EQ(0, lstrcmpiW(expected, out));

  AppDataValue value;
  const std::wstring users = profile.substr(0, profile.rfind(L'\\'));
  for (const std::wstring& elsewhere : {users + L"\\quillon-other\\AppData\\Roaming", std::wstring(L"C:\\ProgramData"),
                                        users + L"\\Public", profile + L"\\..\\quillon-other\\AppData"}) {
    value.Set(elsewhere);
    wchar_t got[Q_PATH];
    got[0] = L'#';
    EXPECT_EQ((uint32_t)ERROR_BAD_PATHNAME, ResolveUserAppData(nullptr, got)) << qtest::Utf8(elsewhere);
    EXPECT_EQ(L'\0', got[0]);
  }
  // A folder of the user's own profile elsewhere than the default is the user's.
  value.Set(profile + L"\\Roaming Elsewhere");
  ASSERT_EQ(0u, ResolveUserAppData(nullptr, out));
  EXPECT_EQ(profile + L"\\Roaming Elsewhere", std::wstring(out));
}
