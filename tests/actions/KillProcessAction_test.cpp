// quillon-test: prefixes=64,32
// KillProcess with the project's helper programs copied under unique names: every process of an
// image name in any folder, only the one of a full path, one process by id, a program that closes
// on WM_CLOSE is not terminated, and the attribute rules and description.
#include "actions/KillProcessAction.h"

#include <string>

#include "sys/ProcessOps.h"
#include "tests/support/ActionTestSupport.h"
#include "text/Result.h"

using qtest::ActionScript;

namespace {

const char kTemplates[] = "<KillProcess><en_us>end $[pname]</en_us></KillProcess>";
constexpr DWORD kClosedExitCode = 0x51;  // CloseOnRequest's exit code after WM_CLOSE

uint32_t RunKill(const std::string& attributes) {
  ActionScript s(kTemplates, "<KillProcess " + attributes + "/>");
  CKillProcessAction action(s.Element());
  return action.Execute(nullptr);
}

std::string NameAttribute(const std::wstring& name) { return "Name=\"" + qtest::Utf8(name) + "\""; }

// A started helper copy, terminated on destruction if it still runs.
struct Running {
  Running(const std::wstring& program, const std::wstring& arguments) {
    process = qtest::Start(L"\"" + program + L"\" " + arguments, &pid);
    EXPECT_NE(nullptr, process) << qtest::Utf8(program);
  }
  ~Running() {
    if (process && Alive()) TerminateProcess(process, 0xDEAD);
    if (process) CloseHandle(process);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  bool Alive() const { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }
  bool EndsWithin(DWORD ms) const { return WaitForSingleObject(process, ms) == WAIT_OBJECT_0; }
  DWORD ExitCode() const {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
  }
  // Waits until the program's window exists, so that it can be asked to close.
  bool HasWindowWithin(DWORD ms) const {
    for (DWORD waited = 0; waited < ms; waited += 50) {
      if (FindProcessWindow(pid)) return true;
      Sleep(50);
    }
    return false;
  }
  HANDLE process = nullptr;
  DWORD pid = 0;
};

// Copies of a helper under one unique image name in two folders.
class KillProcessTest : public ::testing::Test {
 protected:
  void Copy(const wchar_t* helper) {
    image = L"qk" + std::to_wstring(GetCurrentProcessId()) + L"_" + helper + L".exe";
    first = dir / L"one";
    second = dir / L"two";
    for (const std::wstring& folder : {first, second}) {
      ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
      ASSERT_TRUE(CopyFileW((qtest::BinDir() + L"\\" + helper + L".exe").c_str(), (folder + L"\\" + image).c_str(),
                            FALSE));
    }
    first += L"\\" + image;
    second += L"\\" + image;
  }
  qtest::ScratchDir dir{L"kill"};
  std::wstring image, first, second;
};

TEST_F(KillProcessTest, ImageNameEndsTheProgramInEveryFolder) {
  Copy(L"StartState");
  Running a(first, L"--sleep=60000"), b(second, L"--sleep=60000");
  ASSERT_TRUE(a.Alive() && b.Alive());
  EXPECT_RESULT(0, RunKill(NameAttribute(image)));
  EXPECT_TRUE(a.EndsWithin(5000));
  EXPECT_TRUE(b.EndsWithin(5000));
  EXPECT_EQ(0u, a.ExitCode());
  EXPECT_EQ(0u, b.ExitCode());
  // Nothing of that name runs any more: still success.
  EXPECT_RESULT(0, RunKill(NameAttribute(image)));
}

TEST_F(KillProcessTest, FullPathEndsOnlyTheProgramStartedFromThatFile) {
  Copy(L"StartState");
  Running a(first, L"--sleep=60000"), b(second, L"--sleep=60000");
  ASSERT_TRUE(a.Alive() && b.Alive());
  std::wstring upper = first;
  CharUpperW(&upper[0]);
  EXPECT_RESULT(0, RunKill(NameAttribute(upper)));
  EXPECT_TRUE(a.EndsWithin(5000));
  EXPECT_TRUE(b.Alive());
}

TEST_F(KillProcessTest, ProgramThatClosesOnRequestIsNotTerminated) {
  Copy(L"CloseOnRequest");
  Running closing(first, L""), ignoring(second, L"ignore");
  ASSERT_TRUE(closing.HasWindowWithin(10000));
  ASSERT_TRUE(ignoring.HasWindowWithin(10000));
  EXPECT_RESULT(0, RunKill(NameAttribute(image)));
  EXPECT_TRUE(closing.EndsWithin(5000));
  EXPECT_TRUE(ignoring.EndsWithin(5000));
  EXPECT_EQ(kClosedExitCode, closing.ExitCode());
  EXPECT_EQ(0u, ignoring.ExitCode());
}

TEST_F(KillProcessTest, ProcessIdEndsThatProcess) {
  Copy(L"CloseOnRequest");
  Running closing(first, L""), ignoring(second, L"ignore"), other(second, L"ignore");
  ASSERT_TRUE(closing.HasWindowWithin(10000));
  ASSERT_TRUE(ignoring.HasWindowWithin(10000));
  EXPECT_RESULT(0, RunKill("Pid=\"" + std::to_string(closing.pid) + "\""));
  EXPECT_TRUE(closing.EndsWithin(5000));
  EXPECT_EQ(kClosedExitCode, closing.ExitCode());
  EXPECT_RESULT(0, RunKill("Pid=\"" + std::to_string(ignoring.pid) + "\""));
  EXPECT_TRUE(ignoring.EndsWithin(5000));
  EXPECT_EQ(0u, ignoring.ExitCode());
  EXPECT_TRUE(other.Alive());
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
    ActionScript s(kTemplates, std::string("<KillProcess ") + r.attributes + "/>");
    CKillProcessAction action(s.Element());
    EXPECT_RESULT(r.result, action.ReadAttributes(0)) << r.attributes;
    EXPECT_EQ(std::wstring(r.name), action.Name().W()) << r.attributes;
    EXPECT_EQ(r.pid, action.Pid()) << r.attributes;
    if (r.result != 0) {
      EXPECT_RESULT(r.result, action.Execute(nullptr)) << r.attributes;
    }
  }
}

TEST(KillProcessDescribe, NameOrThePidInDecimal) {
  ActionScript s(kTemplates, "<KillProcess Name=\"C:\\A\\tool.exe\"/><KillProcess Pid=\"1234\"/>"
                             "<KillProcess Pid=\"-5\"/>");
  CKillProcessAction byName(s.Element(0)), byId(s.Element(1)), negative(s.Element(2));
  EXPECT_EQ(L"end C:\\A\\tool.exe", qtest::DescribeText(byName, s.Descriptions()));
  EXPECT_EQ(L"end 1234", qtest::DescribeText(byId, s.Descriptions()));
  EXPECT_EQ(L"end -5", qtest::DescribeText(negative, s.Descriptions()));
}

TEST(KillProcessExecute, NamesThatMatchNothingEndNothing) {
  EXPECT_RESULT(0, RunKill("Name=\"qk_not_running_anywhere.exe\""));
  EXPECT_RESULT(0, RunKill("Name=\"C:\\windows\\system32\\kernel32.dll\""));
}

}  // namespace
