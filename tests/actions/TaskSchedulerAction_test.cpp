// SetAppTaskScheduler: attribute rules by Type, the description, the exact call protocol with
// fake scheduler objects (through the creation seam), and the real task scheduler's tasks.
#include <windows.h>
#include <objbase.h>
#include <mstask.h>

#include <gtest/gtest.h>

#include <memory>
#include <algorithm>
#include <string>
#include <vector>

#include "actions/SetAppTaskSchedulerAction.h"
#include "tests/support/FakeCom.h"
#include "tests/support/ScopedOverride.h"
#include "tests/support/ScriptFixture.h"
#include "text/Result.h"
#include "text/TextUtil.h"

using qtest::ScriptFixture;

namespace {

// The template covers only name and type; the program part in brackets is added by the action, not
// by this text.
const char kDescriptions[] =
    "<ActionDescString><SetAppTaskScheduler><en_us>Task $[name]: $[type]</en_us></SetAppTaskScheduler>"
    "</ActionDescString>";

// Builds a one-action script around attrs, which is pasted in as it stands, so the caller supplies
// the quotes and any XML escapes.
struct Script {
  explicit Script(const std::string& attrs)
      : f("<Action><SetAppTaskScheduler " + attrs + "/></Action>" + kDescriptions), action(f.Action()) {}
  // Must stay before action: members are initialised in this order, and action takes its element
  // from f. Destruction in reverse also ends the action while the script still exists.
  ScriptFixture f;
  CSetAppTaskSchedulerAction action;
};

// ---- fakes ---------------------------------------------------------------------------------

struct Log {
  // The calls in the order they arrive; the tests compare this list to pin down the protocol, not
  // just the outcome.
  std::vector<std::string> calls;
  HRESULT deleteResult = S_OK;
  HRESULT workItemQi = E_NOINTERFACE;  // as the system's task object answers
  HRESULT saveCompleted = S_OK;
  std::string failingSetter;  // the one setting of the task that fails, with E_ACCESSDENIED
  HRESULT activate = S_OK;
  // Handed out through GetStatus's out parameter, apart from that method's own return value.
  HRESULT status = 0x41303;
  TASK_TRIGGER trigger = {};
  DWORD flagsSet = 0;
  std::wstring app, params, account, comment;
  // Counts the fake objects that still exist; a reference the action forgets leaves it above 0 at
  // the end of a test.
  int live = 0;
};
// The creation function has a fixed signature with no room for context, so the fakes reach the
// current test's log through this pointer. It is null outside a TaskFakes test, and the fakes do
// not check for that.
Log* g_log = nullptr;

void Call(const std::string& s) { g_log->calls.push_back(s); }
// Compares by content. An empty failingSetter equals no setter's name, so by default they succeed.
HRESULT Answer(const char* setter) { return g_log->failingSetter == setter ? E_ACCESSDENIED : S_OK; }

template <class I>
class Unknown : public qtest::FakeComObject<I> {
 public:
  // Hands the address of the live counter to the base, so g_log has to be set before a fake is
  // created.
  Unknown() : qtest::FakeComObject<I>(&g_log->live) {}
};

class FakeTrigger : public Unknown<ITaskTrigger> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** o) override {
    *o = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE SetTrigger(const PTASK_TRIGGER t) override {
    Call("SetTrigger");
    g_log->trigger = *t;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTrigger(PTASK_TRIGGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTriggerString(LPWSTR*) override { return E_NOTIMPL; }
};

class FakeTask : public Unknown<ITask>, public IPersistFile {
 public:
  // IUnknown (shared by both bases)
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** o) override {
    *o = nullptr;
    if (IsEqualIID(iid, IID_IPersistFile)) {
      Call("QI(IPersistFile)");
      *o = static_cast<IPersistFile*>(this);
      AddRef();
      return S_OK;
    }
    if (IsEqualIID(iid, IID_IScheduledWorkItem)) {
      Call("QI(IScheduledWorkItem)");
      if (FAILED(g_log->workItemQi)) return g_log->workItemQi;
      *o = static_cast<IScheduledWorkItem*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Unknown<ITask>::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return Unknown<ITask>::Release(); }
  // IScheduledWorkItem
  HRESULT STDMETHODCALLTYPE CreateTrigger(WORD* i, ITaskTrigger** t) override {
    Call("CreateTrigger");
    *i = 0;
    *t = new FakeTrigger();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeleteTrigger(WORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTriggerCount(WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrigger(WORD, ITaskTrigger**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTriggerString(WORD, LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRunTimes(const LPSYSTEMTIME, const LPSYSTEMTIME, WORD*, LPSYSTEMTIME*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetNextRunTime(SYSTEMTIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetIdleWait(WORD, WORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIdleWait(WORD*, WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Run() override {
    Call("Run");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Terminate() override {
    Call("Terminate");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EditWorkItem(HWND, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMostRecentRunTime(SYSTEMTIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStatus(HRESULT* s) override {
    Call("GetStatus");
    *s = g_log->status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetExitCode(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetComment(LPCWSTR c) override {
    Call("SetComment");
    g_log->comment = c;
    return Answer("SetComment");
  }
  HRESULT STDMETHODCALLTYPE GetComment(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCreator(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCreator(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetWorkItemData(WORD, BYTE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetWorkItemData(WORD*, BYTE**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetErrorRetryCount(WORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetErrorRetryCount(WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetErrorRetryInterval(WORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetErrorRetryInterval(WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFlags(DWORD f) override {
    Call("SetFlags");
    g_log->flagsSet = f;
    return Answer("SetFlags");
  }
  HRESULT STDMETHODCALLTYPE GetFlags(DWORD* f) override {
    Call("GetFlags");
    *f = 0x200;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAccountInformation(LPCWSTR a, LPCWSTR p) override {
    Call(p ? "SetAccountInformation(with password)" : "SetAccountInformation");
    g_log->account = a;
    return Answer("SetAccountInformation");
  }
  HRESULT STDMETHODCALLTYPE GetAccountInformation(LPWSTR*) override { return E_NOTIMPL; }
  // ITask
  HRESULT STDMETHODCALLTYPE SetApplicationName(LPCWSTR a) override {
    Call("SetApplicationName");
    g_log->app = a;
    return Answer("SetApplicationName");
  }
  HRESULT STDMETHODCALLTYPE GetApplicationName(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetParameters(LPCWSTR p) override {
    Call("SetParameters");
    g_log->params = p;
    return Answer("SetParameters");
  }
  HRESULT STDMETHODCALLTYPE GetParameters(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPriority(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPriority(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTaskFlags(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTaskFlags(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMaxRunTime(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMaxRunTime(DWORD*) override { return E_NOTIMPL; }
  // IPersistFile
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR name, BOOL remember) override {
    Call(!name && remember ? "Save(null,TRUE)" : "Save(other)");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override {
    Call("SaveCompleted");
    return g_log->saveCompleted;
  }
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR*) override { return E_NOTIMPL; }
};

class FakeScheduler : public Unknown<ITaskScheduler> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** o) override {
    *o = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE SetTargetComputer(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTargetComputer(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Enum(IEnumWorkItems**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Activate(LPCWSTR name, REFIID iid, IUnknown** out) override {
    Call("Activate(" + qtest::Utf8(name) + ")");
    *out = nullptr;
    if (FAILED(g_log->activate)) return g_log->activate;
    *out = static_cast<ITask*>(new FakeTask());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Delete(LPCWSTR name) override {
    Call("Delete(" + qtest::Utf8(name) + ")");
    return g_log->deleteResult;
  }
  HRESULT STDMETHODCALLTYPE NewWorkItem(LPCWSTR name, REFCLSID, REFIID, IUnknown** out) override {
    Call("NewWorkItem(" + qtest::Utf8(name) + ")");
    *out = static_cast<ITask*>(new FakeTask());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWorkItem(LPCWSTR, IScheduledWorkItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsOfType(LPCWSTR, REFIID) override { return E_NOTIMPL; }
};

// Has the shape of the creation seam and is installed by the fixture, so the action gets this
// scheduler without asking COM for one.
HRESULT CreateFakeScheduler(REFCLSID, REFIID, void** out) {
  Call("CreateScheduler");
  *out = static_cast<ITaskScheduler*>(new FakeScheduler());
  return S_OK;
}

class TaskFakes : public ::testing::Test {
 protected:
  void SetUp() override { g_log = &log; }
  void TearDown() override {
    EXPECT_EQ(0, log.live) << "every COM object is released";
    g_log = nullptr;
  }
  Log log;
  qtest::ScopedOverride<TaskSchedulerCreator> creator{SetTaskSchedulerCreatorForTest, CreateFakeScheduler};
};

}  // namespace

TEST(TaskSchedulerAttributes, RulesDependOnTheExactType) {
  struct Case {
    const char* attrs;
    uint32_t expected;
  };
  // Create needs AppPath and Interval besides Name and Type, while "create" in lower case is not
  // that type and passes without them. Param, AppPath and Interval may be absent for other types
  // but not empty. Interval="0" passes here; what it means is decided on execution.
  const Case cases[] = {
      {"Type=\"Delete\" Name=\"T\"", 0},
      {"Name=\"T\"", Q_E_NOATTR},
      {"Type=\"Delete\"", Q_E_NOATTR},
      {"Name=\"\" Type=\"Delete\"", Q_E_INVALIDARG},
      {"Name=\"T\" Type=\"Create\" Interval=\"5\"", Q_E_NOATTR},
      {"Name=\"T\" Type=\"Create\" AppPath=\"a.exe\"", Q_E_NOATTR},
      {"Name=\"T\" Type=\"Create\" AppPath=\"a.exe\" Interval=\"0\"", 0},
      {"Name=\"T\" Type=\"create\"", 0},
      {"Name=\"T\" Type=\"Delete\" Param=\"\"", Q_E_INVALIDARG},
      {"Name=\"T\" Type=\"Delete\" AppPath=\"\"", Q_E_INVALIDARG},
      {"Name=\"T\" Type=\"Run\" Interval=\"\"", Q_E_INVALIDARG},
  };
  for (const Case& c : cases) {
    Script s(c.attrs);
    EXPECT_RESULT(c.expected, s.action.ReadAttributes(0)) << c.attrs;
    EXPECT_EQ(c.expected == 0 ? 1 : 0, s.action.AttributesLoaded()) << c.attrs;
  }
}

TEST(TaskSchedulerAttributes, DescriptionAppendsProgramAndParametersForCreate) {
  Script create("Name=\"Sync\" Type=\"Create\" AppPath=\"C:\\T\\tool.exe\" Param=\"/sync\" Interval=\"5\"");
  CCodePageString text;
  ASSERT_RESULT(0, create.action.Describe(create.f.Descriptions(), nullptr, text));
  // The program and its parameters follow in brackets, joined by a blank, directly after the type.
  EXPECT_STREQ(L"Task Sync: Create[C:\\T\\tool.exe /sync]", text.W());
  Script del("Name=\"Sync\" Type=\"Delete\"");
  CCodePageString t2;
  ASSERT_RESULT(0, del.action.Describe(del.f.Descriptions(), nullptr, t2));
  EXPECT_STREQ(L"Task Sync: Delete", t2.W());
}

TEST_F(TaskFakes, CreateDeletesFirstThenBuildsAndSavesTheTask) {
  log.deleteResult = (HRESULT)0x80070002;  // no such task yet: ignored
  Script s(
      "Name=\"Sync\" Type=\"Create\" AppPath=\"C:\\T\\tool.exe\" Param=\"/sync\" Description=\"keeps in step\" Interval=\"7\"");
  EXPECT_RESULT(0, s.action.Execute(nullptr));
  const std::vector<std::string> expected = {
      "CreateScheduler", "Delete(Sync)",       "NewWorkItem(Sync)", "QI(IScheduledWorkItem)", "GetFlags",
      "SetFlags",        "SetApplicationName", "SetParameters",     "SetAccountInformation",  "SetComment",
      "CreateTrigger",   "SetTrigger",         "QI(IPersistFile)",  "Save(null,TRUE)",        "SaveCompleted"};
  EXPECT_EQ(expected, log.calls);
  EXPECT_EQ(0x2200u, log.flagsSet);
  EXPECT_EQ(L"C:\\T\\tool.exe", log.app);
  EXPECT_EQ(L"/sync", log.params);
  EXPECT_EQ(L"keeps in step", log.comment);
  wchar_t user[Q_PATH];
  DWORD n = Q_PATH;
  GetUserNameW(user, &n);
  EXPECT_EQ(std::wstring(user), log.account);

  SYSTEMTIME today;
  GetSystemTime(&today);
  const TASK_TRIGGER& t = log.trigger;
  EXPECT_EQ(48, t.cbTriggerSize);
  EXPECT_EQ(today.wYear, t.wBeginYear);
  EXPECT_EQ(today.wMonth, t.wBeginMonth);
  EXPECT_EQ(today.wDay, t.wBeginDay);
  EXPECT_EQ(0, t.wEndYear + t.wEndMonth + t.wEndDay);
  EXPECT_EQ(0, t.wStartHour);
  EXPECT_EQ(1, t.wStartMinute);
  EXPECT_EQ(1440u, t.MinutesDuration);
  EXPECT_EQ(7u, t.MinutesInterval);
  EXPECT_EQ(0u, t.rgFlags);
  EXPECT_EQ(TASK_TIME_TRIGGER_DAILY, t.TriggerType);
  EXPECT_EQ(1, t.Type.Daily.DaysInterval);
  EXPECT_EQ(0, t.wRandomMinutesInterval);
}

TEST_F(TaskFakes, FailuresOfThePreliminaryDeleteAndOfSavingAreTheResult) {
  Script a("Name=\"Sync\" Type=\"Create\" AppPath=\"x.exe\" Interval=\"1\"");
  log.deleteResult = E_ACCESSDENIED;
  EXPECT_RESULT(E_ACCESSDENIED, a.action.Execute(nullptr));
  // Only the creation and the delete were logged: unlike a missing task, a refused delete stops
  // the action before a new task is made.
  EXPECT_EQ(2u, log.calls.size());
  log.calls.clear();
  log.deleteResult = S_OK;
  // Save itself succeeds here, and the failing completion still becomes the result.
  log.saveCompleted = E_NOTIMPL;
  EXPECT_RESULT(E_NOTIMPL, a.action.Execute(nullptr));
}

// The results of the five settings are not examined: one that fails leaves the others made, and
// the task is still given its trigger and saved.
TEST_F(TaskFakes, ASettingThatFailsIsIgnoredAndTheTaskIsStillSaved) {
  Script a("Name=\"Sync\" Type=\"Create\" AppPath=\"x.exe\" Param=\"/p\" Description=\"d\" Interval=\"1\"");
  const std::vector<std::string> expected = {
      "CreateScheduler", "Delete(Sync)",       "NewWorkItem(Sync)", "QI(IScheduledWorkItem)", "GetFlags",
      "SetFlags",        "SetApplicationName", "SetParameters",     "SetAccountInformation",  "SetComment",
      "CreateTrigger",   "SetTrigger",         "QI(IPersistFile)",  "Save(null,TRUE)",        "SaveCompleted"};
  for (const char* setter :
       {"SetFlags", "SetApplicationName", "SetParameters", "SetAccountInformation", "SetComment"}) {
    log.calls.clear();
    log.app.clear();
    log.params.clear();
    log.comment.clear();
    log.trigger = {};
    log.failingSetter = setter;
    EXPECT_RESULT(0, a.action.Execute(nullptr)) << setter;
    EXPECT_EQ(expected, log.calls) << setter;
    // Each setting was made with its value (the fake records it also where it then fails).
    EXPECT_EQ(L"x.exe", log.app) << setter;
    EXPECT_EQ(L"/p", log.params) << setter;
    EXPECT_EQ(L"d", log.comment) << setter;
    EXPECT_EQ(1u, log.trigger.MinutesInterval) << setter;
  }
  log.failingSetter.clear();
}

TEST_F(TaskFakes, CreateThatDoesNothingAndDeleteOfAMissingTask) {
  Script zero("Name=\"Sync\" Type=\"Create\" AppPath=\"x.exe\" Interval=\"0\"");
  EXPECT_RESULT(0, zero.action.Execute(nullptr));
  Script lower("Name=\"Sync\" Type=\"create\"");
  EXPECT_RESULT(0, lower.action.Execute(nullptr));
  // Both actions end before a scheduler is even created: the first because its interval is 0, the
  // second because "create" is no known type.
  EXPECT_TRUE(log.calls.empty());
  Script del("Name=\"Sync\" Type=\"Delete\"");
  log.deleteResult = (HRESULT)0x80070002;
  // The wanted state, no such task, already holds, so the missing task counts as success; the
  // access failure below does not.
  EXPECT_RESULT(0, del.action.Execute(nullptr));
  log.deleteResult = E_ACCESSDENIED;
  EXPECT_RESULT(E_ACCESSDENIED, del.action.Execute(nullptr));
}

TEST_F(TaskFakes, RunStartsAndEndStopsOnlyARunningTask) {
  Script run("Name=\"Sync\" Type=\"Run\"");
  EXPECT_RESULT(0, run.action.Execute(nullptr));
  // Run does not ask for the status first, unlike End below.
  EXPECT_EQ((std::vector<std::string>{"CreateScheduler", "Activate(Sync)", "Run"}), log.calls);
  log.calls.clear();
  Script end("Name=\"Sync\" Type=\"End\"");
  log.status = 0x41303;  // ready, not running
  EXPECT_RESULT(0, end.action.Execute(nullptr));
  EXPECT_EQ((std::vector<std::string>{"CreateScheduler", "Activate(Sync)", "GetStatus"}), log.calls);
  log.calls.clear();
  // With this status the task counts as running, and Terminate follows GetStatus as the last call.
  log.status = 0x41301;
  EXPECT_RESULT(0, end.action.Execute(nullptr));
  EXPECT_EQ("Terminate", log.calls.back());
  log.activate = (HRESULT)0x80070002;
  // Here a missing task is an error, because there is nothing to start; for Delete the same code
  // is a success.
  EXPECT_RESULT(0x80070002, run.action.Execute(nullptr));
}

TEST_F(TaskFakes, EachExecutionLeavesOneComLevelLess) {
  // Two levels on the thread before; after one execution a single CoUninitialize ends COM.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  // The nested call answers S_FALSE, which SUCCEEDED accepts.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  Script del("Name=\"Sync\" Type=\"Delete\"");
  // The thread's count goes from 2 to 1 here and to 0 with the CoUninitialize below. A caller that
  // needs COM after an execution must therefore hold a level more than its own.
  EXPECT_RESULT(0, del.action.Execute(nullptr));
  CoUninitialize();
  // COM is no longer initialised: a new CoInitialize reports S_OK (not S_FALSE).
  EXPECT_EQ(S_OK, CoInitialize(nullptr));
  // Balances the CoInitialize in the check above, so the thread is left without COM for the next
  // test.
  CoUninitialize();
}

// ---- the system's task scheduler -----------------------------------------------------------

namespace {

// The task scheduler of mstask.h keeps a task as a .job file in the Tasks folder of the Windows
// directory, so the file shows whether the task exists.
std::wstring TaskFile(const wchar_t* name) {
  wchar_t win[Q_PATH];
  GetWindowsDirectoryW(win, Q_PATH);
  return std::wstring(win) + L"\\Tasks\\" + name + L".job";
}

}  // namespace

// Works on the machine's real scheduler. A task left behind by an aborted run does no harm, since
// Create deletes the name first.
TEST(TaskSchedulerSystem, CreatedTaskHasItsFieldsAndDeleteRemovesIt) {
  const wchar_t* name = L"QuillonTestTask";
  Script create(
      "Name=\"QuillonTestTask\" Type=\"Create\" AppPath=\"C:\\Tools\\sync.exe\" Param=\"/quiet\" "
      "Description=\"Quillon test\" Interval=\"15\"");
  const uint32_t r = create.action.Execute(nullptr);
  // The save's completion may be unimplemented by the system: that answer is the result.
  EXPECT_TRUE(r == 0 || r == 0x80004001u) << std::hex << r;
  // Fatal, because reading back a task that was not stored would only produce follow-up failures.
  ASSERT_TRUE(qtest::FileExists(TaskFile(name)));

  // The test takes its own COM level for reading the task back and does not rely on what the
  // action left on the thread.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    ITaskScheduler* scheduler = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                     (void**)&scheduler));
    ITask* task = nullptr;
    ASSERT_EQ(S_OK, scheduler->Activate(name, IID_ITask, (IUnknown**)&task));
    LPWSTR s = nullptr;
    // The getter allocates the string and the caller frees it with CoTaskMemFree; s is reused, so
    // each text is freed before the next is fetched.
    ASSERT_EQ(S_OK, task->GetApplicationName(&s));
    EXPECT_STREQ(L"C:\\Tools\\sync.exe", s);
    CoTaskMemFree(s);
    ASSERT_EQ(S_OK, task->GetParameters(&s));
    EXPECT_STREQ(L"/quiet", s);
    CoTaskMemFree(s);
    ASSERT_EQ(S_OK, task->GetComment(&s));
    EXPECT_STREQ(L"Quillon test", s);
    CoTaskMemFree(s);
    DWORD flags = 0;
    ASSERT_EQ(S_OK, task->GetFlags(&flags));
    // Tests just the bit that the action adds, as the system may report other flags with it.
    EXPECT_TRUE(flags & 0x2000) << std::hex << flags;
    WORD count = 0;
    ASSERT_EQ(S_OK, task->GetTriggerCount(&count));
    // Fatal, since the trigger is fetched by index 0 below.
    ASSERT_EQ(1, count);
    ITaskTrigger* trigger = nullptr;
    ASSERT_EQ(S_OK, task->GetTrigger(0, &trigger));
    TASK_TRIGGER t = {};
    // The structure's size has to be filled in before the call, as GetTrigger expects it.
    t.cbTriggerSize = sizeof t;
    ASSERT_EQ(S_OK, trigger->GetTrigger(&t));
    SYSTEMTIME today;
    GetSystemTime(&today);
    EXPECT_EQ(TASK_TIME_TRIGGER_DAILY, t.TriggerType);
    EXPECT_EQ(1, t.Type.Daily.DaysInterval);
    EXPECT_EQ(today.wYear, t.wBeginYear);
    EXPECT_EQ(today.wMonth, t.wBeginMonth);
    EXPECT_EQ(today.wDay, t.wBeginDay);
    EXPECT_EQ(0, t.wStartHour);
    EXPECT_EQ(1, t.wStartMinute);
    EXPECT_EQ(1440u, t.MinutesDuration);
    EXPECT_EQ(15u, t.MinutesInterval);
    // The interfaces are released before CoUninitialize, because they must not be used once COM
    // has ended on the thread.
    trigger->Release();
    task->Release();
    scheduler->Release();
  }
  CoUninitialize();

  // Also cleans up, so that no scheduled task stays on the machine.
  Script del("Name=\"QuillonTestTask\" Type=\"Delete\"");
  EXPECT_RESULT(0, del.action.Execute(nullptr));
  EXPECT_FALSE(qtest::FileExists(TaskFile(name)));
  // A missing task is deleted successfully too.
  EXPECT_RESULT(0, del.action.Execute(nullptr));
  // Running or ending a missing task reports the system's failure.
  Script run("Name=\"QuillonTestTask\" Type=\"Run\"");
  // Only a non-zero result is required, since the exact code is the system's choice.
  EXPECT_NE(0u, run.action.Execute(nullptr));
}
