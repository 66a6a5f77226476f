// The group runners: the callback protocol (describe, callback, execute, callback), stop and
// repeat answers, counting, result rules with and without a callback, unknown elements, the
// finishing group, one action object at a time, and a run without administrator rights (a
// restricted token) that runs nothing and leaves telling the user to the caller. Actions are
// fakes of the test's own, registered on the engine's factory.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "actions/ActionFactory.h"
#include "actions/SetupAction.h"
#include "engine/KeyValueBlock.h"
#include "engine/RunLog.h"
#include "engine/SetupEngine.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"

using qtest::ScratchDir;

namespace {

// One record shared by the probes and the callback, so that the order between them can be checked
// as a single list. live counts the probes that exist now and maxLive the highest count reached; a
// maxLive of 1 shows that each action was destroyed before the next was created.
struct Trace {
  std::vector<std::string> events;
  int live = 0;
  int maxLive = 0;
};
// Points at the running test's trace between SetUp and TearDown. Probes use it without a null
// check, in the destructor too, so none may exist outside that span.
Trace* g_trace = nullptr;

// <Probe id="a" result="N" describe="N" note="t"/>: Execute returns result (with the failure note
// t), Describe returns describe.
class CProbeAction : public CSetupAction {
 public:
  explicit CProbeAction(CScriptNode* e) : CSetupAction(e) {
    ++g_trace->live;
    if (g_trace->live > g_trace->maxLive) g_trace->maxLive = g_trace->live;
  }
  ~CProbeAction() override { --g_trace->live; }
  uint32_t ReadAttributes(int32_t force) override {
    bool skip = false;
    QRETURN_IF(BeginRead(force, &skip));
    if (skip) return 0;
    ReadOptional("id", m_id);
    m_result = (uint32_t)Element()->GetIntAttribute("result", 0);
    m_describe = (uint32_t)Element()->GetIntAttribute("describe", 0);
    return EndRead(0);
  }
  uint32_t Describe(CScriptNode* descriptions, CActionContext*, CCodePageString& text) override {
    QRETURN_IF(ReadAttributes(0));
    g_trace->events.push_back("describe " + std::string(m_id.A()));
    if (m_describe) return m_describe;
    QRETURN_IF(LoadTemplate(descriptions, text));
    text.ReplaceAll(L"$[id]", m_id.W());
    return 0;
  }
  uint32_t Execute(CActionContext*) override {
    QRETURN_IF(ReadAttributes(0));
    g_trace->events.push_back("execute " + std::string(m_id.A()));
    ReadOptional("note", m_failureNote);
    return m_result;
  }

 private:
  CCodePageString m_id;
  uint32_t m_result = 0, m_describe = 0;
};

CSetupAction* NewProbe(CScriptNode* e) { return new CProbeAction(e); }

// Copies of the progress fields, with the strings held by value, so the checks after the run don't
// depend on the ActionProgress object or its strings still existing.
struct Seen {
  int total, done, phase, result;
  std::string name, description;
};

// What the callback saw and what it is to answer, passed through the context pointer. In these
// tests 0 goes on, 1 stops the run and 2 repeats the action just executed.
struct CallbackScript {
  std::vector<Seen> seen;
  std::vector<int32_t> answers;  // answer per call, 0 when past the end
};

int32_t RecordingCallback(ActionProgress* p, void* context) {
  auto* cs = static_cast<CallbackScript*>(context);
  cs->seen.push_back({p->total, p->done, p->phase, p->result, p->elementName.A(), p->description.A()});
  g_trace->events.push_back("callback");
  // The call was recorded above, so its index is size minus one. With answers {0, 2} the first
  // call gets 0, the second 2 and later ones 0.
  const size_t i = cs->seen.size() - 1;
  return i < cs->answers.size() ? cs->answers[i] : 0;
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { g_trace = &trace; }
  void TearDown() override {
    EXPECT_EQ(0, trace.live) << "every action object is destroyed";
    g_trace = nullptr;
  }
  // An engine in the given mode with a script holding these groups (inside <Config>).
  std::unique_ptr<CSetupEngine> Engine(const std::string& groups, const wchar_t* commandLine = L"setup.exe",
                                       bool withDescriptions = true) {
    const std::wstring program = dir / L"setup.exe";
    qtest::WriteFileBytes(program, "x");
    std::unique_ptr<CSetupEngine> e(new CSetupEngine());
    int32_t relaunched = 0;
    EXPECT_TRUE(e->HandleCmdLine(commandLine, program.c_str(), &relaunched));
    CActionFactory* f = new CActionFactory();
    EXPECT_EQ(1, f->Register("Probe", NewProbe));
    e->ReplaceFactoryForTest(f);
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Config><SetupInfo><ProductName>Probe</ProductName></SetupInfo>";
    if (withDescriptions) text += "<ActionDescString><Probe><en_us>probe $[id]</en_us></Probe></ActionDescString>";
    text += groups + "</Config>";
    const std::wstring path = dir / L"SetupScript.xml";
    EXPECT_TRUE(qtest::WriteFileBytes(path, text));
    e->Script().SetLanguage(1);
    EXPECT_RESULT(0, e->Script().LoadFile(qtest::Utf8(path).c_str()));
    e->Script().SetLanguage(1);
    EXPECT_RESULT(0, e->Script().Expand());
    return e;
  }
  Trace trace;
  ScratchDir dir{L"qrun"};
};

// An install run looks up its group by exactly this name. The XML comment between the actions must
// be neither counted nor run, so the total stays 3, and b fails in the middle with 5.
const char kThree[] =
    "<Action name=\"Insall\"><Probe id=\"a\"/><!-- not an element --><Probe id=\"b\" result=\"5\"/>"
    "<Probe id=\"c\"/></Action>";

}  // namespace

TEST_F(RunnerTest, ThreeActionsWithACallbackThatGoesOn) {
  auto e = Engine(kThree);
  CallbackScript cs;
  EXPECT_TRUE(e->RunActions(RecordingCallback, &cs));  // the failed action is dropped
  ASSERT_EQ(6u, cs.seen.size());
  const int done[] = {0, 1, 1, 2, 2, 3};
  const int phase[] = {0, 1, 0, 1, 0, 1};
  const int result[] = {0, 0, 0, 5, 0, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(3, cs.seen[i].total);
    EXPECT_EQ(done[i], cs.seen[i].done) << i;
    EXPECT_EQ(phase[i], cs.seen[i].phase) << i;
    EXPECT_EQ(result[i], cs.seen[i].result) << i;
    EXPECT_EQ("Probe", cs.seen[i].name);
  }
  EXPECT_EQ("probe b", cs.seen[2].description);
  const std::vector<std::string> order = {"describe a", "callback", "execute a",  "callback", "describe b", "callback",
                                          "execute b",  "callback", "describe c", "callback", "execute c",  "callback"};
  EXPECT_EQ(order, trace.events);
  EXPECT_EQ(1, trace.maxLive);
}

// A failure doesn't end a run without a callback, and each result replaces the one before. In the
// first case the 5 of a gives way to the 0 of c, so the run succeeds; in the second the 2 of c
// comes last and fails it.
TEST_F(RunnerTest, WithoutACallbackTheLastActionDecides) {
  struct Case {
    const char* group;
    bool expected;
  } cases[] = {
      {"<Action name=\"Insall\"><Probe id=\"a\" result=\"5\"/><Probe id=\"b\"/><Probe id=\"c\"/></Action>", true},
      {"<Action name=\"Insall\"><Probe id=\"a\"/><Probe id=\"b\"/><Probe id=\"c\" result=\"2\"/></Action>", false},
  };
  for (const Case& c : cases) {
    // The trace belongs to the test and not to the engine, so events of the case before would
    // spoil the count below.
    trace.events.clear();
    auto e = Engine(c.group);
    EXPECT_EQ(c.expected, e->RunActions(nullptr, nullptr) != FALSE) << c.group;
    EXPECT_EQ(3u * 2, trace.events.size());  // every action described and executed
  }
}

TEST_F(RunnerTest, RepeatRunsTheSameActionAgainAndCountsItOnce) {
  auto e = Engine("<Action name=\"Insall\"><Probe id=\"a\"/><Probe id=\"b\"/></Action>");
  CallbackScript cs;
  cs.answers = {0, 2};  // repeat after the first execution
  EXPECT_TRUE(e->RunActions(RecordingCallback, &cs));
  const std::vector<std::string> order = {"describe a", "callback", "execute a",  "callback", "describe a", "callback",
                                          "execute a",  "callback", "describe b", "callback", "execute b",  "callback"};
  EXPECT_EQ(order, trace.events);
  ASSERT_EQ(6u, cs.seen.size());
  EXPECT_EQ(1, cs.seen[3].done);
  EXPECT_EQ(2, cs.seen[5].done);
}

TEST_F(RunnerTest, StopBeforeTheFirstExecutionRunsNothing) {
  auto e = Engine(kThree);
  CallbackScript cs;
  // The first call comes between Describe and Execute, so a has been described but is not
  // executed.
  cs.answers = {1};
  EXPECT_FALSE(e->RunActions(RecordingCallback, &cs));
  EXPECT_RESULT(Q_E_STOPPED, e->LastRunResult());
  EXPECT_EQ((std::vector<std::string>{"describe a", "callback"}), trace.events);
}

TEST_F(RunnerTest, StopAfterAnExecutionEndsTheRun) {
  auto e = Engine(kThree);
  CallbackScript cs;
  cs.answers = {0, 1};
  EXPECT_FALSE(e->RunActions(RecordingCallback, &cs));
  EXPECT_RESULT(Q_E_STOPPED, e->LastRunResult());
  EXPECT_EQ((std::vector<std::string>{"describe a", "callback", "execute a", "callback"}), trace.events);
}

TEST_F(RunnerTest, ARequestedStopBeforeTheRunIsSuccessWithNothingDone) {
  auto e = Engine(std::string(kThree) + "<Action name=\"Install Finish\"><Probe id=\"f\"/></Action>");
  // Unlike a stop answered by the callback, which gives FALSE and Q_E_STOPPED, a stop requested
  // beforehand lets the run return TRUE without even describing an action.
  e->RequestStop();
  CallbackScript cs;
  EXPECT_TRUE(e->RunActions(RecordingCallback, &cs));
  EXPECT_TRUE(cs.seen.empty());
  // The stop skips the finish group's actions too, and skipping them is no failure.
  EXPECT_TRUE(e->RunFinishGroup());
  EXPECT_TRUE(trace.events.empty());
}

TEST_F(RunnerTest, AnUnknownElementFailsTheRunAfterTheActionsBeforeIt) {
  // Element names are matched with case, so "probe" is not the registered "Probe". It is found out
  // only when its turn comes, after a has run. One extra callback reports it with result -1, and
  // the run ends although the answer to that call is 0.
  auto e = Engine("<Action name=\"Insall\"><Probe id=\"a\"/><probe id=\"b\"/><Probe id=\"c\"/></Action>");
  CallbackScript cs;
  EXPECT_FALSE(e->RunActions(RecordingCallback, &cs));
  EXPECT_RESULT(Q_E_NOTFOUND, e->LastRunResult());
  ASSERT_EQ(3u, cs.seen.size());
  EXPECT_EQ(-1, cs.seen[2].result);
  EXPECT_EQ(1, cs.seen[2].phase);  // the phase of the action before it
  EXPECT_EQ("probe", cs.seen[2].name);
  EXPECT_EQ((std::vector<std::string>{"describe a", "callback", "execute a", "callback", "callback"}), trace.events);
}

TEST_F(RunnerTest, ADescribeFailureStopsWithItsCodeAndWithoutACallback) {
  auto e = Engine("<Action name=\"Insall\"><Probe id=\"a\" describe=\"87\"/></Action>");
  CallbackScript cs;
  EXPECT_FALSE(e->RunActions(RecordingCallback, &cs));
  EXPECT_RESULT(87, e->LastRunResult());
  EXPECT_TRUE(cs.seen.empty());
}

// Both failures come before the first Describe, so the trace stays empty throughout. They give the
// same code, Q_E_NOTFOUND.
TEST_F(RunnerTest, MissingDescriptionsOrGroupFailWithoutACallback) {
  {
    auto e = Engine(kThree, L"setup.exe", /*withDescriptions=*/false);
    CallbackScript cs;
    EXPECT_FALSE(e->RunActions(RecordingCallback, &cs));
    EXPECT_RESULT(Q_E_NOTFOUND, e->LastRunResult());
    EXPECT_TRUE(cs.seen.empty());
  }
  {
    auto e = Engine("<Action name=\"Install\"><Probe id=\"a\"/></Action>");  // not "Insall"
    EXPECT_FALSE(e->RunActions(nullptr, nullptr));
    EXPECT_RESULT(Q_E_NOTFOUND, e->LastRunResult());
  }
  EXPECT_TRUE(trace.events.empty());
}

TEST_F(RunnerTest, RepairAndUpgradeHaveNoGroups) {
  const wchar_t* lines[] = {L"setup.exe /REPAIR", L"setup.exe /UPGRADE"};
  for (const wchar_t* line : lines) {
    // The script does hold both install groups, which shows that these modes don't fall back to
    // them.
    auto e = Engine(std::string(kThree) + "<Action name=\"Install Finish\"><Probe id=\"f\"/></Action>", line);
    EXPECT_FALSE(e->RunActions(nullptr, nullptr));
    EXPECT_FALSE(e->RunFinishGroup());
  }
  EXPECT_TRUE(trace.events.empty());
}

TEST_F(RunnerTest, UninstallModeRunsTheUninstallGroups) {
  auto e = Engine(
      "<Action name=\"Insall\"><Probe id=\"i\"/></Action><Action name=\"Uninstall\"><Probe id=\"u\"/></Action>"
      "<Action name=\"Uninstall Finish\"><Probe id=\"uf\"/></Action>",
      L"setup.exe /UNINSTALL");
  EXPECT_TRUE(e->RunActions(nullptr, nullptr));
  EXPECT_TRUE(e->RunFinishGroup());
  // The mode selects both groups, so i never runs. There is no "describe uf", because the finish
  // runner only executes.
  EXPECT_EQ((std::vector<std::string>{"describe u", "execute u", "execute uf"}), trace.events);
}

// Unlike RunActions, the finish runner passes over an unknown element. The 3 returned by f2 ends
// the group, so f3 is not reached. An empty group is a success, a missing one a failure.
TEST_F(RunnerTest, FinishGroupExecutesOnlySkipsUnknownAndStopsAtAFailure) {
  auto e = Engine(
      "<Action name=\"Install Finish\"><Probe id=\"f1\"/><Unknown/><Probe id=\"f2\" result=\"3\"/>"
      "<Probe id=\"f3\"/></Action>");
  EXPECT_FALSE(e->RunFinishGroup());
  EXPECT_EQ((std::vector<std::string>{"execute f1", "execute f2"}), trace.events);
  EXPECT_EQ(1, trace.maxLive);
  auto empty = Engine("<Action name=\"Install Finish\"></Action>");
  EXPECT_TRUE(empty->RunFinishGroup());
  auto missing = Engine("<Action name=\"Insall\"></Action>");
  EXPECT_FALSE(missing->RunFinishGroup());
}

// A failing action's note says what it refused; a succeeding action's note is not logged.
TEST_F(RunnerTest, TheLogCarriesAFailingActionsNoteAfterItsResult) {
  const std::wstring log = dir / L"note log.txt";
  const std::wstring cmd = L"setup.exe /S \"/LOG=" + log + L"\"";
  {
    auto e = Engine(
        "<Action name=\"Insall\"><Probe id=\"a\" note=\"not this\"/>"
        "<Probe id=\"b\" result=\"5\" note=\"registry link HKEY_CURRENT_USER\\X not followed\"/>"
        "</Action><Action name=\"Install Finish\"><Probe id=\"f\" result=\"5\" note=\"finish note\"/></Action>",
        cmd.c_str());
    CallbackScript cs;
    cs.answers = {0, 0, 0, 1};
    EXPECT_FALSE(e->RunActions(RecordingCallback, &cs));
    EXPECT_FALSE(e->RunFinishGroup());
  }
  CRunLog::Instance().Close();
  std::string text;
  ASSERT_TRUE(qtest::ReadFileBytes(log, &text));
  EXPECT_EQ(std::string::npos, text.find("not this")) << text;
  const size_t result = text.find("action 2/2 Probe: result 0x00000005 (5) after ");
  const size_t note = text.find("action 2/2 Probe: registry link HKEY_CURRENT_USER\\X not followed\r\n");
  EXPECT_NE(std::string::npos, result) << text;
  EXPECT_NE(std::string::npos, note) << text;
  EXPECT_LT(result, note) << text;
  EXPECT_NE(std::string::npos, text.find("finishing action 1 Probe: finish note\r\n")) << text;
}

TEST_F(RunnerTest, TheLogNamesEachActionWithItsDescriptionAndResult) {
  const std::wstring log = dir / L"run log.txt";
  const std::wstring cmd = L"setup.exe /S \"/LOG=" + log + L"\"";
  {
    auto e = Engine(
        "<Action name=\"Insall\"><Probe id=\"\u6587\u4EF6\"/><Probe id=\"b\" result=\"1332\"/><Probe id=\"c\"/>"
        "</Action>",
        cmd.c_str());
    CallbackScript cs;
    cs.answers = {0, 0, 0, 1};  // the failure of b stops the run, as the dialog's rules say for a File action
    EXPECT_FALSE(e->RunActions(RecordingCallback, &cs));
  }
  CRunLog::Instance().Close();
  std::string text;
  ASSERT_TRUE(qtest::ReadFileBytes(log, &text));
  const char* expected[] = {
      "command line: setup.exe /S \"/LOG=",
      "run mode: install, silent\r\n",
      "action group Insall: 3 actions\r\n",
      "action 1/3 Probe: probe \xE6\x96\x87\xE4\xBB\xB6\r\n",
      "action 1/3 Probe: result 0x00000000 (0) after ",
      "action 2/3 Probe: probe b\r\n",
      "action 2/3 Probe: result 0x00000534 (1332) after ",
      "the run stops at action 2/3 Probe\r\n",
      "action group Insall ended: result 0xE0603007\r\n",
  };
  size_t at = 0;
  for (const char* line : expected) {
    const size_t found = text.find(line, at);
    EXPECT_NE(std::string::npos, found) << "missing, in this order: " << line << "\n" << text;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(std::string::npos, text.find("action 3/3")) << text;
}

TEST_F(RunnerTest, AFailingFinishingGroupIsLoggedAsFailedAtItsAction) {
  const std::wstring log = dir / L"finish log.txt";
  const std::wstring cmd = L"setup.exe /S \"/LOG=" + log + L"\"";
  struct Case {
    const char* group;  // the finishing group's element, "" for none
    BOOL result;
    std::vector<std::string> lines;  // in this order
    const char* absent;
  } cases[] = {
      {"<Action name=\"Install Finish\"><Probe id=\"f1\"/><Probe id=\"f2\" result=\"3\"/><Probe id=\"f3\"/></Action>",
       FALSE,
       {"action group Install Finish: 3 actions\r\n", "finishing action 1 Probe: result 0x00000000 (0) after ",
        "finishing action 2 Probe: result 0x00000003 (3) after ",
        "action group Install Finish failed at finishing action 2 Probe: result 0x00000003 (3)\r\n"},
       "finishing action 3"},
      {"<Action name=\"Install Finish\"><Probe id=\"f1\"/></Action>",
       TRUE,
       {"finishing action 1 Probe: result 0x00000000 (0) after ",
        "action group Install Finish ended: result 0x00000000\r\n"},
       "failed"},
      {"", FALSE, {"action group Install Finish: not in the script, it fails\r\n"}, "ended"},
  };
  for (const Case& c : cases) {
    DeleteFileW(log.c_str());
    {
      auto e = Engine(std::string("<Action name=\"Insall\"></Action>") + c.group, cmd.c_str());
      EXPECT_EQ(c.result, e->RunFinishGroup()) << c.group;
    }
    CRunLog::Instance().Close();
    std::string text;
    ASSERT_TRUE(qtest::ReadFileBytes(log, &text));
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = text.find(line, at);
      EXPECT_NE(std::string::npos, found) << "missing, in this order: " << line << "\n" << text;
      if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(std::string::npos, text.find(c.absent)) << text;
  }
}

namespace {

// Closes, and counts, every window of this process that appears while the flag is set.
struct WindowWatch {
  std::atomic<bool> watching{true};
  std::atomic<int> seen{0};
  static BOOL CALLBACK Visit(HWND hwnd, LPARAM self) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // Returning TRUE keeps the enumeration going, past windows of other processes and hidden ones.
    if (pid != GetCurrentProcessId() || !IsWindowVisible(hwnd)) return TRUE;
    auto* watch = reinterpret_cast<WindowWatch*>(self);
    // A window that stays open is counted again on each pass, so only zero or not zero has a
    // meaning.
    watch->seen += 1;
    // Acts like a press of OK, so that a modal box can't block the run for good. It is posted and
    // not sent, so this thread doesn't wait for the window's own.
    PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
    return TRUE;
  }
  static DWORD WINAPI Loop(void* self) {
    auto* watch = static_cast<WindowWatch*>(self);
    while (watch->watching) {
      EnumWindows(Visit, reinterpret_cast<LPARAM>(watch));
      Sleep(50);
    }
    return 0;
  }
};

// Marks the child process, which inherits the environment; its presence selects the branch the
// test takes.
constexpr wchar_t kRestrictedChild[] = L"QUILLON_RESTRICTED_RUNNER";

}  // namespace

TEST_F(RunnerTest, WithoutAdministratorRightsNothingRunsAndNoWindowShows) {
  wchar_t flag[4] = {};
  if (!GetEnvironmentVariableW(kRestrictedChild, flag, 4)) {
    // Runs this test again with the Administrators group disabled; the child's exit code says
    // what it saw (0: all as expected).
    wchar_t self[Q_PATH] = {};
    GetModuleFileNameW(nullptr, self, Q_PATH);
    SetEnvironmentVariableW(kRestrictedChild, L"1");
    const int code = qtest::RunAndWait(L"\"" + qtest::BinDir() + L"\\RunExit.exe\" --timeout 60 --restricted \"" +
                                       self + L"\" --gtest_filter=RunnerTest.WithoutAdministratorRights*");
    // Left set, it would send a repeat of this test in the same process down the child's branch,
    // which ends the whole test program.
    SetEnvironmentVariableW(kRestrictedChild, nullptr);
    EXPECT_EQ(0, code) << "the restricted child saw something else (its exit code is printed above)";
    return;
  }
  // In the restricted child: a run that is not silent, where the engine once showed its box.
  auto e = Engine(kThree);
  WindowWatch watch;
  // Started before the run, because a modal box would hold this thread inside RunActions.
  HANDLE watcher = CreateThread(nullptr, 0, WindowWatch::Loop, &watch, 0, nullptr);
  CallbackScript cs;
  const BOOL ran = e->RunActions(RecordingCallback, &cs);
  Sleep(500);  // a box shown by the run would have been seen by now
  watch.watching = false;
  if (watcher) {
    WaitForSingleObject(watcher, 5000);
    CloseHandle(watcher);
  }
  // Each deviation has its own bit, so one exit code can report several: 10 is 2 + 8, the missing
  // rights not reported and something described, executed or called back.
  int code = 0;
  if (ran) code |= 1;
  if (!e->LastRunLackedAdministrator()) code |= 2;
  if (e->LastRunResult() != Q_E_GENERAL) code |= 4;
  if (!cs.seen.empty() || !trace.events.empty()) code |= 8;
  if (watch.seen > 0) code |= 16;
  if (!watcher) code |= 32;
  // Ends the process at once, so that the parent gets this code and not gtest's own. TearDown and
  // the destructors of the locals don't run, so watch stays valid even if the wait above timed
  // out.
  ExitProcess(code);
}

// The counterpart of the test above; it passes only when the test program itself runs with
// administrator rights.
TEST_F(RunnerTest, AnAdministratorsRunIsNotRefused) {
  auto e = Engine(kThree);
  CallbackScript cs;
  EXPECT_TRUE(e->RunActions(RecordingCallback, &cs));
  EXPECT_FALSE(e->LastRunLackedAdministrator());
}

TEST_F(RunnerTest, TheAdministratorTextsComeFromTheScriptElseBuiltIn) {
  auto e = Engine(kThree + std::string("<CustomString><IDS_NEED_ADMIN><en_us>Rights needed.</en_us></IDS_NEED_ADMIN>"
                                       "</CustomString>"));
  CCodePageString caption, text;
  e->NotAdministratorTexts(caption, text);
  EXPECT_STREQ(L"Probe", caption.W());
  EXPECT_STREQ(L"Rights needed.", text.W());

  auto bare = Engine(kThree);
  // The same two strings are passed again, so the built-in text must replace "Rights needed." from
  // the first call. The caption is the ProductName that Engine writes into every script.
  bare->NotAdministratorTexts(caption, text);
  EXPECT_STREQ(L"Probe", caption.W());
  EXPECT_STREQ(L"The program need administrator privileges for running!", text.W());
}
