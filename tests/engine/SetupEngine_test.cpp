// quillon-test: prefixes=64,32 locks=pending
// The engine object: run modes from the command line and the program name, the uninstall
// launcher's copy and relaunch, the run identifier, GetInstance, and the administrator check
// (for real, also from a process whose token has the Administrators group disabled).
#include "engine/SetupEngine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sys/SelfImage.h"
#include "tests/engine/PackageFixtures.h"
#include "tests/sys/LongTree.h"
#include "tests/support/PendingRenames.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"
#include "tools/PackageEmbed.h"

using qtest::ScratchDir;

namespace {

struct ModeCase {
  const wchar_t* commandLine;
  const wchar_t* programName;
  int32_t mode;
  int32_t silent;
  int32_t isCopy;
  int32_t mayDelete;
};

// An engine whose program path is a scratch file, so that clean-up never touches the test itself.
class EngineTest : public ::testing::Test {
 protected:
  std::wstring Program(const wchar_t* name) {
    const std::wstring p = dir / name;
    qtest::WriteFileBytes(p, "not a program");
    return p;
  }
  ScratchDir dir{L"qeng"};
};

}  // namespace

TEST_F(EngineTest, SwitchesAndProgramNameSettleTheRunMode) {
  const ModeCase cases[] = {
      {L"setup.exe", L"setup.exe", kModeInstall, 0, 0, 1},
      {L"setup.exe /s", L"setup.exe", kModeInstall, 1, 0, 1},
      {L"setup.exe /silent /S", L"setup.exe", kModeInstall, 1, 0, 1},
      {L"setup.exe -S", L"setup.exe", kModeInstall, 1, 0, 1},
      {L"setup.exe /Silent", L"setup.exe", kModeInstall, 1, 0, 1},
      {L"setup.exe /SILENTLY", L"setup.exe", kModeInstall, 0, 0, 1},
      {L"setup.exe /UNINSTALL /REPAIR", L"setup.exe", kModeUninstall, 0, 0, 1},
      {L"setup.exe /REPAIR /UNINSTALL", L"setup.exe", kModeRepair, 0, 0, 1},
      {L"setup.exe /upgrade", L"setup.exe", kModeUpgrade, 0, 0, 1},
      {L"setup.exe /UNINSTALL_COPY /UNINSTALL", L"setup.exe", kModeUninstall, 0, 1, 1},
      {L"setup.exe /UNINSTALL /UNINSTALL_COPY", L"setup.exe", kModeUninstall, 0, 0, 1},
      {L"Uninstall.exe /UNINSTALL", L"Uninstall.exe", kModeUninstall, 0, 0, 1},
      {L"\"C:\\a b\\setup.exe\" \"/S\" junk /x", L"setup.exe", kModeInstall, 1, 0, 1},
      {L"Uninstaller.exe", L"Uninstaller.exe", kModeInstall, 0, 0, 1},
  };
  for (const ModeCase& c : cases) {
    CSetupEngine engine;
    int32_t relaunched = 7;
    EXPECT_TRUE(engine.HandleCmdLine(c.commandLine, Program(c.programName).c_str(), &relaunched));
    const std::string what = qtest::Utf8(c.commandLine);
    EXPECT_EQ(0, relaunched) << what;
    EXPECT_EQ(c.mode, engine.RunMode()) << what;
    EXPECT_EQ(engine.RunMode(), engine.Context().mode) << what;
    EXPECT_EQ(c.silent, engine.Silent()) << what;
    EXPECT_EQ(c.silent, engine.Context().silent) << what;
    EXPECT_EQ(c.isCopy, engine.IsUninstallCopy()) << what;
    EXPECT_EQ(c.mayDelete, engine.MayDeleteItself()) << what;
  }
}

TEST_F(EngineTest, UninstallLauncherCopiesItselfAndStartsTheCopy) {
  // The launcher is the argument recorder under an uninstaller's name; its copy records how it
  // was started.
  const std::wstring recorder = qtest::BinDir() + L"\\args_recorder.exe";
  const wchar_t* names[] = {L"Uninstall.exe", L"UNINSTALL.EXE", L"myuninstall.exe"};
  for (const wchar_t* name : names) {
    for (int silent = 0; silent < 2; ++silent) {
      const std::wstring launcher = dir / name;
      UnpinProgramFileForTest();
      ASSERT_TRUE(CopyFileW(recorder.c_str(), launcher.c_str(), FALSE));
      // The launcher's own file, as the program pins it at its start.
      ASSERT_RESULT(Q_OK, PinProgramFileForTest(launcher.c_str(), launcher.c_str()));
      const std::wstring out = dir / L"args.txt";
      DeleteFileW(out.c_str());
      SetEnvironmentVariableW(L"QUILLON_ARGS_OUT", out.c_str());
      CSetupEngine engine;
      int32_t relaunched = 0;
      const std::wstring cmd = std::wstring(name) + (silent ? L" /S" : L"");
      EXPECT_TRUE(engine.HandleCmdLine(cmd.c_str(), launcher.c_str(), &relaunched));
      EXPECT_EQ(1, relaunched);
      EXPECT_EQ(kModeUninstallLauncher, engine.RunMode());
      EXPECT_EQ(0, engine.MayDeleteItself());
      std::string recorded;
      for (int i = 0; i < 200 && !qtest::ReadFileBytes(out, &recorded); ++i) Sleep(50);
      for (int i = 0; i < 100 && recorded.empty(); ++i) {
        Sleep(50);
        qtest::ReadFileBytes(out, &recorded);
      }
      const std::wstring args(reinterpret_cast<const wchar_t*>(recorded.data()), recorded.size() / 2);
      const std::wstring expectedTail = silent ? L"/UNINSTALL_COPY /S" : L"/UNINSTALL_COPY";
      ASSERT_GE(args.size(), expectedTail.size()) << qtest::Utf8(args);
      EXPECT_EQ(expectedTail, args.substr(args.size() - expectedTail.size())) << qtest::Utf8(args);
      // The copy lives in the temporary folder under an Uninstallation_XXXXXXXX.exe name.
      const size_t at = args.find(L"Uninstallation_");
      ASSERT_NE(std::wstring::npos, at) << qtest::Utf8(args);
      EXPECT_EQ(L".exe", args.substr(at + 23, 4));
      // The copy is the test's to remove once it has ended.
      const size_t begin = args[0] == L'"' ? 1 : 0;
      const std::wstring copy = args.substr(begin, at + 27 - begin);
      for (int i = 0; i < 100 && qtest::FileExists(copy) && !DeleteFileW(copy.c_str()); ++i) Sleep(50);
      EXPECT_FALSE(qtest::FileExists(copy)) << qtest::Utf8(copy);
      SetEnvironmentVariableW(L"QUILLON_ARGS_OUT", nullptr);
    }
  }
  UnpinProgramFileForTest();
}

TEST_F(EngineTest, LauncherWhoseCopyCannotBeMadeFailsButStillCountsAsRelaunched) {
  CSetupEngine engine;
  int32_t relaunched = 0;
  const std::wstring missing = dir / L"Uninstall.exe";  // never created
  EXPECT_FALSE(engine.HandleCmdLine(L"Uninstall.exe", missing.c_str(), &relaunched));
  EXPECT_EQ(1, relaunched);
}

TEST_F(EngineTest, RunIdIsALowerCaseUuidNewForEachEngine) {
  CSetupEngine a, b;
  const std::string ida = a.Context().runId.A(), idb = b.Context().runId.A();
  ASSERT_EQ(36u, ida.size());
  EXPECT_NE(ida, idb);
  for (size_t i = 0; i < ida.size(); ++i) {
    const char c = ida[i];
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ('-', c);
    else
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << ida;
  }
}

TEST_F(EngineTest, ConstructionMakesTheTemporaryFolderCurrent) {
  wchar_t temp[MAX_PATH], cur[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  SetCurrentDirectoryW(L"C:\\");
  CSetupEngine engine;
  GetCurrentDirectoryW(MAX_PATH, cur);
  std::wstring t(temp);
  if (!t.empty() && t.back() == L'\\') t.pop_back();
  EXPECT_EQ(0, _wcsicmp(t.c_str(), cur));
}

TEST(EngineSingleton, GetInstanceReturnsOneEngine) {
  CSetupEngine* a = CSetupEngine::GetInstance();
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, CSetupEngine::GetInstance());
}

// Runs this test program again with the Administrators group disabled in its token.
static int RunRestricted(const std::wstring& args) {
  HANDLE process = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process)) return -1;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins);
  SID_AND_ATTRIBUTES disable = {admins, 0};
  HANDLE restricted = nullptr;
  const BOOL ok = CreateRestrictedToken(process, 0, 1, &disable, 0, nullptr, 0, nullptr, &restricted);
  FreeSid(admins);
  CloseHandle(process);
  if (!ok) return -1;
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring cmd = L"\"" + std::wstring(self) + L"\" " + args;
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  const BOOL started = CreateProcessAsUserW(restricted, nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr,
                                            nullptr, &si, &pi);
  CloseHandle(restricted);
  if (!started) return -1;
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return (int)code;
}

TEST(IsAdministrator, TrueForTheTestProcess) { EXPECT_TRUE(CSetupEngine::IsAdministrator()); }

TEST(IsAdministrator, FalseWithTheAdministratorsGroupDisabled) {
  wchar_t flag[8] = {};
  if (GetEnvironmentVariableW(L"QUILLON_RESTRICTED_CHILD", flag, 8)) {
    // In the restricted child: report the answer through the exit code.
    ExitProcess(CSetupEngine::IsAdministrator() ? 11 : 10);
  }
  SetEnvironmentVariableW(L"QUILLON_RESTRICTED_CHILD", L"1");
  const int code = RunRestricted(L"--gtest_filter=IsAdministrator.FalseWithTheAdministratorsGroupDisabled");
  SetEnvironmentVariableW(L"QUILLON_RESTRICTED_CHILD", nullptr);
  EXPECT_EQ(10, code);
}

// What an unelevated process of the same user manages to do to a file: bits of the attempts that
// succeeded (1 rename, 2 delete, 4 open for writing, 8 open for deletion).
static int TamperWith(const std::wstring& path) {
  int done = 0;
  const std::wstring moved = path + L".moved";
  if (MoveFileExW(path.c_str(), moved.c_str(), 0)) {
    done |= 1;
    MoveFileExW(moved.c_str(), path.c_str(), 0);
  }
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (writer != INVALID_HANDLE_VALUE) {
    done |= 4;
    CloseHandle(writer);
  }
  HANDLE remover = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (remover != INVALID_HANDLE_VALUE) {
    done |= 8;
    CloseHandle(remover);
  }
  if (DeleteFileW(path.c_str())) done |= 2;
  return done;
}

struct HeldCopyProbe {
  int copyTampered = -1;
  int controlTampered = -1;
  std::wstring copy;
  std::wstring control;
  std::string copyBytes;
};
static HeldCopyProbe g_heldProbe;

// While the launcher holds its copy: a restricted process of the same user tries to change it,
// and, for comparison, an ordinary file the elevated test made in the same temporary folder.
static void TamperWhileHeld(const wchar_t* copy) {
  g_heldProbe.copy = copy;
  qtest::ReadFileBytes(copy, &g_heldProbe.copyBytes);
  SetEnvironmentVariableW(L"QUILLON_RESTRICTED_CHILD", copy);
  g_heldProbe.copyTampered = RunRestricted(L"--gtest_filter=HeldCopy.RestrictedChild");
  SetEnvironmentVariableW(L"QUILLON_RESTRICTED_CHILD", g_heldProbe.control.c_str());
  g_heldProbe.controlTampered = RunRestricted(L"--gtest_filter=HeldCopy.RestrictedChild");
  SetEnvironmentVariableW(L"QUILLON_RESTRICTED_CHILD", nullptr);
}

TEST(HeldCopy, RestrictedChild) {
  wchar_t path[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"QUILLON_RESTRICTED_CHILD", path, MAX_PATH)) GTEST_SKIP() << "run by the test below";
  ExitProcess((UINT)TamperWith(path));
}

TEST_F(EngineTest, UnelevatedProcessCanNeitherRenameNorDeleteNorWriteTheHeldUninstallCopy) {
  const std::wstring recorder = qtest::BinDir() + L"\\args_recorder.exe";
  const std::wstring launcher = dir / L"Uninstall.exe";
  ASSERT_TRUE(CopyFileW(recorder.c_str(), launcher.c_str(), FALSE));
  ASSERT_RESULT(Q_OK, PinProgramFileForTest(launcher.c_str(), launcher.c_str()));
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  g_heldProbe = HeldCopyProbe();
  g_heldProbe.control = std::wstring(temp) + L"qheld-control.txt";
  ASSERT_TRUE(qtest::WriteFileBytes(g_heldProbe.control, "ordinary"));
  const std::wstring out = dir / L"args.txt";
  SetEnvironmentVariableW(L"QUILLON_ARGS_OUT", out.c_str());
  CSetupEngine::SetCopyHeldHookForTest(TamperWhileHeld);
  {
    CSetupEngine engine;
    int32_t relaunched = 0;
    EXPECT_TRUE(engine.HandleCmdLine(L"Uninstall.exe /S", launcher.c_str(), &relaunched));
  }
  CSetupEngine::SetCopyHeldHookForTest(nullptr);
  SetEnvironmentVariableW(L"QUILLON_ARGS_OUT", nullptr);
  UnpinProgramFileForTest();

  // The restricted process could change an ordinary file there, but not the held copy.
  EXPECT_NE(0, g_heldProbe.controlTampered & 3) << g_heldProbe.controlTampered;
  EXPECT_EQ(0, g_heldProbe.copyTampered) << g_heldProbe.copyTampered;
  std::string launcherBytes;
  ASSERT_TRUE(qtest::ReadFileBytes(launcher, &launcherBytes));
  EXPECT_TRUE(launcherBytes == g_heldProbe.copyBytes);
  // The copy then ran.
  std::string recorded;
  for (int i = 0; i < 200 && (!qtest::ReadFileBytes(out, &recorded) || recorded.empty()); ++i) Sleep(50);
  const std::wstring args(reinterpret_cast<const wchar_t*>(recorded.data()), recorded.size() / 2);
  EXPECT_NE(std::wstring::npos, args.find(L"/UNINSTALL_COPY /S")) << qtest::Utf8(args);
  for (int i = 0; i < 100 && qtest::FileExists(g_heldProbe.copy) && !DeleteFileW(g_heldProbe.copy.c_str()); ++i)
    Sleep(50);
  DeleteFileW(g_heldProbe.control.c_str());
  DeleteFileW((g_heldProbe.control + L".moved").c_str());
}

TEST_F(EngineTest, LauncherWhoseFileIsNotTheStartedOneMakesNoCopy) {
  // The launcher was started from one installed copy; its path now holds another installer.
  const std::wstring started = StubWithPackage(dir, "started package");
  ASSERT_RESULT(Q_OK, SealInstaller(started.c_str()));
  const std::wstring launcher = dir / L"Uninstall.exe";
  ASSERT_TRUE(MoveFileExW(started.c_str(), (dir / L"started.exe").c_str(), 0));
  const std::wstring other = StubWithPackage(dir, "another package");
  ASSERT_RESULT(Q_OK, SealInstaller(other.c_str()));
  ASSERT_TRUE(MoveFileExW(other.c_str(), launcher.c_str(), 0));
  ASSERT_RESULT(Q_OK, PinProgramFileForTest(launcher.c_str(), (dir / L"started.exe").c_str()));
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  auto copies = [&] {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((std::wstring(temp) + L"Uninstallation_*.exe").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
  };
  const std::vector<std::wstring> before = copies();
  {
    CSetupEngine engine;
    int32_t relaunched = 0;
    EXPECT_FALSE(engine.HandleCmdLine(L"Uninstall.exe /S", launcher.c_str(), &relaunched));
    EXPECT_EQ(1, relaunched);
  }
  UnpinProgramFileForTest();
  EXPECT_EQ(before, copies());
}

TEST_F(EngineTest, AnUninstallRunDeletesItsProgramFileWithTheSystemInterpreter) {
  qtest::PendingRenamesCleanup pending(dir.Path());
  const std::wstring program = Program(L"Uninstall.exe");
  // The environment's COMSPEC is not what runs: a planted interpreter must never be started.
  const std::wstring planted = dir / L"planted.exe";
  ASSERT_TRUE(CopyFileW((qtest::BinDir() + L"\\args_recorder.exe").c_str(), planted.c_str(), FALSE));
  const std::wstring out = dir / L"planted-ran.txt";
  SetEnvironmentVariableW(L"QUILLON_ARGS_OUT", out.c_str());
  wchar_t savedComspec[MAX_PATH] = {};
  GetEnvironmentVariableW(L"COMSPEC", savedComspec, MAX_PATH);
  SetEnvironmentVariableW(L"COMSPEC", planted.c_str());
  {
    CSetupEngine engine;
    int32_t relaunched = 0;
    ASSERT_TRUE(engine.HandleCmdLine(L"Uninstall.exe /UNINSTALL_COPY", program.c_str(), &relaunched));
    EXPECT_TRUE(engine.Cleanup());
    EXPECT_TRUE(engine.Cleanup());  // safe to run twice
    EXPECT_GE(qtest::FindPendingRename(qtest::ReadPendingRenames(), program, L""), 0) << "also left to the next restart";
  }
  SetEnvironmentVariableW(L"COMSPEC", savedComspec);
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = !qtest::FileExists(program);
    if (!gone) Sleep(50);
  }
  EXPECT_TRUE(gone) << "the program file is deleted after the run";
  EXPECT_FALSE(qtest::FileExists(out)) << "the planted COMSPEC program ran";
  SetEnvironmentVariableW(L"QUILLON_ARGS_OUT", nullptr);
}

TEST_F(EngineTest, InstallRunsNeverDeleteTheirProgram) {
  const std::wstring program = Program(L"setup.exe");
  {
    CSetupEngine engine;
    int32_t relaunched = 0;
    ASSERT_TRUE(engine.HandleCmdLine(L"setup.exe /S", program.c_str(), &relaunched));
    EXPECT_TRUE(engine.Cleanup());
  }
  Sleep(1500);
  EXPECT_TRUE(qtest::FileExists(program));
}

TEST_F(EngineTest, CleanupRemovesAPackageFolderWithEntriesAtAndPastMaxPath) {
  const std::wstring package = dir / L"CorvaneV2Package_00004321";
  ASSERT_TRUE(qtest::MakeLongTree(package + L"\\PackageFiles"));
  const std::wstring program = Program(L"setup.exe");
  {
    CSetupEngine engine;
    int32_t relaunched = 0;
    ASSERT_TRUE(engine.HandleCmdLine(L"setup.exe /S", program.c_str(), &relaunched));
    engine.Context().packageDir.AssignWide((package + L"\\").c_str());
    EXPECT_TRUE(engine.Cleanup());
  }
  EXPECT_FALSE(qtest::LongExists(package));
  qtest::DeleteLongTree(package);
}
