// quillon-test: prefixes=64,32 locks=pending
// The engine object: run modes from the command line and the program name, the uninstall
// launcher's copy and relaunch, the run identifier, GetInstance, the administrator check (for
// real, also from a process whose token has the Administrators group disabled), and which program
// file an uninstallation deletes after its end and how (in a child process that really ends).
#include "engine/SetupEngine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/RunLog.h"
#include "engine/SelfDelete.h"
#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "sys/SelfImage.h"
#include "tests/engine/PackageFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PendingRenames.h"
#include "tests/support/ProgramPin.h"
#include "tests/support/ScopedOverride.h"
#include "tests/support/TestSupport.h"
#include "tests/sys/LongTree.h"
#include "text/Result.h"
#include "tools/PackageEmbed.h"

using qtest::ScratchDir;

namespace {

// The uninstall copies and their folders there are: "Uninstallation_*" below the Windows folder's
// Temp and in the temporary folder.
std::vector<std::wstring> UninstallCopies() {
  std::vector<std::wstring> names;
  wchar_t temp[Q_PATH] = {}, windows[Q_PATH] = {};
  GetTempPathW(Q_PATH, temp);
  GetSystemWindowsDirectoryW(windows, Q_PATH);
  for (const std::wstring& place : {std::wstring(temp), std::wstring(windows) + L"\\Temp\\"}) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((place + L"Uninstallation_*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) continue;
    do names.push_back(place + found.cFileName);
    while (FindNextFileW(find, &found));
    FindClose(find);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct ModeCase {
  const wchar_t* commandLine;
  const wchar_t* programName;
  int32_t mode;
  int32_t silent;
  int32_t isCopy;
  int32_t mayDelete;
  int32_t usage;  // "/?" or "/HELP" seen
  int32_t wait;   // "/WAIT" seen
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
  qtest::ScopedProgramPin pin;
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
      // The names deployment tools use for a silent run, in any letter case, as whole arguments.
      {L"setup.exe /VERYSILENT", L"setup.exe", kModeInstall, 1, 0, 1},
      {L"setup.exe /quiet", L"setup.exe", kModeInstall, 1, 0, 1},
      {L"setup.exe /Qn", L"setup.exe", kModeInstall, 1, 0, 1},
      {L"setup.exe /QUIETLY /qn+ /Q /VERYSILENT:1", L"setup.exe", kModeInstall, 0, 0, 1},
      {L"setup.exe /UNINSTALL /quiet", L"setup.exe", kModeUninstall, 1, 0, 1},
      // The usage: asked anywhere, it changes nothing else, and such a run deletes nothing.
      {L"setup.exe /?", L"setup.exe", kModeInstall, 0, 0, 0, 1},
      {L"setup.exe /S /help", L"setup.exe", kModeInstall, 1, 0, 0, 1},
      {L"setup.exe /UNINSTALL /HELP", L"setup.exe", kModeUninstall, 0, 0, 0, 1},
      {L"setup.exe /HELPME -? ?", L"setup.exe", kModeInstall, 0, 0, 1, 0},
      // The usage, not a copy, for the launcher: nothing is relaunched.
      {L"Uninstall.exe /?", L"Uninstall.exe", kModeUninstallLauncher, 0, 0, 0, 1},
      {L"setup.exe /wait /S", L"setup.exe", kModeInstall, 1, 0, 1, 0, 1},
      {L"setup.exe /WAITING", L"setup.exe", kModeInstall, 0, 0, 1, 0, 0},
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
    EXPECT_EQ(c.usage, engine.UsageRequested()) << what;
    EXPECT_EQ(c.wait, engine.WaitForCopy()) << what;
    EXPECT_STREQ(L"", engine.LogPath()) << what;
  }
}

TEST_F(EngineTest, TheLogSwitchTakesAFullPathAndTheCopyGetsItQuoted) {
  // The engine makes the temporary folder current before it reads the command line.
  wchar_t temp[Q_PATH] = {};
  GetTempPathW(Q_PATH, temp);
  const std::wstring here(temp);
  struct Case {
    std::wstring commandLine;
    std::wstring path;       // LogPath()
    std::wstring arguments;  // the uninstall copy's, empty when they cannot be built
  } cases[] = {
      {L"setup.exe", L"", L"/UNINSTALL_COPY"},
      {L"setup.exe /S", L"", L"/UNINSTALL_COPY /S"},
      {L"setup.exe \"/LOG=C:\\a b\\run log.txt\" /S", L"C:\\a b\\run log.txt",
       L"/UNINSTALL_COPY /S /LOG=\"C:\\a b\\run log.txt\""},
      {L"setup.exe /log=C:\\x\\..\\y.log", L"C:\\y.log", L"/UNINSTALL_COPY /LOG=\"C:\\y.log\""},
      {L"setup.exe /LOG=first.log /LOG=C:\\second.log", L"C:\\second.log", L"/UNINSTALL_COPY /LOG=\"C:\\second.log\""},
      // Relative to the current folder (the temporary folder, made current by the engine).
      {L"setup.exe /LOG=run.log", here + L"run.log", L"/UNINSTALL_COPY /LOG=\"" + here + L"run.log\""},
      // Not a log switch, or no path.
      {L"setup.exe /LOG= /LOGFILE=x.log /LOG x.log", L"", L"/UNINSTALL_COPY"},
      // A quote inside the path would end the quoted argument early: no copy arguments.
      {L"setup.exe \"/LOG=C:\\a\\\"b.log\"", L"C:\\a\"b.log", L""},
      // The longest path still fits with its switches.
      {L"setup.exe /S /LOG=C:\\" + std::wstring(250, L'x'), L"C:\\" + std::wstring(250, L'x'),
       L"/UNINSTALL_COPY /S /LOG=\"C:\\" + std::wstring(250, L'x') + L"\""},
  };
  for (const Case& c : cases) {
    CSetupEngine engine;
    int32_t relaunched = 0;
    EXPECT_TRUE(engine.HandleCmdLine(c.commandLine.c_str(), Program(L"setup.exe").c_str(), &relaunched));
    CRunLog::Instance().Close();
    const std::string what = qtest::Utf8(c.commandLine);
    EXPECT_EQ(c.path, std::wstring(engine.LogPath())) << what;
    wchar_t args[kCopyArgumentsLength];
    const BOOL built = engine.CopyArguments(args);
    EXPECT_EQ(!c.arguments.empty(), built != FALSE) << what;
    if (built) {
      EXPECT_EQ(c.arguments, std::wstring(args)) << what;
    }
  }
}

TEST_F(EngineTest, WithWaitTheLauncherEndsWithItsCopysExitCode) {
  // The copy is the argument recorder, ending with the code the test gives it.
  const std::wstring recorder = qtest::BinDir() + L"\\ArgsRecorder.exe";
  const std::wstring launcher = dir / L"Uninstall.exe";
  ASSERT_TRUE(CopyFileW(recorder.c_str(), launcher.c_str(), FALSE));
  const std::wstring out = dir / L"args.txt";
  const std::wstring log = dir / L"run log.txt";
  SetEnvironmentVariableW(L"QUILLON_ARGS_OUT", out.c_str());
  // The copy says how it ended, or not (as a copy killed from outside, whose exit code Wine gives
  // as 0): the launcher takes what it says, and a copy that says nothing failed.
  struct Case {
    const wchar_t* switches;
    const wchar_t* copyExit;
    bool copyReports;
    uint32_t exitCode;
  } cases[] = {{L" /S /WAIT", L"1603", true, 1603},
               {L" /WAIT", L"0", false, 1603},
               {L" /S", L"1603", false, 0},
               {L" /WAIT", L"3010", true, 3010}};
  for (const Case& c : cases) {
    DeleteFileW(out.c_str());
    SetEnvironmentVariableW(L"QUILLON_ARGS_EXIT", c.copyExit);
    SetEnvironmentVariableW(L"QUILLON_ARGS_REPORT", c.copyReports ? L"1" : nullptr);
    // The launcher's own file, as each run of the program pins it at its start (the launcher
    // releases it once its copy runs).
    ASSERT_RESULT(Q_OK, pin.Pin(launcher.c_str(), launcher.c_str()));
    CSetupEngine engine;
    int32_t relaunched = 0;
    const std::wstring cmd = L"Uninstall.exe \"/LOG=" + log + L"\"" + c.switches;
    EXPECT_TRUE(engine.HandleCmdLine(cmd.c_str(), launcher.c_str(), &relaunched));
    CRunLog::Instance().Close();
    EXPECT_EQ(1, relaunched);
    EXPECT_EQ(c.exitCode, engine.RelaunchExitCode()) << qtest::Utf8(cmd);
    std::string recorded;
    for (int i = 0; i < 200 && (!qtest::ReadFileBytes(out, &recorded) || recorded.empty()); ++i) Sleep(50);
    const std::wstring args(reinterpret_cast<const wchar_t*>(recorded.data()), recorded.size() / 2);
    // The copy gets the log path quoted, so the blank in it does not split the argument, and the
    // launcher's own file.
    const std::wstring tail = std::wstring(L"/UNINSTALL_COPY") + (wcsstr(c.switches, L"/S") ? L" /S" : L"") +
                              L" /LOG=\"" + log + L"\" /LAUNCHER=\"" + launcher + L"\"";
    ASSERT_GE(args.size(), tail.size()) << qtest::Utf8(args);
    EXPECT_EQ(tail, args.substr(args.size() - tail.size())) << qtest::Utf8(args);
    const size_t at = args.rfind(L"Uninstallation_");
    ASSERT_NE(std::wstring::npos, at) << qtest::Utf8(args);
    const std::wstring copy = args.substr(args[0] == L'"' ? 1 : 0, at + 27 - (args[0] == L'"' ? 1 : 0));
    const std::wstring folder = copy.substr(0, copy.rfind(L'\\'));
    // With /WAIT the launcher's file waits in the copy's folder while the copy runs; it is back
    // in its place when the uninstallation failed, and stays for the copy's deletion otherwise.
    const std::wstring moved = folder + L"\\Uninstall.exe";
    const bool waited = wcsstr(c.switches, L"/WAIT") != nullptr;
    const bool failed = c.exitCode != 0 && c.exitCode != 3010;
    EXPECT_EQ(waited && !failed, qtest::FileExists(moved)) << qtest::Utf8(cmd);
    EXPECT_EQ(!waited || failed, qtest::FileExists(launcher)) << qtest::Utf8(cmd);
    if (qtest::FileExists(moved)) {
      ASSERT_TRUE(MoveFileExW(moved.c_str(), launcher.c_str(), 0));
    }
    for (int i = 0; i < 100 && qtest::FileExists(copy) && !DeleteFileW(copy.c_str()); ++i) Sleep(50);
    // A copy that did not say it finished is removed by the launcher that waited for it.
    if (waited && !c.copyReports) {
      EXPECT_FALSE(qtest::FileExists(folder)) << qtest::Utf8(cmd);
    }
    RemoveDirectoryW(folder.c_str());
  }
  SetEnvironmentVariableW(L"QUILLON_ARGS_REPORT", nullptr);
  SetEnvironmentVariableW(L"QUILLON_ARGS_EXIT", nullptr);
  SetEnvironmentVariableW(L"QUILLON_ARGS_OUT", nullptr);
  pin.Release();
  // The launcher's log names the copy it started and, when it waited, the copy's exit code.
  std::string text;
  ASSERT_TRUE(qtest::ReadFileBytes(log, &text));
  EXPECT_NE(std::string::npos, text.find("uninstall copy started: \"")) << text;
  EXPECT_NE(std::string::npos, text.find("uninstall copy ended with exit code 1603")) << text;
  EXPECT_NE(std::string::npos, text.find("without saying that it finished")) << text;
}

TEST_F(EngineTest, TheUsageOfTheLauncherMakesNoCopy) {
  const std::wstring launcher = dir / L"Uninstall.exe";
  ASSERT_TRUE(CopyFileW((qtest::BinDir() + L"\\ArgsRecorder.exe").c_str(), launcher.c_str(), FALSE));
  auto copies = [] { return UninstallCopies(); };
  const std::vector<std::wstring> before = copies();
  for (const wchar_t* cmd : {L"Uninstall.exe /?", L"Uninstall.exe /S /HELP"}) {
    CSetupEngine engine;
    int32_t relaunched = 7;
    EXPECT_TRUE(engine.HandleCmdLine(cmd, launcher.c_str(), &relaunched));
    EXPECT_EQ(0, relaunched) << qtest::Utf8(cmd);
    EXPECT_EQ(0u, engine.RelaunchExitCode());
  }
  EXPECT_EQ(before, copies());
}

TEST_F(EngineTest, ALauncherThatCannotMakeItsCopySaysWhyAndTheLogNamesIt) {
  // A launcher whose own file is not there (nothing pinned): its copy cannot be made.
  const std::wstring launcher = dir / L"Uninstall.exe";
  const std::wstring log = dir / L"launcher.log";
  uint32_t failure = 0;
  {
    CSetupEngine engine;
    int32_t relaunched = 0;
    const std::wstring cmd = L"Uninstall.exe /S /bogus \"/LOG=" + log + L"\"";
    EXPECT_FALSE(engine.HandleCmdLine(cmd.c_str(), launcher.c_str(), &relaunched));
    EXPECT_EQ(1, relaunched);
    failure = engine.CommandLineResult();
    EXPECT_NE(Q_OK, failure);
    EXPECT_EQ(nullptr, engine.InvalidArgument());
    CRunLog::Instance().Close();
  }
  std::string text;
  ASSERT_TRUE(qtest::ReadFileBytes(log, &text));
  EXPECT_NE(std::string::npos, text.find("argument ignored (not understood): /bogus")) << text;
  char expected[96];
  snprintf(expected, sizeof expected, "the uninstall copy could not be made or started: result 0x%08X (%u)",
           (unsigned)failure, (unsigned)failure);
  EXPECT_NE(std::string::npos, text.find(expected)) << text;
}

TEST_F(EngineTest, OnlyTheRunningProgramsOwnFileMovedAwayForTheRestartDoesNotCount) {
  qtest::PendingRenamesCleanup pending(dir.Path());
  const std::wstring marker = Program(L"held.txt");
  // A running program's file cannot be deleted but can be moved out of its folder: copies of a
  // helper that waits, one under the program's own name.
  struct Case {
    const wchar_t* name;
    bool running;  // else held open without sharing: it cannot even be moved, so it stays
    bool own;      // the engine's program file
    int32_t restartPending;
  } cases[] = {
      {L"Uninstall.exe", true, true, 0},
      {L"other.exe", true, false, 1},
      {L"Stays.exe", false, true, 1},
  };
  for (const Case& c : cases) {
    const std::wstring file = dir / c.name;
    ASSERT_TRUE(CopyFileW((qtest::BinDir() + L"\\HoldFile.exe").c_str(), file.c_str(), FALSE));
    const std::wstring program = c.own ? file : Program(L"setup-program.exe");
    std::wstring cmd = L"\"" + file + L"\" \"" + marker + L"\" 30000";
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    CFileHandle held;
    if (c.running) {
      ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    } else {
      held.Reset(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(held);
    }
    CHandle process(pi.hProcess), thread(pi.hThread);
    {
      CSetupEngine engine;
      int32_t relaunched = 0;
      ASSERT_TRUE(engine.HandleCmdLine(L"Uninstall.exe /UNINSTALL /S", program.c_str(), &relaunched));
      EXPECT_EQ(0, engine.RestartPending());
      int restart = 0;
      EXPECT_EQ(0u, RemoveFile(file.c_str(), &restart)) << qtest::Utf8(c.name);
      EXPECT_EQ(1, restart) << qtest::Utf8(c.name) << ": left to the restart";
      EXPECT_EQ(c.running, !qtest::FileExists(file)) << qtest::Utf8(c.name) << ": moved out of its folder at once";
      EXPECT_EQ(c.restartPending, engine.RestartPending()) << qtest::Utf8(c.name);
    }
    held.Reset();
    if (process) {
      TerminateProcess(process.Get(), 0);
      WaitForSingleObject(process.Get(), 5000);
    }
  }
}

TEST_F(EngineTest, UninstallLauncherCopiesItselfAndStartsTheCopy) {
  // The launcher is the argument recorder under an uninstaller's name; its copy records how it
  // was started.
  const std::wstring recorder = qtest::BinDir() + L"\\ArgsRecorder.exe";
  const wchar_t* names[] = {L"Uninstall.exe", L"UNINSTALL.EXE", L"myuninstall.exe"};
  for (const wchar_t* name : names) {
    for (int silent = 0; silent < 2; ++silent) {
      const std::wstring launcher = dir / name;
      pin.Release();
      ASSERT_TRUE(CopyFileW(recorder.c_str(), launcher.c_str(), FALSE));
      // The launcher's own file, as the program pins it at its start.
      ASSERT_RESULT(Q_OK, pin.Pin(launcher.c_str(), launcher.c_str()));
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
      // The copy is told the launcher's file: it uninstalls from there when that is the product's
      // registered uninstaller.
      const std::wstring expectedTail =
          std::wstring(silent ? L"/UNINSTALL_COPY /S" : L"/UNINSTALL_COPY") + L" /LAUNCHER=\"" + launcher + L"\"";
      ASSERT_GE(args.size(), expectedTail.size()) << qtest::Utf8(args);
      EXPECT_EQ(expectedTail, args.substr(args.size() - expectedTail.size())) << qtest::Utf8(args);
      // The copy lives in a folder of its own below the Windows folder's Temp, both named
      // Uninstallation_XXXXXXXX with the same number.
      const size_t at = args.rfind(L"Uninstallation_");
      ASSERT_NE(std::wstring::npos, at) << qtest::Utf8(args);
      EXPECT_EQ(L".exe", args.substr(at + 23, 4));
      const size_t begin = args[0] == L'"' ? 1 : 0;
      const std::wstring copy = args.substr(begin, at + 27 - begin);
      wchar_t windows[Q_PATH] = {};
      GetSystemWindowsDirectoryW(windows, Q_PATH);
      EXPECT_TRUE(IsPrivateCopyPath(copy.c_str(), (std::wstring(windows) + L"\\Temp").c_str())) << qtest::Utf8(copy);
      // The copy is the test's to remove once it has ended.
      for (int i = 0; i < 100 && qtest::FileExists(copy) && !DeleteFileW(copy.c_str()); ++i) Sleep(50);
      EXPECT_FALSE(qtest::FileExists(copy)) << qtest::Utf8(copy);
      // (the copy may still be ending, its folder in use a moment longer)
      const std::wstring copyFolder = copy.substr(0, copy.rfind(L'\\'));
      // (or by the leftover clean-up of another test's run beside this one, once the copy has ended)
      bool removed = false;
      for (int i = 0; i < 100 && !removed; ++i) {
        removed = RemoveDirectoryW(copyFolder.c_str()) != FALSE || GetLastError() == ERROR_FILE_NOT_FOUND;
        if (!removed) Sleep(50);
      }
      EXPECT_TRUE(removed) << qtest::Utf8(copyFolder) << ": error " << GetLastError();
      SetEnvironmentVariableW(L"QUILLON_ARGS_OUT", nullptr);
    }
  }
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
  wchar_t temp[Q_PATH], cur[Q_PATH];
  GetTempPathW(Q_PATH, temp);
  SetCurrentDirectoryW(L"C:\\");
  CSetupEngine engine;
  GetCurrentDirectoryW(Q_PATH, cur);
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
  const CHandle restricted = qtest::CreateNonAdministratorToken();
  if (!restricted) return -1;
  wchar_t self[Q_PATH];
  GetModuleFileNameW(nullptr, self, Q_PATH);
  const qtest::ChildRun run = qtest::RunChild(L"\"" + std::wstring(self) + L"\" " + args, 60000, restricted.Get());
  return run.ended ? (int)run.exitCode : -1;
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
  wchar_t path[Q_PATH] = {};
  if (!GetEnvironmentVariableW(L"QUILLON_RESTRICTED_CHILD", path, Q_PATH)) GTEST_SKIP() << "run by the test below";
  ExitProcess((UINT)TamperWith(path));
}

TEST_F(EngineTest, UnelevatedProcessCanNeitherRenameNorDeleteNorWriteTheHeldUninstallCopy) {
  const std::wstring recorder = qtest::BinDir() + L"\\ArgsRecorder.exe";
  const std::wstring launcher = dir / L"Uninstall.exe";
  ASSERT_TRUE(CopyFileW(recorder.c_str(), launcher.c_str(), FALSE));
  ASSERT_RESULT(Q_OK, pin.Pin(launcher.c_str(), launcher.c_str()));
  wchar_t temp[Q_PATH];
  GetTempPathW(Q_PATH, temp);
  g_heldProbe = HeldCopyProbe();
  g_heldProbe.control = std::wstring(temp) + L"qheld-control.txt";
  ASSERT_TRUE(qtest::WriteFileBytes(g_heldProbe.control, "ordinary"));
  const std::wstring out = dir / L"args.txt";
  SetEnvironmentVariableW(L"QUILLON_ARGS_OUT", out.c_str());
  {
    qtest::ScopedOverride tamper(CSetupEngine::SetCopyHeldHookForTest, TamperWhileHeld);
    CSetupEngine engine;
    int32_t relaunched = 0;
    EXPECT_TRUE(engine.HandleCmdLine(L"Uninstall.exe /S", launcher.c_str(), &relaunched));
  }
  SetEnvironmentVariableW(L"QUILLON_ARGS_OUT", nullptr);
  pin.Release();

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
  ASSERT_RESULT(Q_OK, pin.Pin(launcher.c_str(), (dir / L"started.exe").c_str()));
  auto copies = [] { return UninstallCopies(); };
  const std::vector<std::wstring> before = copies();
  {
    CSetupEngine engine;
    int32_t relaunched = 0;
    EXPECT_FALSE(engine.HandleCmdLine(L"Uninstall.exe /S", launcher.c_str(), &relaunched));
    EXPECT_EQ(1, relaunched);
  }
  pin.Release();
  // No copy of this launcher is left: every copy there now was there before. (Other tests running
  // beside this one make copies of their own, which go again once their runs have ended.)
  auto newOnes = [&] {
    std::vector<std::wstring> added;
    for (const std::wstring& c : copies())
      if (std::find(before.begin(), before.end(), c) == before.end()) added.push_back(c);
    return added;
  };
  std::vector<std::wstring> added = newOnes();
  for (int i = 0; i < 200 && !added.empty(); ++i) {
    Sleep(50);
    added = newOnes();
  }
  EXPECT_TRUE(added.empty()) << qtest::Utf8(added.empty() ? L"" : added[0]);
}

TEST(SelfDeleteCommand, TheSystemInterpreterWithoutAutoRunDeletesTheQuotedFile) {
  const wchar_t* const file = L"C:\\Users\\R&D (x) y\\Temp\\Uninstallation_0000ABCD.exe";
  wchar_t command[kSelfDeleteCommandLength];
  ASSERT_RESULT(0, FormatSelfDeleteCommand(L"C:\\windows\\system32\\", file, command));
  const std::wstring c = command;
  // The interpreter by its full path, quoted; the user's AutoRun commands, a disabled extension
  // set or delayed expansion in the user's settings do not apply.
  EXPECT_EQ(0u, c.find(L"\"C:\\windows\\system32\\cmd.exe\" /D /E:ON /V:OFF /Q /C set /p q= & ")) << qtest::Utf8(c);
  // Every use of the path is quoted, and so is the delay program.
  const std::wstring quoted = std::wstring(L"\"") + file + L"\"";
  size_t uses = 0;
  for (size_t at = c.find(file); at != std::wstring::npos; at = c.find(file, at + 1)) {
    ++uses;
    EXPECT_EQ(quoted, c.substr(at - 1, quoted.size())) << qtest::Utf8(c);
  }
  EXPECT_EQ(2u, uses);
  EXPECT_NE(std::wstring::npos, c.find(L" \"C:\\windows\\system32\\ping.exe\" -n 2 127.0.0.1 >nul)"));
  // The only "%" is the loop's own variable, and nothing stands after /C before the command.
  EXPECT_EQ(1, (int)std::count(c.begin(), c.end(), L'%'));
  EXPECT_NE(std::wstring::npos, c.find(L"for /L %i in (1,1,30) do (del /F /Q "));
  EXPECT_NE(std::wstring::npos, c.find(L"if not exist " + quoted + L" (exit) else "));
}

TEST(SelfDeleteCommand, CharactersTheInterpreterActsOnInsideQuotesNeverReachIt) {
  const wchar_t* const refused[] = {L"C:\\Temp\\50%off\\Uninstallation_00000001.exe",
                                    L"C:\\Temp\\%PATH%\\Uninstallation_00000001.exe",
                                    L"C:\\Temp\\a\"&calc&\"\\Uninstallation_00000001.exe",
                                    L"C:\\Temp\\wow!\\Uninstallation_00000001.exe",
                                    L"C:\\Temp\\tab\there.exe",
                                    L""};
  wchar_t command[kSelfDeleteCommandLength];
  for (const wchar_t* file : refused) {
    EXPECT_RESULT(Q_E_INVALIDARG, FormatSelfDeleteCommand(L"C:\\windows\\system32", file, command))
        << qtest::Utf8(file);
    EXPECT_EQ(0, command[0]);
  }
  EXPECT_RESULT(Q_E_INVALIDARG, FormatSelfDeleteCommand(L"C:\\%x%\\system32", L"C:\\a\\b.exe", command));
  EXPECT_RESULT(Q_E_INVALIDARG, FormatSelfDeleteCommand(nullptr, L"C:\\a\\b.exe", command));
  const std::wstring longFile = L"C:\\" + std::wstring(250, L'a') + L".exe";
  EXPECT_RESULT(0, FormatSelfDeleteCommand(L"C:\\windows\\system32", longFile.c_str(), command));
  const std::wstring longFolder = L"C:\\" + std::wstring(300, L'f');
  EXPECT_RESULT(Q_E_SMALLBUF, FormatSelfDeleteCommand(longFolder.c_str(), L"C:\\a\\b.exe", command));
  EXPECT_EQ(0, command[0]);
}

TEST(SelfDeleteCommand, ThePrivateFolderGoesWithTheCopyAndTheLauncherMovedIntoIt) {
  const wchar_t* const folder = L"C:\\windows\\Temp\\Uninstallation_0000ABCD";
  const wchar_t* const file = L"C:\\windows\\Temp\\Uninstallation_0000ABCD\\Uninstallation_0000ABCD.exe";
  wchar_t command[kSelfDeleteCommandLength];
  ASSERT_RESULT(0, FormatSelfDeleteCommand(L"C:\\windows\\system32", file, folder, command));
  const std::wstring c = command;
  EXPECT_EQ(0u, c.find(L"\"C:\\windows\\system32\\cmd.exe\" /D /E:ON /V:OFF /Q /C set /p q= & ")) << qtest::Utf8(c);
  const std::wstring quotedFolder = std::wstring(L"\"") + folder;
  // The copy, the launcher's file in the folder, the folder; done once the folder is gone.
  const size_t copy = c.find(std::wstring(L"del /F /Q \"") + file + L"\"");
  const size_t launcher = c.find(L"del /F /Q " + quotedFolder + L"\\Uninstall.exe\"");
  const size_t rd = c.find(L"rd " + quotedFolder + L"\"");
  const size_t done = c.find(L"if not exist " + quotedFolder + L"\\\" (exit) else ");
  ASSERT_NE(std::wstring::npos, copy) << qtest::Utf8(c);
  ASSERT_NE(std::wstring::npos, launcher) << qtest::Utf8(c);
  ASSERT_NE(std::wstring::npos, rd) << qtest::Utf8(c);
  ASSERT_NE(std::wstring::npos, done) << qtest::Utf8(c);
  EXPECT_LT(copy, launcher);
  EXPECT_LT(launcher, rd);
  EXPECT_LT(rd, done);
  EXPECT_EQ(1, (int)std::count(c.begin(), c.end(), L'%'));
  // The folder is refused as the file is.
  EXPECT_RESULT(Q_E_INVALIDARG, FormatSelfDeleteCommand(L"C:\\windows\\system32", file, L"C:\\50%off", command));
  EXPECT_EQ(0, command[0]);
}

TEST(IsPrivateCopyPath, TheCopyInAFolderOfItsOwnNumberDirectlyInThePlace) {
  const struct {
    const wchar_t* program;
    const wchar_t* place;
    bool is;
  } rows[] = {
      {L"C:\\windows\\Temp\\Uninstallation_0A1B2C3D\\Uninstallation_0A1B2C3D.exe", L"C:\\windows\\Temp\\", true},
      {L"c:\\WINDOWS\\temp\\UNINSTALLATION_0a1b2c3d\\uninstallation_0A1B2C3D.EXE", L"C:\\windows\\Temp", true},
      {L"C:\\windows\\Temp\\Uninstallation_0A1B2C3D\\Uninstallation_0A1B2C3E.exe", L"C:\\windows\\Temp\\", false},
      {L"C:\\windows\\Temp\\x\\Uninstallation_0A1B2C3D\\Uninstallation_0A1B2C3D.exe", L"C:\\windows\\Temp\\", false},
      {L"C:\\windows\\Temp\\Uninstallation_0A1B2C3D.exe", L"C:\\windows\\Temp\\", false},
      {L"C:\\windows\\Temp\\Uninstallation_0A1B2C3\\Uninstallation_0A1B2C3.exe", L"C:\\windows\\Temp\\", false},
      {L"C:\\windows\\Temp\\Uninstallation_0A1B2C3G\\Uninstallation_0A1B2C3G.exe", L"C:\\windows\\Temp\\", false},
      {L"C:\\windows\\Temp\\Uninstallation_0A1B2C3D\\Setup.exe", L"C:\\windows\\Temp\\", false},
      {L"C:\\windows\\Temp2\\Uninstallation_0A1B2C3D\\Uninstallation_0A1B2C3D.exe", L"C:\\windows\\Temp\\", false},
      {L"C:\\windows\\Temp\\Uninstallation_0A1B2C3D\\Uninstallation_0A1B2C3D.exe", L"", false},
      {L"Uninstallation_0A1B2C3D\\Uninstallation_0A1B2C3D.exe", L"C:\\windows\\Temp\\", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.is, IsPrivateCopyPath(r.program, r.place)) << qtest::Utf8(r.program) << " in " << qtest::Utf8(r.place);
    if (r.is) {
      EXPECT_TRUE(DeletesOwnFile(1, r.program, r.place, nullptr)) << qtest::Utf8(r.program);
    }
  }
}

TEST(DeletesOwnFile, OnlyTheUninstallCopyOrAProgramInsideTheInstallFolder) {
  const wchar_t* const temp = L"C:\\Users\\me\\Temp\\";
  const wchar_t* const install = L"C:\\Program Files\\Ferrow\\UKeyTool";
  const struct {
    int32_t copy;
    const wchar_t* program;
    const wchar_t* installDir;
    bool deletes;
  } rows[] = {
      {1, L"C:\\Users\\me\\Temp\\Uninstallation_00004A2F.exe", install, true},
      {1, L"c:\\users\\ME\\temp\\UNINSTALLATION_00004a2f.EXE", L"", true},
      {0, L"C:\\Users\\me\\Temp\\Uninstallation_00004A2F.exe", L"", false},  // not started as the copy
      {1, L"C:\\Users\\me\\Temp\\sub\\Uninstallation_00004A2F.exe", L"", false},
      {1, L"C:\\Users\\me\\Uninstallation_00004A2F.exe", L"", false},
      {1, L"C:\\Users\\me\\Temp\\Uninstallation_0004A2F.exe", L"", false},
      {1, L"C:\\Users\\me\\Temp\\Uninstallation_00004A2G.exe", L"", false},
      {1, L"C:\\Users\\me\\Temp\\Uninstallation_00004A2F.exe.exe", L"", false},
      {1, L"C:\\Cache\\Setup.exe", L"", false},  // "/UNINSTALL_COPY" on another file
      {0, L"C:\\Program Files\\Ferrow\\UKeyTool\\Uninstall.exe", install, true},
      {0, L"c:\\program files\\ferrow\\ukeytool\\bin\\Setup.exe", L"C:\\Program Files\\Ferrow\\UKeyTool\\", true},
      {0, L"C:\\Program Files\\Ferrow\\UKeyTool2\\Uninstall.exe", install, false},
      {0, L"C:\\Program Files\\Ferrow\\Uninstall.exe", install, false},
      {0, L"C:\\Cache\\{1234}\\Setup.exe", install, false},  // a deployment tool's cache
      {0, L"C:\\Program Files\\Ferrow\\UKeyTool\\Uninstall.exe", L"", false},
      {0, L"C:\\Uninstall.exe", L"C:\\", false},  // a drive root is no install folder
      {1, L"", install, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.deletes, DeletesOwnFile(r.copy, r.program, temp, r.installDir))
        << r.copy << " " << qtest::Utf8(r.program) << " in " << qtest::Utf8(r.installDir);
  }
}

// The child of the self-deletion tests: an uninstallation's engine whose program file, command
// line and install folder come from the environment runs its clean-up twice and ends.
TEST(SelfDeleteChild, CleansUpAndEnds) {
  wchar_t program[Q_PATH] = {}, args[100] = {}, install[Q_PATH] = {};
  if (!GetEnvironmentVariableW(L"QUILLON_SELFDELETE_PROGRAM", program, Q_PATH)) GTEST_SKIP() << "only in the child";
  GetEnvironmentVariableW(L"QUILLON_SELFDELETE_ARGS", args, 100);
  GetEnvironmentVariableW(L"QUILLON_SELFDELETE_INSTALL", install, Q_PATH);
  CSetupEngine engine;
  int32_t relaunched = 0;
  if (!engine.HandleCmdLine(args, program, &relaunched)) ExitProcess(30);
  engine.Context().installDir.AssignWide(install);
  const BOOL first = engine.Cleanup();
  const BOOL second = engine.Cleanup();
  ExitProcess(first && second ? 20 : 21);
}

namespace {

// Runs the child above with TEMP and TMP set to temp; its exit code.
int RunSelfDeleteChild(const std::wstring& temp, const std::wstring& program, const wchar_t* args,
                       const std::wstring& install) {
  wchar_t self[Q_PATH];
  GetModuleFileNameW(nullptr, self, Q_PATH);
  const wchar_t* const names[] = {L"TEMP", L"TMP", L"QUILLON_SELFDELETE_PROGRAM", L"QUILLON_SELFDELETE_ARGS",
                                  L"QUILLON_SELFDELETE_INSTALL"};
  const std::wstring values[] = {temp, temp, program, args, install};
  std::wstring saved[5];
  for (int i = 0; i < 5; ++i) {
    wchar_t buf[Q_PATH] = {};
    GetEnvironmentVariableW(names[i], buf, Q_PATH);
    saved[i] = buf;
    SetEnvironmentVariableW(names[i], values[i].c_str());
  }
  const int code = qtest::RunAndWait(L"\"" + std::wstring(self) + L"\" --gtest_filter=SelfDeleteChild.*", 60000);
  for (int i = 0; i < 5; ++i) SetEnvironmentVariableW(names[i], i < 2 ? saved[i].c_str() : nullptr);
  return code;
}

bool GoneWithin(const std::wstring& path, int ms) {
  for (int waited = 0; waited < ms; waited += 100) {
    if (!qtest::FileExists(path)) return true;
    Sleep(100);
  }
  return !qtest::FileExists(path);
}

}  // namespace

// The uninstall copy in a temporary folder whose name holds "&" (a user named "R&D", or TEMP
// pointed elsewhere) or blanks and brackets: its file is gone after its end, and neither a program
// planted where an unquoted path would make the interpreter look (D.exe in the current folder for
// "...\R&D&\...") nor a planted COMSPEC runs, and no file named like the path's first part is
// deleted.
TEST_F(EngineTest, TheCopysFileIsGoneAfterItsEndAndNothingElseRuns) {
  qtest::PendingRenamesCleanup pending(dir.Path());
  const std::wstring out = dir / L"planted-ran.txt";
  const std::wstring planted = dir / L"planted.exe";
  ASSERT_TRUE(CopyFileW((qtest::BinDir() + L"\\ArgsRecorder.exe").c_str(), planted.c_str(), FALSE));
  SetEnvironmentVariableW(L"QUILLON_ARGS_OUT", out.c_str());
  wchar_t savedComspec[Q_PATH] = {};
  GetEnvironmentVariableW(L"COMSPEC", savedComspec, Q_PATH);
  SetEnvironmentVariableW(L"COMSPEC", planted.c_str());
  for (const wchar_t* folder : {L"R&D&", L"my temp (x) y"}) {
    const std::wstring temp = dir / folder;
    ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(planted.c_str(), (temp + L"\\D.exe").c_str(), FALSE));
    ASSERT_TRUE(CreateDirectoryW((temp + L"\\D").c_str(), nullptr));
    ASSERT_TRUE(qtest::WriteFileBytes(dir / L"my", "decoy"));
    const std::wstring copy = temp + L"\\Uninstallation_00004A2F.exe";
    ASSERT_TRUE(CopyFileW(planted.c_str(), copy.c_str(), FALSE));
    // What an unquoted short path would run after the "&": D\<the copy's short name>.
    wchar_t shortCopy[Q_PATH] = {};
    GetShortPathNameW(copy.c_str(), shortCopy, Q_PATH);
    if (const wchar_t* amp = wcsrchr(shortCopy, L'&'))
      CopyFileW(planted.c_str(), (temp + L"\\" + (amp + 1)).c_str(), FALSE);

    EXPECT_EQ(20, RunSelfDeleteChild(temp + L"\\", copy, L"Uninstallation_00004A2F.exe /UNINSTALL_COPY /S", L""))
        << qtest::Utf8(folder);
    EXPECT_TRUE(GoneWithin(copy, 40000)) << qtest::Utf8(folder) << ": the copy's file is deleted after its end";
    EXPECT_TRUE(qtest::FileExists(dir / L"my")) << qtest::Utf8(folder);
  }
  SetEnvironmentVariableW(L"COMSPEC", savedComspec);
  Sleep(1000);
  EXPECT_FALSE(qtest::FileExists(out)) << "a planted program ran";
  SetEnvironmentVariableW(L"QUILLON_ARGS_OUT", nullptr);
}

// A folder name holding "%" never reaches the interpreter: the copy is left to the next restart.
TEST_F(EngineTest, ACopyWhosePathTheInterpreterWouldExpandIsLeftToTheRestart) {
  qtest::PendingRenamesCleanup pending(dir.Path());
  const std::wstring temp = dir / L"50%TEMP%off";
  ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
  const std::wstring copy = temp + L"\\Uninstallation_00000011.exe";
  ASSERT_TRUE(qtest::WriteFileBytes(copy, "copy"));
  EXPECT_EQ(20, RunSelfDeleteChild(temp + L"\\", copy, L"x /UNINSTALL_COPY /S", L""));
  Sleep(3000);
  EXPECT_TRUE(qtest::FileExists(copy));
  EXPECT_GE(qtest::FindPendingRename(qtest::ReadPendingRenames(), copy, L""), 0) << "left to the next restart";
}

// A direct uninstallation deletes its program file only when that lies inside the install folder,
// and never leaves a deletion at the next restart under the program's path, which a later
// installation uses again: the file is moved aside first and deleted under its new name.
TEST_F(EngineTest, ADirectUninstallationDeletesOnlyAProgramInsideTheInstallFolder) {
  qtest::PendingRenamesCleanup pending(dir.Path());
  const std::wstring install = dir / L"Product";
  const std::wstring cache = dir / L"Cache";
  ASSERT_TRUE(CreateDirectoryW(install.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(cache.c_str(), nullptr));
  const std::wstring inside = install + L"\\Uninstall.exe";
  const std::wstring cached = cache + L"\\Setup.exe";
  ASSERT_TRUE(qtest::WriteFileBytes(inside, "installed"));
  ASSERT_TRUE(qtest::WriteFileBytes(cached, "cached installer"));
  wchar_t temp[Q_PATH] = {};
  GetTempPathW(Q_PATH, temp);

  EXPECT_EQ(20, RunSelfDeleteChild(temp, cached, L"Setup.exe /UNINSTALL /S", install));
  EXPECT_EQ(20, RunSelfDeleteChild(temp, cached, L"Setup.exe /UNINSTALL_COPY /S", install));
  EXPECT_EQ(20, RunSelfDeleteChild(temp, inside, L"Uninstall.exe /UNINSTALL /S", install));
  EXPECT_TRUE(GoneWithin(inside, 40000)) << "the program in the install folder is deleted";
  EXPECT_TRUE(qtest::FileExists(cached)) << "a program started from elsewhere stays";
  const std::vector<qtest::PendingRename> ops = qtest::ReadPendingRenames();
  EXPECT_LT(qtest::FindPendingRenameFrom(ops, inside), 0) << "nothing waits for the restart under its path";
  EXPECT_LT(qtest::FindPendingRenameFrom(ops, cached), 0);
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
