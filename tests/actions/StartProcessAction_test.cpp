// quillon-test: prefixes=64,32
// StartProcess with the StartState helper (it records its arguments and show state beside itself):
// hidden and waited for by default, shown when Silent is false, not waited for when Wait is false,
// a quoted Src, a missing program, and the description's fragments.
#include "actions/StartProcessAction.h"

#include <string>

#include "tests/support/ScriptFixture.h"
#include "tests/sys/SysFixtures.h"
#include "text/Result.h"

using qtest::ScriptFixture;

namespace {

const char kTemplates[] = "<StartProcess><en_us>start $[src]</en_us></StartProcess>";

// A copy of StartState.exe in a folder with blanks in its name.
class StartProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program = dir / L"Start State.exe";
    ASSERT_TRUE(qtest::CopyHelper(L"StartState.exe", program));
  }
  uint32_t Run(const std::wstring& attributes) {
    ScriptFixture s = qtest::ActionGroupScript(kTemplates, "<StartProcess " + qtest::Utf8(attributes) + "/>");
    CStartProcessAction action(s.Action());
    return action.Execute(nullptr);
  }
  // The record, once it is there (waits up to timeoutMs).
  std::string Record(DWORD timeoutMs = 0) {
    std::string bytes;
    for (DWORD waited = 0;; waited += 100) {
      bytes = qtest::StartRecord(program);
      if (!bytes.empty()) return bytes;
      if (waited >= timeoutMs) return "";
      Sleep(100);
    }
  }

  qtest::ScratchDir dir{L"start proc"};
  std::wstring program;
};

TEST_F(StartProcessTest, DefaultsStartHiddenAndWaitUntilTheProgramEnds) {
  EXPECT_RESULT(0, Run(L"Src=\"" + program + L"\" CmdLine=\"--sleep=1500 /RunMode AutoRun\""));
  // Waited for: the record is written before the action returns.
  EXPECT_EQ("args=--sleep=1500 /RunMode AutoRun\nshow=0\n", Record());
}

TEST_F(StartProcessTest, SilentFalseShowsTheProgramNormally) {
  EXPECT_RESULT(0, Run(L"Src=\"" + program + L"\" Silent=\"false\" Wait=\"true\""));
  EXPECT_EQ("args=\nshow=1\n", Record());
}

TEST_F(StartProcessTest, WaitFalseReturnsAsSoonAsTheProgramIsStarted) {
  EXPECT_RESULT(0, Run(L"Src=\"" + program + L"\" CmdLine=\"--sleep=4000\" Wait=\"false\""));
  EXPECT_EQ("", qtest::StartRecord(program));
  EXPECT_EQ("args=--sleep=4000\nshow=0\n", Record(30000));
}

TEST_F(StartProcessTest, QuotedSrcStartsTheProgramAsIfUnquoted) {
  EXPECT_RESULT(0, Run(L"Src=\"&quot;" + program + L"&quot;\" CmdLine=\"a b\""));
  EXPECT_EQ("args=a b\nshow=0\n", Record());
}

TEST_F(StartProcessTest, MissingProgramGivesTheShellsError) {
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND, Run(L"Src=\"" + (dir / L"missing.exe") + L"\""));
  EXPECT_RESULT(ERROR_PATH_NOT_FOUND, Run(L"Src=\"" + (dir / L"no folder\\missing.exe") + L"\""));
}

TEST(StartProcessRead, SrcIsRequiredAndTheFlagsDefaultToTrue) {
  const struct {
    const char* element;
    uint32_t result;
    int32_t silent, wait;
  } rows[] = {
      {"<StartProcess CmdLine=\"x\"/>", Q_E_NOATTR, 1, 0},
      {"<StartProcess Src=\"\"/>", Q_E_INVALIDARG, 1, 0},
      {"<StartProcess Src=\"a.exe\"/>", 0, 1, 1},
      {"<StartProcess Src=\"a.exe\" Silent=\"FALSE\" Wait=\"false\"/>", 0, 0, 0},
      {"<StartProcess Src=\"a.exe\" Silent=\"1\" Wait=\"yes\"/>", 0, 0, 0},
      {"<StartProcess Src=\"a.exe\" Silent=\"True\" Wait=\"TRUE\"/>", 0, 1, 1},
  };
  for (const auto& r : rows) {
    ScriptFixture s = qtest::ActionGroupScript(kTemplates, r.element);
    CStartProcessAction action(s.Action());
    EXPECT_RESULT(r.result, action.ReadAttributes(0)) << r.element;
    EXPECT_EQ(r.silent, action.Silent()) << r.element;
    EXPECT_EQ(r.wait, action.Wait()) << r.element;
  }
}

TEST(StartProcessDescribe, FragmentsForCmdLineSilentAndWaitInOrder) {
  const struct {
    const char* element;
    const wchar_t* text;
  } rows[] = {
      {"<StartProcess Src=\"C:\\T\\tool.exe\" CmdLine=\"/RunMode AutoRun\" Wait=\"false\"/>",
       L"start C:\\T\\tool.exe CmdLine=\"/RunMode AutoRun\" Silent=\"true\" Wait=\"false\""},
      {"<StartProcess Src=\"C:\\T\\tool.exe\" Silent=\"false\"/>",
       L"start C:\\T\\tool.exe Silent=\"false\" Wait=\"true\""},
      {"<StartProcess Src=\"&quot;C:\\T\\tool.exe&quot;\" CmdLine=\"\"/>",
       L"start \"C:\\T\\tool.exe\" Silent=\"true\" Wait=\"true\""},
  };
  for (const auto& r : rows) {
    ScriptFixture s = qtest::ActionGroupScript(kTemplates, r.element);
    CStartProcessAction action(s.Action());
    EXPECT_EQ(r.text, qtest::DescribeText(action, s.Descriptions())) << r.element;
    // A retry describes the same way.
    EXPECT_EQ(r.text, qtest::DescribeText(action, s.Descriptions())) << r.element;
  }
}

}  // namespace
