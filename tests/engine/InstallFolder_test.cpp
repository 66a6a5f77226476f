// quillon-test: prefixes=64,32
// The install folder a command line names, checked against the machine it runs on: the system's
// own folders (in every spelling the system gives them) are refused as a whole with the reason,
// folders below them are taken in their full form, and a refused folder leaves the run undone.
#include "engine/InstallFolder.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/RunLog.h"
#include "engine/SetupEngine.h"
#include "tests/support/ProgramPin.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"

namespace {

// The buffer has the MAX_PATH characters the function requires. It starts zeroed, so a folder that
// can't be found is recorded as a failure and returned as an empty path instead of garbage.
std::wstring KnownFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  EXPECT_EQ(S_OK, SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) << csidl;
  return path;
}

std::wstring Parent(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

// The folder must end in a backslash, as the pattern is appended directly.
size_t CountCopies(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"Uninstallation_*.exe").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  size_t n = 0;
  // FindFirstFileW has already delivered a match, so it is counted before the next one is asked
  // for.
  do ++n;
  while (FindNextFileW(find, &data));
  FindClose(find);
  return n;
}

std::wstring Upper(std::wstring s) {
  for (wchar_t& c : s) c = (wchar_t)towupper(c);
  return s;
}

}  // namespace

TEST(InstallFolder, TheSystemsOwnFoldersAreRefusedAndFoldersBelowThemTaken) {
  const std::wstring windows = KnownFolder(CSIDL_WINDOWS), pf = KnownFolder(CSIDL_PROGRAM_FILES),
                     system = KnownFolder(CSIDL_SYSTEM), profile = KnownFolder(CSIDL_PROFILE),
                     desktop = KnownFolder(CSIDL_COMMON_DESKTOPDIRECTORY), data = KnownFolder(CSIDL_COMMON_APPDATA),
                     programs = KnownFolder(CSIDL_COMMON_PROGRAMS), appdata = KnownFolder(CSIDL_APPDATA);
  // The second entry is the Windows folder in capitals with a closing backslash: neither may make
  // a difference. The entry built from the first three characters, the drive's root, names Program
  // Files literally, because a 32-bit process on a 64-bit system is given the (x86) folder for
  // CSIDL_PROGRAM_FILES.
  const std::wstring refused[] = {windows,
                                  Upper(windows) + L"\\",
                                  pf,
                                  KnownFolder(CSIDL_PROGRAM_FILESX86),
                                  windows.substr(0, 3) + L"Program Files",
                                  system,
                                  windows + L"\\System32",
                                  profile,
                                  Parent(profile),
                                  desktop,
                                  Parent(desktop),
                                  data,
                                  programs,
                                  appdata,
                                  KnownFolder(CSIDL_COMMON_STARTUP)};
  for (const std::wstring& f : refused) {
    EXPECT_NE(nullptr, SystemFolderName(f.c_str())) << qtest::Utf8(f);
  }
  // Only the system folder itself is protected, so one level below it is enough, and so is a new
  // folder directly under the drive's root.
  const std::wstring taken[] = {pf + L"\\My Product", windows.substr(0, 3) + L"Quillon E2E Folder",
                                profile + L"\\Tools", data + L"\\Vendor"};
  for (const std::wstring& f : taken) {
    EXPECT_EQ(nullptr, SystemFolderName(f.c_str())) << qtest::Utf8(f);
  }
  // An empty path matches no system folder; HandleCmdLine reports it with a reason of its own, as
  // the /DIR= case below shows.
  EXPECT_EQ(nullptr, SystemFolderName(L""));
}

TEST(InstallFolder, ARefusedFolderEndsTheCommandLineAndTheTakenOneIsFull) {
  qtest::ScratchDir dir{L"qfolder"};
  qtest::ScopedProgramPin pin;
  const std::wstring program = dir / L"setup.exe";
  qtest::WriteFileBytes(program, "not a program");
  const std::wstring windows = KnownFolder(CSIDL_WINDOWS);
  struct Case {
    std::wstring arguments;
    // The folder in its full form. "C:\Program Files\..\My  App\" becomes "C:\My  App": the two
    // dots take away Program Files, the closing backslash goes and both blanks stay. The root
    // check sees that form too, so "C:\x\.." is refused as a root.
    std::wstring folder;  // empty: refused
    // Null where the folder is taken. Otherwise a part of the message: for the Windows folders
    // only the fixed wording is compared, as their path depends on the machine.
    const wchar_t* reason;
  } cases[] = {
      {L"/S /D=C:\\Program Files\\..\\My  App\\", L"C:\\My  App", nullptr},
      {L"/DIR=\"C:/a b/c\"", L"C:\\a b\\c", nullptr},
      {L"INSTALLDIR=\\\\srv\\share\\x", L"\\\\srv\\share\\x", nullptr},
      {L"/D=rel folder", L"", L"the install folder /D=\"rel folder\" is not absolute"},
      {L"/DIR=", L"", L"the install folder /DIR=\"\" is empty"},
      {L"/DIR=C:\\x\\..", L"", L"the install folder /DIR=\"C:\\x\\..\" is the root of a drive or a share"},
      {L"INSTALLDIR=" + windows, L"", L"is a protected folder"},
      {L"/UNINSTALL /D=" + windows + L"\\system32\\", L"", L"is a protected folder"},
  };
  for (const Case& c : cases) {
    // A new engine for each line, so no request or error carries over from the case before.
    CSetupEngine engine;
    int32_t relaunched = 0;
    const std::wstring line = L"setup.exe " + c.arguments;
    const BOOL handled = engine.HandleCmdLine(line.c_str(), program.c_str(), &relaunched);
    const std::string what = qtest::Utf8(line);
    EXPECT_EQ(0, relaunched) << what;
    if (!c.reason) {
      EXPECT_TRUE(handled) << what;
      EXPECT_EQ(nullptr, engine.InvalidArgument()) << what;
      EXPECT_EQ(c.folder, engine.Request().installDir) << what;
    } else {
      EXPECT_FALSE(handled) << what;
      // Fatal, because the next check builds a string from this pointer.
      ASSERT_NE(nullptr, engine.InvalidArgument()) << what;
      EXPECT_NE(std::wstring::npos, std::wstring(engine.InvalidArgument()).find(c.reason))
          << what << ": " << qtest::Utf8(engine.InvalidArgument());
    }
  }
}

TEST(InstallFolder, TheUninstallLauncherRefusesAFolderBeforeItMakesACopy) {
  qtest::ScratchDir dir{L"qfolder"};
  qtest::ScopedProgramPin pin;
  // A real program under the uninstaller's name: a copy of it would start.
  const std::wstring launcher = dir / L"Uninstall.exe";
  ASSERT_TRUE(CopyFileW((qtest::BinDir() + L"\\ArgsRecorder.exe").c_str(), launcher.c_str(), FALSE));
  ASSERT_RESULT(Q_OK, pin.Pin(launcher.c_str(), launcher.c_str()));
  wchar_t temp[MAX_PATH] = {};
  // The path comes back with the closing backslash that CountCopies relies on.
  GetTempPathW(MAX_PATH, temp);
  // Compared with the count afterwards, so copies already lying in the temporary folder don't
  // matter. One made there by another process during the test would.
  const size_t before = CountCopies(temp);
  CSetupEngine engine;
  int32_t relaunched = 0;
  // The folder check has to come before the copying. /S changes nothing about it: a silent run is
  // refused in the same way.
  EXPECT_FALSE(engine.HandleCmdLine(L"Uninstall.exe /S /DIR=relative", launcher.c_str(), &relaunched));
  EXPECT_NE(nullptr, engine.InvalidArgument());
  EXPECT_EQ(0, relaunched);
  EXPECT_EQ(before, CountCopies(temp));
}
