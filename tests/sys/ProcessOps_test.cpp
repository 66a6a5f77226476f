// quillon-test: prefixes=64,32
// Process operations against real processes under Wine: shell starts with and without waiting,
// ending processes by name, path and id (closing politely first), the window walk, privileges.
#include "sys/ProcessOps.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "tests/support/ScopedOverride.h"
#include "tests/support/TestSupport.h"
#include "tests/sys/SysFixtures.h"
#include "text/Result.h"

using namespace qtest;

namespace {

// Differs from 0, the code the tests expect after termination, so the exit code alone tells which
// way the helper ended.
constexpr DWORD kClosedOnRequest = 0x51;  // CloseOnRequest.exe's own exit code after WM_CLOSE

// Takes the text by value and changes that copy. The result names the same file in other letters,
// which lets a test show that matching ignores case.
std::wstring Upper(std::wstring s) {
  std::transform(s.begin(), s.end(), s.begin(), towupper);
  return s;
}

// A path for a program whose file name no other test's process has.
std::wstring UniquePath(const ScratchDir& dir, const std::wstring& folder, const wchar_t* stem) {
  // The result is not looked at, so an existing folder is fine. One level is created per call, so
  // folder has to be a single name.
  CreateDirectoryW((dir / folder).c_str(), nullptr);
  // With process id 1234, folder A and stem kt the path ends in A\kt1234.exe. The id matters
  // because a kill by bare name reaches beyond the scratch folder.
  return dir / (folder + L"\\" + stem + std::to_wstring(GetCurrentProcessId()) + L".exe");
}

// Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so a bare name comes back
// whole.
std::wstring FileNameOf(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

}  // namespace

// ---- RunProgram ----

TEST(RunProgram, PassesTheParametersAndTheShowStateAndWaits) {
  ScratchDir dir;
  // The space in the file name shows whether the path reaches the shell in one piece.
  const std::wstring program = dir / L"run me.exe";
  ASSERT_TRUE(CopyHelper(L"StartState.exe", program));
  struct Row {
    const wchar_t* parameters;
    int hidden;
    const char* record;
  };
  // Hidden 1 has to arrive as show=0 (SW_HIDE) and hidden 0 as show=1 (SW_SHOWNORMAL). Inner
  // quotes must survive, and null parameters must act like an empty text.
  const Row rows[] = {
      {L"alpha \"b c\"", 1, "args=alpha \"b c\"\nshow=0\n"},
      {L"visible", 0, "args=visible\nshow=1\n"},
      {L"", 1, "args=\nshow=0\n"},
      {nullptr, 1, "args=\nshow=0\n"},
  };
  for (const Row& r : rows) {
    // The record of the previous row has to go, or a start that wrote nothing would be compared
    // with old text.
    DeleteFileW((program + L".args").c_str());
    // INFINITE holds the call until the program has ended, so the record can be read at once
    // without polling.
    EXPECT_RESULT(Q_OK, RunProgram(program.c_str(), r.parameters, r.hidden, INFINITE));
    EXPECT_EQ(r.record, StartRecord(program)) << (r.parameters ? Utf8(r.parameters) : "null");
  }
}

TEST(RunProgram, ReturnsAtOnceWithoutAWaitTimeAndAfterItWithOne) {
  ScratchDir dir;
  const std::wstring program = dir / L"slow.exe";
  ASSERT_TRUE(CopyHelper(L"StartState.exe", program));
  // A wait time of 0 means no waiting: the helper sleeps 2000 ms before it writes its record, so
  // an empty record right after the call proves the early return.
  EXPECT_RESULT(Q_OK, RunProgram(program.c_str(), L"--sleep=2000", 1, 0));
  EXPECT_EQ("", StartRecord(program));  // still sleeping
  // Polls up to 200 times at 50 ms, 10 seconds in all, and stops at the first record that has
  // text.
  for (int i = 0; i < 200 && StartRecord(program).empty(); ++i) Sleep(50);
  EXPECT_EQ("args=--sleep=2000\nshow=0\n", StartRecord(program));

  DeleteFileW((program + L".args").c_str());
  const DWORD start = GetTickCount();
  // The program needs 3000 ms and the wait is 500. Running out of wait time still gives Q_OK and
  // leaves the program running.
  EXPECT_RESULT(Q_OK, RunProgram(program.c_str(), L"--sleep=3000", 1, 500));
  const DWORD waited = GetTickCount() - start;
  // 450 instead of 500 allows for the coarse steps of GetTickCount. The upper bound stays below
  // the 3000 ms sleep, so a wait for the program's end would show.
  EXPECT_GE(waited, 450u);
  EXPECT_LT(waited, 2500u);
  EXPECT_EQ("", StartRecord(program));
  // Lets the helper finish before the scratch folder goes out of scope, as a running program keeps
  // its file in use.
  for (int i = 0; i < 200 && StartRecord(program).empty(); ++i) Sleep(50);
}

TEST(RunProgram, ReportsTheShellErrorForAMissingProgram) {
  ScratchDir dir;
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND, RunProgram((dir / L"missing.exe").c_str(), L"", 1, INFINITE));
  EXPECT_RESULT(ERROR_PATH_NOT_FOUND, RunProgram((dir / L"no folder\\missing.exe").c_str(), nullptr, 1, 0));
}

// ---- KillProcessByName ----

TEST(KillProcessByName, ABareNameEndsTheProgramInEveryFolderAFullPathOnlyThatOne) {
  ScratchDir dir;
  const std::wstring a = UniquePath(dir, L"A", L"kt");
  const std::wstring b = UniquePath(dir, L"B", L"kt"), c = UniquePath(dir, L"C", L"kt");
  LongRunningProgram inA(a), inB(b), inC(c);
  ASSERT_TRUE(inA.Ready() && inB.Ready() && inC.Ready());

  // The full path, in other letter case: only the program in A.
  EXPECT_RESULT(Q_OK, KillProcessByName(Upper(a).c_str()));
  EXPECT_TRUE(inA.Process().WaitEnded(3000));
  EXPECT_EQ(0u, inA.Process().ExitCode());  // terminated, not ended by itself (42)
  EXPECT_TRUE(inB.Process().Running());
  EXPECT_TRUE(inC.Process().Running());

  // The bare name: every remaining copy.
  EXPECT_RESULT(Q_OK, KillProcessByName(Upper(FileNameOf(a)).c_str()));
  EXPECT_TRUE(inB.Process().WaitEnded(3000));
  EXPECT_TRUE(inC.Process().WaitEnded(3000));
  EXPECT_EQ("", StartRecord(b));
}

TEST(KillProcessByName, ALibraryPathOrAnUnknownNameEndsNothing) {
  ScratchDir dir;
  const std::wstring library = dir / L"loaded.dll";
  ASSERT_TRUE(CopyHelper(L"RegServerDll.dll", library));
  HMODULE module = LoadLibraryW(library.c_str());
  ASSERT_NE(nullptr, module);
  const std::wstring program = UniquePath(dir, L"P", L"kn");
  LongRunningProgram running(program);
  ASSERT_TRUE(running.Ready());
  // This test process has the library loaded; a match on any module but the first would end it.
  EXPECT_RESULT(Q_OK, KillProcessByName(library.c_str()));
  EXPECT_RESULT(Q_OK, KillProcessByName(L"loaded.dll"));
  // Right file name, wrong folder: once a path is given, the name alone must not be enough.
  EXPECT_RESULT(Q_OK, KillProcessByName((dir / (L"other\\" + FileNameOf(program))).c_str()));
  EXPECT_RESULT(Q_OK, KillProcessByName(L"no such program.exe"));
  // Finding nothing to end also gives Q_OK, so the results above prove nothing by themselves and
  // the program has to be looked at.
  EXPECT_TRUE(running.Process().Running());
  FreeLibrary(module);
}

// A process id is reused once its process has ended. The opener hands out the matching process
// at the first open of its id and, as a reused id would, an unrelated process at every later
// one: the kill must end the process whose image it matched, through that one handle.
struct ReusedId {
  DWORD matched = 0;
  DWORD unrelated = 0;
  int opensOfMatched = 0;
};
ReusedId* g_reused = nullptr;

HANDLE WINAPI OpenWithReusedId(DWORD access, BOOL inherit, DWORD id) {
  if (g_reused && id == g_reused->matched && g_reused->opensOfMatched++ > 0)
    return ::OpenProcess(access, inherit, g_reused->unrelated);
  return ::OpenProcess(access, inherit, id);
}

TEST(KillProcessByName, EndsTheProcessThroughTheHandleThatReadItsImage) {
  ScratchDir dir;
  const std::wstring matched = UniquePath(dir, L"M", L"kr");
  const std::wstring unrelated = UniquePath(dir, L"U", L"other");
  LongRunningProgram target(matched), bystander(unrelated);
  ASSERT_TRUE(target.Ready() && bystander.Ready());
  ReusedId reused;
  reused.matched = target.Process().Id();
  reused.unrelated = bystander.Process().Id();
  g_reused = &reused;
  {
    qtest::ScopedOverride seam(SetProcessOpenerForTest, &OpenWithReusedId);
    EXPECT_RESULT(Q_OK, KillProcessByName(FileNameOf(matched).c_str()));
    EXPECT_TRUE(target.Process().WaitEnded(3000));
    EXPECT_FALSE(bystander.Process().WaitEnded(500)) << "a second open of the id ended another process";
    EXPECT_EQ(1, reused.opensOfMatched);

    // By id: one open as well.
    LongRunningProgram byId(UniquePath(dir, L"I", L"kid"));
    ASSERT_TRUE(byId.Ready());
    reused.matched = byId.Process().Id();
    reused.opensOfMatched = 0;
    EXPECT_RESULT(Q_OK, EndProcessById(byId.Process().Id()));
    EXPECT_TRUE(byId.Process().WaitEnded(3000));
    EXPECT_TRUE(bystander.Process().Running());
    EXPECT_EQ(1, reused.opensOfMatched);
  }
  g_reused = nullptr;
}

TEST(KillProcessByName, RefusesAnEmptyName) {
  EXPECT_RESULT(Q_E_INVALIDARG, KillProcessByName(nullptr));
  EXPECT_RESULT(Q_E_INVALIDARG, KillProcessByName(L""));
}

TEST(KillProcessByName, ClosesPolitelyFirstAndTerminatesWhatIgnoresTheRequest) {
  struct Row {
    const wchar_t* stem;
    const wchar_t* arguments;
    bool byFullPath;
    DWORD exitCode;
  };
  const Row rows[] = {
      {L"polite", L"", true, kClosedOnRequest},  // ends by itself within the pause: its own exit code
      {L"stubborn", L" ignore", false, 0},       // terminated with 0 after the pause
  };
  ScratchDir dir;
  for (const Row& r : rows) {
    const std::wstring program = UniquePath(dir, L"gui", r.stem);
    ASSERT_TRUE(CopyHelper(L"CloseOnRequest.exe", program));
    // The path is quoted because it may contain spaces; r.arguments brings its own leading space.
    RunningProcess gui(L"\"" + program + L"\"" + r.arguments);
    // The window has to exist before the kill, or there would be nothing to receive WM_CLOSE and
    // the polite row would depend on timing.
    ASSERT_NE(nullptr, WaitForClassWindow(gui.Id(), L"QuillonCloseOnRequest"));
    const DWORD start = GetTickCount();
    // The temporary from FileNameOf lives until the full expression ends, so its c_str() stays
    // valid during the call.
    EXPECT_RESULT(Q_OK, KillProcessByName(r.byFullPath ? program.c_str() : FileNameOf(program).c_str()));
    EXPECT_GE(GetTickCount() - start, 450u);  // the request is given its time in either case
    EXPECT_TRUE(gui.WaitEnded(2000));
    EXPECT_EQ(r.exitCode, gui.ExitCode()) << Utf8(r.stem);
  }
}

// ---- KillProcessById ----

TEST(KillProcessById, AnUnknownIdIsNotEnded) {
  const DWORD start = GetTickCount();
  EXPECT_FALSE(KillProcessById(0x7FFFFFF0));
  EXPECT_FALSE(KillProcessById(0));
  // With nothing to close, no pause may be spent: both calls together have to take less than the
  // 450 ms expected of one polite attempt.
  EXPECT_LT(GetTickCount() - start, 450u);
}

TEST(KillProcessById, ClosesPolitelyFirstAndTerminatesOnlyWhenThatFails) {
  struct Row {
    const wchar_t* arguments;
    DWORD exitCode;
  };
  const Row rows[] = {
      {L"", kClosedOnRequest},  // closes on WM_CLOSE: its own exit code, not terminated
      {L" ignore", 0},          // ignores it: terminated with 0
  };
  for (const Row& r : rows) {
    RunningProcess gui(L"\"" + HelperPath(L"CloseOnRequest.exe") + L"\"" + r.arguments);
    ASSERT_NE(nullptr, WaitForClassWindow(gui.Id(), L"QuillonCloseOnRequest"));
    EXPECT_TRUE(KillProcessById(gui.Id())) << Utf8(r.arguments);
    // A wait of 0 looks at the present state, so the process must already have ended when
    // KillProcessById returns.
    EXPECT_TRUE(gui.WaitEnded(0));
    EXPECT_EQ(r.exitCode, gui.ExitCode()) << Utf8(r.arguments);
  }
}

TEST(KillProcessById, AProgramWithoutWindowIsTerminated) {
  ScratchDir dir;
  LongRunningProgram running(dir / L"console.exe");
  ASSERT_TRUE(running.Ready());
  EXPECT_TRUE(KillProcessById(running.Process().Id()));
  EXPECT_TRUE(running.Process().WaitEnded(0));
  EXPECT_EQ(0u, running.Process().ExitCode());
}

// ---- FindProcessWindow ----

TEST(FindProcessWindow, FindsAHiddenTopLevelWindowOfTheProcessOnly) {
  RunningProcess gui(L"\"" + HelperPath(L"CloseOnRequest.exe") + L"\" ignore");
  ASSERT_NE(nullptr, WaitForClassWindow(gui.Id(), L"QuillonCloseOnRequest"));
  const HWND window = FindProcessWindow(gui.Id());
  ASSERT_NE(nullptr, window);
  DWORD owner = 0;
  // The return value is the thread id, 0 on failure; the process id to compare comes through the
  // second argument.
  EXPECT_NE(0u, GetWindowThreadProcessId(window, &owner));
  EXPECT_EQ(gui.Id(), owner);
  // A walk that skipped invisible windows would have returned null for this helper.
  EXPECT_FALSE(IsWindowVisible(window));

  ScratchDir dir;
  LongRunningProgram console(dir / L"windowless.exe");
  ASSERT_TRUE(console.Ready());
  // A live process without windows and an unknown id both give null, so null does not tell whether
  // the process exists.
  EXPECT_EQ(nullptr, FindProcessWindow(console.Process().Id()));
  EXPECT_EQ(nullptr, FindProcessWindow(0x7FFFFFF0));
}

// ---- EnablePrivilege ----

TEST(EnablePrivilege, EnablesAHeldPrivilegeAndRefusesUnknownOrUnheldOnes) {
  // Holds only if the test's token has SeDebugPrivilege, so the test needs administrator rights.
  EXPECT_TRUE(EnablePrivilege(L"SeDebugPrivilege", true));
  // Switched off first, so that the next call has a real change to make. True reports a successful
  // adjustment, not that the privilege is now on.
  EXPECT_TRUE(EnablePrivilege(L"SeShutdownPrivilege", false));
  EXPECT_TRUE(EnablePrivilege(L"SeShutdownPrivilege", true));
  EXPECT_FALSE(EnablePrivilege(L"SeNoSuchPrivilege", true));
  EXPECT_FALSE(EnablePrivilege(L"", true));
  // Known, but not in an administrator's token: AdjustTokenPrivileges reports ERROR_NOT_ALL_ASSIGNED.
  EXPECT_FALSE(EnablePrivilege(L"SeCreateTokenPrivilege", true));
}

// ---- StartInheriting ----

TEST(StartInheriting, HiddenWithExactlyTheOneHandleAsItsStandardOutput) {
  ScratchDir dir;
  const std::wstring program = dir / L"started.exe";
  ASSERT_TRUE(CopyHelper(L"StartState.exe", program));
  // The handle given, and another inheritable handle of this process the child must not get.
  CHandle given, givenWrite, other, otherWrite;
  ASSERT_TRUE(CreatePipe(given.Put(), givenWrite.Put(), nullptr, 0));
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  ASSERT_TRUE(CreatePipe(other.Put(), otherWrite.Put(), &inheritable, 0));
  CHandle process;
  DWORD id = 0;
  const std::wstring command = L"\"" + program + L"\" --sleep=3000 --exit=7";
  ASSERT_RESULT(Q_OK, StartInheriting(program.c_str(), command.c_str(), dir.Path().c_str(), StartWindow::kHidden,
                                      givenWrite.Get(), InheritedAs::kStandardOutput, &process, &id));
  ASSERT_TRUE(process);
  EXPECT_NE(0u, id);
  // Inheritable only for the start.
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(givenWrite.Get(), &flags));
  EXPECT_EQ(0u, flags & HANDLE_FLAG_INHERIT);
  // While the child runs, the other pipe has no writer but this process: closing it breaks it;
  // the given one the child still holds.
  otherWrite.Reset();
  givenWrite.Reset();
  DWORD available = 0;
  EXPECT_FALSE(PeekNamedPipe(other.Get(), nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ((DWORD)ERROR_BROKEN_PIPE, GetLastError());
  EXPECT_TRUE(PeekNamedPipe(given.Get(), nullptr, 0, nullptr, &available, nullptr)) << "the child holds it";
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.Get(), 30000));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.Get(), &code));
  EXPECT_EQ(7u, code);
  EXPECT_EQ("args=--sleep=3000 --exit=7\nshow=0\n", StartRecord(program));
  // The child's handles close with it (a moment after its end under Wine).
  bool broken = false;
  for (int i = 0; i < 100 && !broken; ++i, Sleep(20))
    broken = !PeekNamedPipe(given.Get(), nullptr, 0, nullptr, &available, nullptr);
  EXPECT_TRUE(broken) << "closed with the child";
}

TEST(StartInheriting, RefusesAMissingCommandOrHandleAndReportsAFailedStart) {
  CHandle read, write;
  ASSERT_TRUE(CreatePipe(read.Put(), write.Put(), nullptr, 0));
  CHandle process;
  EXPECT_RESULT(Q_E_INVALIDARG, StartInheriting(nullptr, L"", nullptr, StartWindow::kHidden, write.Get(),
                                                InheritedAs::kStandardInput, &process));
  EXPECT_RESULT(Q_E_INVALIDARG, StartInheriting(nullptr, L"x.exe", nullptr, StartWindow::kHidden, nullptr,
                                                InheritedAs::kStandardInput, &process));
  EXPECT_NE(Q_OK, StartInheriting(L"C:\\no such folder\\none.exe", L"none.exe", nullptr, StartWindow::kDefault,
                                  write.Get(), InheritedAs::kStandardInput, &process));
  EXPECT_FALSE(process);
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(write.Get(), &flags));
  EXPECT_EQ(0u, flags & HANDLE_FLAG_INHERIT);
}
