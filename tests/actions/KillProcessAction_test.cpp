// quillon-test: prefixes=64,32
// KillProcess with the project's helper programs copied under unique names: every process of an
// image name in any folder, only the one of a full path, one process by id, a program that closes
// on WM_CLOSE is not terminated, and the attribute rules and description.
#include "actions/KillProcessAction.h"

#include <string>

#include "tests/support/ScriptFixture.h"
#include "tests/sys/SysFixtures.h"
#include "text/Result.h"

using qtest::ScriptFixture;

namespace {

const char kTemplates[] = "<KillProcess><en_us>end $[pname]</en_us></KillProcess>";

constexpr DWORD kClosedExitCode = 0x51;  // CloseOnRequest's exit code after WM_CLOSE

uint32_t RunKill(const std::string& attributes) {
  ScriptFixture s = qtest::ActionGroupScript(kTemplates, "<KillProcess " + attributes + "/>");
  CKillProcessAction action(s.Action());
  return action.Execute(nullptr);
}

std::string NameAttribute(const std::wstring& name) { return "Name=\"" + qtest::Utf8(name) + "\""; }

// The command line that starts a helper copy with arguments.
std::wstring Command(const std::wstring& program, const wchar_t* arguments) {
  return L"\"" + program + L"\" " + arguments;
}

// True once CloseOnRequest's window exists, so that it can be asked to close.
bool HasWindow(const qtest::RunningProcess& p) {
  return qtest::WaitForClassWindow(p.Id(), L"QuillonCloseOnRequest") != nullptr;
}

// Copies of a helper under one unique image name in two folders.
class KillProcessTest : public ::testing::Test {
 protected:
  void Copy(const wchar_t* helper) {
    image = L"qk" + std::to_wstring(GetCurrentProcessId()) + L"_" + helper + L".exe";
    first = dir / L"one";
    second = dir / L"two";
    for (const std::wstring& folder : {first, second}) {
      ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
      ASSERT_TRUE(qtest::CopyHelper(std::wstring(helper) + L".exe", folder + L"\\" + image));
    }
    first += L"\\" + image;
    second += L"\\" + image;
  }
  qtest::ScratchDir dir{L"kill"};
  std::wstring image, first, second;
};

TEST_F(KillProcessTest, ImageNameEndsTheProgramInEveryFolder) {
  Copy(L"StartState");
  qtest::RunningProcess a(Command(first, L"--sleep=60000")), b(Command(second, L"--sleep=60000"));
  ASSERT_TRUE(a.Running() && b.Running());
  EXPECT_RESULT(0, RunKill(NameAttribute(image)));
  EXPECT_TRUE(a.WaitEnded(5000));
  EXPECT_TRUE(b.WaitEnded(5000));
  EXPECT_EQ(0u, a.ExitCode());
  EXPECT_EQ(0u, b.ExitCode());
  // Nothing of that name runs any more: still success.
  EXPECT_RESULT(0, RunKill(NameAttribute(image)));
}

TEST_F(KillProcessTest, FullPathEndsOnlyTheProgramStartedFromThatFile) {
  Copy(L"StartState");
  qtest::RunningProcess a(Command(first, L"--sleep=60000")), b(Command(second, L"--sleep=60000"));
  ASSERT_TRUE(a.Running() && b.Running());
  std::wstring upper = first;
  CharUpperW(&upper[0]);
  EXPECT_RESULT(0, RunKill(NameAttribute(upper)));
  EXPECT_TRUE(a.WaitEnded(5000));
  EXPECT_TRUE(b.Running());
}

TEST_F(KillProcessTest, ProgramThatClosesOnRequestIsNotTerminated) {
  Copy(L"CloseOnRequest");
  qtest::RunningProcess closing(Command(first, L"")), ignoring(Command(second, L"ignore"));
  ASSERT_TRUE(HasWindow(closing));
  ASSERT_TRUE(HasWindow(ignoring));
  EXPECT_RESULT(0, RunKill(NameAttribute(image)));
  EXPECT_TRUE(closing.WaitEnded(5000));
  EXPECT_TRUE(ignoring.WaitEnded(5000));
  EXPECT_EQ(kClosedExitCode, closing.ExitCode());
  EXPECT_EQ(0u, ignoring.ExitCode());
}

TEST_F(KillProcessTest, ProcessIdEndsThatProcess) {
  Copy(L"CloseOnRequest");
  qtest::RunningProcess closing(Command(first, L"")), ignoring(Command(second, L"ignore")),
      other(Command(second, L"ignore"));
  ASSERT_TRUE(HasWindow(closing));
  ASSERT_TRUE(HasWindow(ignoring));
  EXPECT_RESULT(0, RunKill("Pid=\"" + std::to_string(closing.Id()) + "\""));
  EXPECT_TRUE(closing.WaitEnded(5000));
  EXPECT_EQ(kClosedExitCode, closing.ExitCode());
  EXPECT_RESULT(0, RunKill("Pid=\"" + std::to_string(ignoring.Id()) + "\""));
  EXPECT_TRUE(ignoring.WaitEnded(5000));
  EXPECT_EQ(0u, ignoring.ExitCode());
  EXPECT_TRUE(other.Running());
}

TEST(KillProcessExecute, ProcessIdThatNoProcessHasCannotBeOpened) {
  // Process ids are multiples of 4; this one is far above any the system hands out.
  EXPECT_RESULT(ERROR_INVALID_PARAMETER, RunKill("Pid=\"2147483642\""));
}

TEST(KillProcessRead, NameOrElseANonZeroPid) {
  const struct {
    const char* attributes;
    uint32_t result;
    const wchar_t* name;
    int32_t pid;
  } rows[] = {
      {"Name=\"tool.exe\"", 0, L"tool.exe", 0},
      {"Name=\"tool.exe\" Pid=\"77\"", 0, L"tool.exe", 0},
      {"Name=\"\" Pid=\"77\"", Q_E_INVALIDARG, L"", 0},
      {"Pid=\"1234\"", 0, L"", 1234},
      {"Pid=\"12abc\"", 0, L"", 12},
      {"Pid=\"0\"", Q_E_NODESC, L"", 0},
      {"Pid=\"abc\"", Q_E_NODESC, L"", 0},
      {"", Q_E_NODESC, L"", 0},
      {"name=\"tool.exe\"", Q_E_NODESC, L"", 0},
  };
  for (const auto& r : rows) {
    ScriptFixture s = qtest::ActionGroupScript(kTemplates, std::string("<KillProcess ") + r.attributes + "/>");
    CKillProcessAction action(s.Action());
    EXPECT_RESULT(r.result, action.ReadAttributes(0)) << r.attributes;
    EXPECT_EQ(std::wstring(r.name), action.Name().W()) << r.attributes;
    EXPECT_EQ(r.pid, action.Pid()) << r.attributes;
    if (r.result != 0) {
      EXPECT_RESULT(r.result, action.Execute(nullptr)) << r.attributes;
    }
  }
}

TEST(KillProcessDescribe, NameOrThePidInDecimal) {
  ScriptFixture s = qtest::ActionGroupScript(kTemplates,
                                             "<KillProcess Name=\"C:\\A\\tool.exe\"/><KillProcess Pid=\"1234\"/>"
                                             "<KillProcess Pid=\"-5\"/>");
  CKillProcessAction byName(s.Action(0)), byId(s.Action(1)), negative(s.Action(2));
  EXPECT_EQ(L"end C:\\A\\tool.exe", qtest::DescribeText(byName, s.Descriptions()));
  EXPECT_EQ(L"end 1234", qtest::DescribeText(byId, s.Descriptions()));
  EXPECT_EQ(L"end -5", qtest::DescribeText(negative, s.Descriptions()));
}

TEST(KillProcessExecute, NamesThatMatchNothingEndNothing) {
  EXPECT_RESULT(0, RunKill("Name=\"qk_not_running_anywhere.exe\""));
  EXPECT_RESULT(0, RunKill("Name=\"C:\\windows\\system32\\kernel32.dll\""));
}

}  // namespace
