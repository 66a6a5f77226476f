// quillon-test: prefixes=64,32 locks=pending
// What is left to the next restart, against Wine's real list of pending operations: deletions and
// moves queued, counted and told to the observer, files in use moved aside under "_@" names and
// found again, and where those names go.
#include "sys/RestartQueue.h"

#include <windows.h>

#include <string>
#include <vector>

#include "sys/FileOps.h"
#include "tests/support/PendingRenames.h"
#include "tests/support/TestSupport.h"
#include "tests/sys/SysFixtures.h"
#include "text/Result.h"

using namespace qtest;

namespace {

// What the observer was told, one call per entry.
struct Observed {
  std::wstring subject, from, to;
};

void Observe(void* context, const wchar_t* subject, const wchar_t* from, const wchar_t* to) {
  static_cast<std::vector<Observed>*>(context)->push_back({subject, from, to ? to : L""});
}

// Sets the process's observer for one test and removes it again.
class ScopedObserver {
 public:
  ScopedObserver() { SetRestartOperationObserver(Observe, &calls); }
  ~ScopedObserver() { SetRestartOperationObserver(nullptr, nullptr); }
  std::vector<Observed> calls;
};

}  // namespace

TEST(RestartQueue, CountsAndTellsTheObserverOfCountedOperationsOnly) {
  ScratchDir dir;
  PendingRenamesCleanup cleanup(dir.Path());
  const std::wstring doomed = dir / L"doomed.dll";
  const std::wstring waiting = dir / L"x.dll_Discard_1";
  const std::wstring target = dir / L"x.dll";
  const std::wstring own = dir / L"own.exe";
  for (const std::wstring& f : {doomed, waiting, target, own}) ASSERT_TRUE(WriteFileBytes(f, "x"));
  ScopedObserver observer;
  const uint32_t before = DelayedFileOperations();

  EXPECT_RESULT(Q_OK, QueueDeleteAtRestart(doomed.c_str()));
  EXPECT_RESULT(Q_OK, QueueDeleteAtRestart(target.c_str()));
  EXPECT_RESULT(Q_OK, QueueMoveAtRestart(waiting.c_str(), target.c_str(), target.c_str()));
  EXPECT_RESULT(Q_OK, QueueDeleteAtRestart(own.c_str(), nullptr, RestartCount::kUncounted));

  EXPECT_EQ(before + 3, DelayedFileOperations());
  ASSERT_EQ(3u, observer.calls.size());
  EXPECT_EQ(doomed, observer.calls[0].subject);
  EXPECT_EQ(doomed, observer.calls[0].from);
  EXPECT_EQ(L"", observer.calls[0].to);
  EXPECT_EQ(target, observer.calls[2].subject) << "the file being replaced, not the one waiting";
  EXPECT_EQ(waiting, observer.calls[2].from);
  EXPECT_EQ(target, observer.calls[2].to);
  // Every one of them, counted or not, is in the system's list, in the order queued.
  const std::vector<PendingRename> ops = ReadPendingRenames();
  const int deletion = FindPendingRename(ops, target, L"");
  ASSERT_GE(deletion, 0);
  EXPECT_GE(FindPendingRename(ops, waiting, target, deletion + 1), 0);
  EXPECT_GE(FindPendingRename(ops, doomed, L""), 0);
  EXPECT_GE(FindPendingRename(ops, own, L""), 0);
}

TEST(ChooseTemporaryPlace, UsesTheWindowsTempFolderOnTheWindowsDriveElseTheDriveRoot) {
  struct Row {
    const wchar_t* path;
    const wchar_t* expected;
  };
  const Row rows[] = {
      {L"C:\\Program Files\\x.dll", L"C:\\Windows\\TEMP\\"},
      {L"D:\\Tools\\x.dll", L"D:\\"},
      {L"c:\\lower\\x.dll", L"c:\\"},          // exact comparison of the first character
      {L"\\\\server\\share\\x.dll", L"E:\\"},  // no drive: the program's own drive
      {L"relative\\x.dll", L"E:\\"},
  };
  for (const Row& r : rows) {
    wchar_t place[Q_PATH];
    ChooseTemporaryPlace(r.path, L"C:\\Windows", L"E:\\Setup\\setup.exe", place);
    EXPECT_EQ(std::wstring(r.expected), place) << Utf8(r.path);
  }
}

// A running program moved aside by RemoveFile can be found again under its new name, by any
// form of its old path; only that unique name waits for the restart, never the old path, which a
// later installation may use again. MoveAsideUntilRestart does the same without counting it among
// the run's operations left to the restart.
TEST(MovedAsideTo, NamesWhereARunningProgramWasMovedAndOnlyThatNameWaitsForTheRestart) {
  ScratchDir dir;
  PendingRenamesCleanup cleanup(dir.Path());
  const std::wstring program = dir / L"Long Program Name.exe";
  LongRunningProgram running(program);
  ASSERT_TRUE(running.Ready());
  wchar_t shortForm[Q_PATH] = {};
  ASSERT_NE(0u, GetShortPathNameW(program.c_str(), shortForm, Q_PATH));
  wchar_t now[Q_PATH] = {L'x'};
  EXPECT_FALSE(MovedAsideTo(program.c_str(), now));
  EXPECT_EQ(0, now[0]);

  EXPECT_RESULT(Q_OK, RemoveFile(program.c_str()));
  ASSERT_TRUE(MovedAsideTo(program.c_str(), now));
  const std::wstring movedTo = now;
  EXPECT_NE(std::wstring::npos, movedTo.find(L"\\_@"));
  std::string programBytes, movedBytes;
  EXPECT_TRUE(ReadFileBytes(HelperPath(L"StartState.exe"), &programBytes));
  EXPECT_TRUE(ReadFileBytes(movedTo, &movedBytes));
  EXPECT_EQ(programBytes, movedBytes);
  ASSERT_TRUE(MovedAsideTo(shortForm, now));
  EXPECT_EQ(movedTo, std::wstring(now));
  std::wstring upper = program;
  for (wchar_t& c : upper) c = (wchar_t)towupper(c);
  ASSERT_TRUE(MovedAsideTo(upper.c_str(), now));
  EXPECT_EQ(movedTo, std::wstring(now));
  EXPECT_FALSE(MovedAsideTo((dir / L"other.exe").c_str(), now));
  EXPECT_GE(FindPendingRename(ReadPendingRenames(), movedTo, L""), 0);
  EXPECT_LT(FindPendingRenameFrom(ReadPendingRenames(), program), 0);

  // The same file in use at the same path again (a new installation), moved aside uncounted.
  LongRunningProgram again(program);
  ASSERT_TRUE(again.Ready());
  const uint32_t before = DelayedFileOperations();
  wchar_t second[Q_PATH] = {};
  EXPECT_RESULT(Q_OK, MoveAsideUntilRestart(program.c_str(), second));
  EXPECT_EQ(before, DelayedFileOperations());
  EXPECT_FALSE(FileExists(program));
  EXPECT_NE(movedTo, std::wstring(second));
  EXPECT_TRUE(FileExists(second));
  EXPECT_GE(FindPendingRename(ReadPendingRenames(), second, L""), 0);
  ASSERT_TRUE(MovedAsideTo(program.c_str(), now));
  EXPECT_EQ(std::wstring(second), std::wstring(now)) << "the newest move wins";
  EXPECT_RESULT(Q_E_INVALIDARG, MoveAsideUntilRestart(L"C:", now));

  for (LongRunningProgram* p : {&running, &again}) {
    TerminateProcess(p->Process().Handle(), 0);
    p->Process().WaitEnded(5000);
  }
  DeleteFileW(movedTo.c_str());
  DeleteFileW(second);
}

namespace {

struct Cancel {
  std::wstring from, to, replacement;
};
void ObserveCancel(void* context, const wchar_t* from, const wchar_t* to, const wchar_t* replacement) {
  static_cast<std::vector<Cancel>*>(context)->push_back({from, to ? to : L"", replacement ? replacement : L""});
}

}  // namespace

TEST(RestartQueue, WritingAPathCancelsWhatWasLeftToTheRestartForItAndNothingElse) {
  ScratchDir dir;
  PendingRenamesCleanup cleanup(dir.Path());
  const std::wstring held = dir / L"held.dll";    // deleted at the restart
  const std::wstring moved = dir / L"moved.dll";  // moved away at the restart
  const std::wstring aside = dir / L"_@1.tmp";
  const std::wstring target = dir / L"tool.dll";  // replaced at the restart by a waiting copy
  const std::wstring waiting = dir / L"tool.dll_Discard_1";
  const std::wstring other = dir / L"other.dll";
  const std::wstring folder = dir / L"Sub";
  for (const std::wstring& f : {held, moved, target, waiting, other}) ASSERT_TRUE(WriteFileBytes(f, "x"));
  ASSERT_RESULT(Q_OK, QueueDeleteAtRestart(held.c_str()));
  ASSERT_RESULT(Q_OK, QueueMoveAtRestart(moved.c_str(), aside.c_str()));
  ASSERT_RESULT(Q_OK, QueueDeleteAtRestart(aside.c_str()));
  ASSERT_RESULT(Q_OK, QueueDeleteAtRestart(target.c_str()));
  ASSERT_RESULT(Q_OK, QueueMoveAtRestart(waiting.c_str(), target.c_str(), target.c_str()));
  ASSERT_RESULT(Q_OK, QueueDeleteAtRestart(other.c_str()));
  ASSERT_RESULT(Q_OK, QueueDeleteAtRestart(folder.c_str()));
  std::vector<Cancel> told;
  SetRestartCancelObserver(ObserveCancel, &told);

  // Other spellings of the same names: letter case, a closing separator on a folder.
  std::wstring upper = held;
  for (wchar_t& c : upper) c = (wchar_t)towupper(c);
  EXPECT_RESULT(Q_OK, CancelRestartOperationsFor(upper.c_str()));
  EXPECT_RESULT(Q_OK, CancelRestartOperationsFor(moved.c_str()));
  EXPECT_RESULT(Q_OK, CancelRestartOperationsFor(target.c_str()));
  EXPECT_RESULT(Q_OK, CancelRestartOperationsFor((folder + L"\\").c_str()));
  EXPECT_RESULT(Q_OK, CancelRestartOperationsFor((dir / L"never-queued.dll").c_str()));
  SetRestartCancelObserver(nullptr, nullptr);

  const std::vector<PendingRename> ops = ReadPendingRenames();
  EXPECT_EQ(-1, FindPendingRenameFrom(ops, held));
  EXPECT_EQ(-1, FindPendingRenameFrom(ops, moved));
  EXPECT_EQ(-1, FindPendingRenameFrom(ops, target));
  EXPECT_EQ(-1, FindPendingRenameFrom(ops, folder));
  EXPECT_EQ(-1, FindPendingRename(ops, waiting, target));
  EXPECT_NE(-1, FindPendingRename(ops, waiting, L"")) << "the waiting copy goes at the restart instead";
  EXPECT_NE(-1, FindPendingRename(ops, aside, L""));
  EXPECT_NE(-1, FindPendingRename(ops, other, L"")) << "another path's operation stays";
  ASSERT_EQ(5u, told.size());
  EXPECT_EQ(L"", told[2].to);                                     // the deletion of the target
  EXPECT_EQ(LowerText(waiting), PendingPlainPath(told[3].from));  // the move onto the target
  EXPECT_EQ(LowerText(target), PendingPlainPath(told[3].to));
  EXPECT_EQ(LowerText(waiting), PendingPlainPath(told[3].replacement));
}
