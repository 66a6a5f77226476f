// quillon-test: prefixes=64,32
// OS version and language tables, the real answers of Wine's Windows versions and locales, the
// 64-bit and WOW64 tests and the file-system redirection switch.
#include "sys/OsInfo.h"

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "text/Result.h"

namespace {

// One input to MapOsVersionCode and the code it must give; the first four fields stand in the
// order of that function's arguments.
struct VersionRow {
  uint32_t major, minor, productType, platformId;
  uint32_t expected;
};

constexpr uint32_t kWs = VER_NT_WORKSTATION;        // 1
constexpr uint32_t kDc = VER_NT_DOMAIN_CONTROLLER;  // 2
constexpr uint32_t kSrv = VER_NT_SERVER;            // 3
constexpr uint32_t kNt = VER_PLATFORM_WIN32_NT;
constexpr uint32_t k9x = VER_PLATFORM_WIN32_WINDOWS;
// All bits set, so as an unsigned number it is above every known code in the table.
constexpr uint32_t kUnknown = 0xFFFFFFFF;

// The product type decides only for some versions: 5.2 gives 0x121 for a workstation, as 5.1 does,
// but 0x123 for a server or a domain controller, while 5.0 gives 0x120 for both types listed. The
// platform decides for 4.0: 0x104 on NT, 0x95 on 9x, unknown on platforms 0 and 3.
const VersionRow kVersionRows[] = {
    {4, 0, kWs, kNt, 0x104},     {4, 0, kSrv, kNt, 0x104},    {4, 0, kWs, k9x, 0x95},      {4, 0, 0, k9x, 0x95},
    {4, 0, kWs, 0, kUnknown},    {4, 0, kWs, 3, kUnknown},    {4, 10, kWs, k9x, 0x98},     {4, 10, kSrv, kNt, 0x98},
    {4, 90, kWs, k9x, kUnknown}, {5, 0, kWs, kNt, 0x120},     {5, 0, kSrv, kNt, 0x120},    {5, 1, kWs, kNt, 0x121},
    {5, 1, kSrv, kNt, 0x121},    {5, 2, kWs, kNt, 0x121},     {5, 2, kSrv, kNt, 0x123},    {5, 2, kDc, kNt, 0x123},
    {5, 3, kWs, kNt, kUnknown},  {6, 0, kWs, kNt, 0x225},     {6, 0, kSrv, kNt, 0x228},    {6, 1, kWs, kNt, 0x229},
    {6, 1, kSrv, kNt, 0x230},    {6, 2, kWs, kNt, 0x408},     {6, 2, kSrv, kNt, 0x409},    {6, 3, kWs, kNt, 0x603},
    {6, 3, kSrv, kNt, 0x604},    {6, 4, kWs, kNt, kUnknown},  {7, 0, kWs, kNt, kUnknown},  {10, 0, kWs, kNt, 0x1000},
    {10, 0, kSrv, kNt, 0x1001},  {10, 0, kDc, kNt, 0x1001},   {10, 1, kWs, kNt, kUnknown}, {0, 0, 0, 0, kUnknown},
    {3, 51, kWs, kNt, kUnknown}, {11, 0, kWs, kNt, kUnknown},
};

TEST(OsVersionTable, MapsEveryRowIncludingPlatformsServersAndUnknownVersions) {
  for (const VersionRow& r : kVersionRows) {
    EXPECT_RESULT(r.expected, MapOsVersionCode(r.major, r.minor, r.productType, r.platformId))
        << r.major << "." << r.minor << " type " << r.productType << " platform " << r.platformId;
  }
}

// 6.4 is in no known row and gives 0xFFFFFFFF, which must be above 0x1001 for a 10.0 server. The
// order holds only while the codes are compared unsigned: as a signed number the unknown code
// would be -1 and below them all.
TEST(OsVersionTable, UnknownCountsAsNewerThanEveryKnownCode) {
  EXPECT_GT(MapOsVersionCode(6, 4, kWs, kNt), MapOsVersionCode(10, 0, kSrv, kNt));
}

struct LanguageRow {
  uint16_t langId;
  int32_t expected;
};

// The low ten bits of a language id are the primary language. For Chinese (0x04) the sublanguage
// decides: 0x0804 gives 0, 0x0404 gives 2, and the neutral 0x0004 gives 1, the same as unlisted
// languages. For French the three ids 0x040C, 0x080C and 0x000C all give 3.
const LanguageRow kLanguageRows[] = {
    {0x0804, 0},  {0x0404, 2}, {0x0C04, 2}, {0x1004, 2}, {0x1404, 2}, {0x0004, 1}, {0x1804, 1},
    {0x7C04, 1},  {0x0409, 1}, {0x0809, 1}, {0x040C, 3}, {0x080C, 3}, {0x000C, 3}, {0x0419, 4},
    {0x0411, 5},  {0x0421, 6}, {0x0407, 7}, {0x0807, 7}, {0x0401, 8}, {0x0C01, 8}, {0x0412, 9},
    {0x043F, 10}, {0x0410, 1}, {0x0000, 1}, {0x0416, 1}, {0x0422, 1},
};

TEST(LanguageTable, MapsChineseSublanguagesAndTheOtherListedLanguages) {
  for (const LanguageRow& r : kLanguageRows)
    EXPECT_EQ(r.expected, MapSystemLanguageCode(r.langId)) << std::hex << "0x" << r.langId;
}

TEST(SystemLanguage, RefusesANullOutPointer) { EXPECT_RESULT(Q_E_INVALIDARG, GetSystemLanguageCode(nullptr)); }

// The test program is a 32-bit one, so on a 64-bit prefix it runs under WOW64 and both answers are
// 1.
TEST(Architecture, KnowsTheNativeSystemAndWow64) {
  if (qtest::Is64BitPrefix()) {
    EXPECT_EQ(1, IsNativeX64());
    EXPECT_EQ(1, IsWow64());
  } else {
    EXPECT_EQ(0, IsNativeX64());
    EXPECT_EQ(0, IsWow64());
  }
}

// A file that exists only in the 64-bit system folder, removed again at the end.
class Native64File {
 public:
  // A 32-bit process reaches the 64-bit system folder through sysnative without touching the
  // redirection switch, so the set-up does not depend on what is tested. The process id keeps runs
  // at the same time from sharing a file.
  Native64File() {
    m_name = L"quillon_redir_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    m_written = qtest::WriteFileBytes(L"C:\\windows\\sysnative\\" + m_name, "64");
  }
  ~Native64File() { DeleteFileW((L"C:\\windows\\sysnative\\" + m_name).c_str()); }
  bool Written() const { return m_written; }
  std::wstring ThroughSystem32() const { return L"C:\\windows\\System32\\" + m_name; }

 private:
  std::wstring m_name;
  bool m_written = false;
};

TEST(FsRedirection, OffReachesThe64BitSystemFolderAndRevertRestoresIt) {
  if (!qtest::Is64BitPrefix()) GTEST_SKIP() << "no redirection on a 32-bit system";
  Native64File file;
  ASSERT_TRUE(file.Written());
  // Without this check the later ones would prove nothing: a file already visible here would be
  // seen with the switch in either position.
  ASSERT_FALSE(qtest::FileExists(file.ThroughSystem32())) << "redirected to the 32-bit folder";

  // 1 turns the redirection off and 0 turns it on again. The result is kept in a variable so that
  // the checks run only after the redirection is back.
  SetFsRedirection(1);
  const bool seenWhileOff = qtest::FileExists(file.ThroughSystem32());
  SetFsRedirection(0);
  EXPECT_TRUE(seenWhileOff);
  EXPECT_FALSE(qtest::FileExists(file.ThroughSystem32()));

  {
    CFsRedirectionOff off;
    EXPECT_TRUE(qtest::FileExists(file.ThroughSystem32()));
  }
  EXPECT_FALSE(qtest::FileExists(file.ThroughSystem32()));
}

TEST(FsRedirection, ChangesNothingOnA32BitSystem) {
  if (qtest::Is64BitPrefix()) GTEST_SKIP() << "64-bit system";
  const std::wstring path = L"C:\\windows\\system32\\quillon_redir_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  ASSERT_TRUE(qtest::WriteFileBytes(path, "32"));
  // A marker value: it is still there afterwards only if nothing in SetFsRedirection changed the
  // thread's last error. It is set after the file is written, since that may change it too.
  SetLastError(0x1234);
  SetFsRedirection(1);
  EXPECT_EQ(0x1234u, GetLastError()) << "no system call was made";
  EXPECT_TRUE(qtest::FileExists(path));
  SetFsRedirection(0);
  EXPECT_EQ(0x1234u, GetLastError());
  EXPECT_TRUE(qtest::FileExists(path));
  DeleteFileW(path.c_str());
}

// Copies of the probe program under distinct names, each with its own Windows version set in
// HKCU\Software\Wine\AppDefaults\<name>; the keys are removed again at the end.
class PerExeVersion {
 public:
  PerExeVersion() : m_dir(L"qosver") {}
  ~PerExeVersion() {
    for (const std::wstring& name : m_names)
      RegDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\Wine\\AppDefaults\\" + name).c_str());
  }
  // The exit code of the probe's "version" query under the given Windows version.
  int Run(const std::wstring& version) {
    // Wine looks up AppDefaults by the program's file name, so each version needs a copy under its
    // own name.
    const std::wstring name = L"qosv_" + version + L"_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    const std::wstring exe = m_dir / name;
    // The negative results -100 to -102 tell which set-up step failed; they cannot be taken for a
    // version code, as the expected ones are positive.
    if (!CopyFileW((qtest::BinDir() + L"\\OsProbe.exe").c_str(), exe.c_str(), FALSE)) return -100;
    // Noted before the key is made, so the destructor also removes a key whose value could not be
    // set.
    m_names.push_back(name);
    const std::wstring key = L"Software\\Wine\\AppDefaults\\" + name;
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) != 0)
      return -101;
    // The size is in bytes and counts the terminator: "win10" is (5 + 1) * 2 = 12.
    const LONG set = RegSetValueExW(h, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                                    (DWORD)((version.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    if (set != 0) return -102;
    return qtest::RunAndWait(L"\"" + exe + L"\" version");
  }

 private:
  qtest::ScratchDir m_dir;
  std::vector<std::wstring> m_names;
};

// The expected code is the probe's exit code in decimal: 4096 is 0x1000, 553 is 0x229. The two
// flags tell on which kind of prefix the row is run.
struct RealVersionRow {
  const wchar_t* wineVersion;
  int expected;
  bool on64, on32;
};

TEST(OsVersionReal, ReportsTheCodeOfEachWindowsVersion) {
  // Wine 8 swaps two names: "win7" gives Windows 7's server sibling (6.1, server) and "win2008r2"
  // the workstation; the prefix's own default is the Windows 7 workstation.
  const RealVersionRow rows[] = {
      {L"win10", 4096, true, true},    {L"win81", 1539, true, true},  {L"win8", 1032, true, true},
      {L"win2008r2", 553, true, true}, {L"win7", 560, true, true},    {L"vista", 549, true, true},
      {L"win2008", 552, true, true},   {L"win2003", 291, true, true}, {L"winxp64", 289, true, false},
      {L"winxp", 289, false, true},
  };
  PerExeVersion probe;
  const bool is64 = qtest::Is64BitPrefix();
  for (const RealVersionRow& r : rows) {
    if (is64 ? !r.on64 : !r.on32) continue;
    EXPECT_EQ(r.expected, probe.Run(r.wineVersion)) << qtest::Utf8(r.wineVersion);
  }
}

TEST(OsVersionReal, ThePrefixDefaultIsTheWindows7Workstation) {
  // The probe runs under its own name here, not as a copy, so no key made by PerExeVersion applies
  // to it. 553 is 0x229, the table's code for a 6.1 workstation.
  EXPECT_EQ(553, qtest::RunAndWait(L"\"" + qtest::BinDir() + L"\\OsProbe.exe\" version"));
}

TEST(ArchitectureReal, AChildProcessSeesTheSameSystem) {
  const int expected = qtest::Is64BitPrefix() ? 3 : 0;
  EXPECT_EQ(expected, qtest::RunAndWait(L"\"" + qtest::BinDir() + L"\\OsProbe.exe\" wow64"));
}

}  // namespace
