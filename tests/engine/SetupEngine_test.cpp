// quillon-test: prefixes=64,32 locks=pending
// The engine object: run modes from the command line and the program name, the uninstall
// launcher's copy and relaunch, the run identifier, GetInstance, and the administrator check
// (for real, also from a process whose token has the Administrators group disabled).
#include "engine/SetupEngine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/RunLog.h"
#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "tests/support/PendingRenames.h"
#include "tests/support/TestSupport.h"

using qtest::ScratchDir;

namespace {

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
      // The usage: asked anywhere, it changes nothing else.
      {L"setup.exe /?", L"setup.exe", kModeInstall, 0, 0, 1, 1},
      {L"setup.exe /S /help", L"setup.exe", kModeInstall, 1, 0, 1, 1},
      {L"setup.exe /UNINSTALL /HELP", L"setup.exe", kModeUninstall, 0, 0, 1, 1},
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
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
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
  const std::wstring recorder = qtest::BinDir() + L"\\args_recorder.exe";
  const std::wstring launcher = dir / L"Uninstall.exe";
  ASSERT_TRUE(CopyFileW(recorder.c_str(), launcher.c_str(), FALSE));
  const std::wstring out = dir / L"args.txt";
  const std::wstring log = dir / L"run log.txt";
  SetEnvironmentVariableW(L"QUILLON_ARGS_OUT", out.c_str());
  SetEnvironmentVariableW(L"QUILLON_ARGS_EXIT", L"1603");
  struct Case {
    const wchar_t* switches;
    uint32_t exitCode;
  } cases[] = {{L" /S /WAIT", 1603}, {L" /WAIT", 1603}, {L" /S", 0}};
  for (const Case& c : cases) {
    DeleteFileW(out.c_str());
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
    // The copy gets the log path quoted, so the blank in it does not split the argument.
    const std::wstring tail = std::wstring(L"/UNINSTALL_COPY") + (wcsstr(c.switches, L"/S") ? L" /S" : L"") +
                              L" /LOG=\"" + log + L"\"";
    ASSERT_GE(args.size(), tail.size()) << qtest::Utf8(args);
    EXPECT_EQ(tail, args.substr(args.size() - tail.size())) << qtest::Utf8(args);
    const size_t at = args.find(L"Uninstallation_");
    ASSERT_NE(std::wstring::npos, at) << qtest::Utf8(args);
    const std::wstring copy = args.substr(args[0] == L'"' ? 1 : 0, at + 27 - (args[0] == L'"' ? 1 : 0));
    for (int i = 0; i < 100 && qtest::FileExists(copy) && !DeleteFileW(copy.c_str()); ++i) Sleep(50);
  }
  SetEnvironmentVariableW(L"QUILLON_ARGS_EXIT", nullptr);
  SetEnvironmentVariableW(L"QUILLON_ARGS_OUT", nullptr);
  // The launcher's log names the copy it started and, when it waited, the copy's exit code.
  std::string text;
  ASSERT_TRUE(qtest::ReadFileBytes(log, &text));
  EXPECT_NE(std::string::npos, text.find("uninstall copy started: \"")) << text;
  EXPECT_NE(std::string::npos, text.find("uninstall copy ended with exit code 1603")) << text;
}

TEST_F(EngineTest, TheUsageOfTheLauncherMakesNoCopy) {
  const std::wstring launcher = dir / L"Uninstall.exe";
  ASSERT_TRUE(CopyFileW((qtest::BinDir() + L"\\args_recorder.exe").c_str(), launcher.c_str(), FALSE));
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  auto copies = [&] {
    int n = 0;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((std::wstring(temp) + L"Uninstallation_*.exe").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do ++n;
    while (FindNextFileW(find, &entry));
    FindClose(find);
    return n;
  };
  const int before = copies();
  for (const wchar_t* cmd : {L"Uninstall.exe /?", L"Uninstall.exe /S /HELP"}) {
    CSetupEngine engine;
    int32_t relaunched = 7;
    EXPECT_TRUE(engine.HandleCmdLine(cmd, launcher.c_str(), &relaunched));
    EXPECT_EQ(0, relaunched) << qtest::Utf8(cmd);
    EXPECT_EQ(0u, engine.RelaunchExitCode());
  }
  EXPECT_EQ(before, copies());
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
  const std::wstring recorder = qtest::BinDir() + L"\\args_recorder.exe";
  const wchar_t* names[] = {L"Uninstall.exe", L"UNINSTALL.EXE", L"myuninstall.exe"};
  for (const wchar_t* name : names) {
    for (int silent = 0; silent < 2; ++silent) {
      const std::wstring launcher = dir / name;
      ASSERT_TRUE(CopyFileW(recorder.c_str(), launcher.c_str(), FALSE));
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
