// quillon-test: prefixes=64,32
// The run log: whole UTF-8 lines with time and process, appended across openings and from two
// threads at once, and the refusal of a path that is not one plain file.
#include "engine/RunLog.h"
#include "sys/UserAccess.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/PlayedDescriptors.h"
#include "tests/support/TestSupport.h"

using qtest::ScratchDir;

namespace {

std::vector<std::string> Lines(const std::wstring& path) {
  std::string text;
  qtest::ReadFileBytes(path, &text);
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  if (at != text.size()) lines.push_back("UNTERMINATED:" + text.substr(at));
  return lines;
}

// "YYYY-MM-DD hh:mm:ss.mmm [pid] " before the text.
std::string Prefix() { return "[" + std::to_string(GetCurrentProcessId()) + "] "; }

class RunLogTest : public ::testing::Test {
 protected:
  // The log is one instance shared by the whole process. A test that stops at a failed ASSERT
  // would leave it open, and the next test's Open would then return ERROR_ALREADY_INITIALIZED.
  void TearDown() override { CRunLog::Instance().Close(); }
  ScratchDir dir{L"qlog"};
};

}  // namespace

TEST_F(RunLogTest, LinesAreAppendedAsUtf8WithTimeAndProcess) {
  const std::wstring path = dir / L"run log.txt";
  // The file exists with a line of its own, which has to survive both openings.
  ASSERT_TRUE(qtest::WriteFileBytes(path, "earlier\r\n"));
  CRunLog& log = CRunLog::Instance();
  QLOG(L"not open: %d", 1);  // goes nowhere
  ASSERT_EQ(0u, log.Open(path.c_str()));
  // The refused second Open must not disturb the first: the two lines logged next are still
  // expected in the file.
  EXPECT_EQ((uint32_t)ERROR_ALREADY_INITIALIZED, log.Open(path.c_str()));
  QLOG(L"action %u/%d %ls: result 0x%08X", 2u, 3, L"\u6587\u4EF6", 5u);  // 文件
  QLOG(L"two\r\nlines");
  log.Close();
  ASSERT_EQ(0u, log.Open(path.c_str()));
  QLOG(L"%ls", std::wstring(5000, L'x').c_str());
  log.Close();
  QLOG(L"closed again");
  const std::vector<std::string> lines = Lines(path);
  // "earlier", two lines from the first opening and one from the second; what was logged while
  // closed is absent.
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("earlier", lines[0]);
  // The time takes 23 characters and a space, so the process prefix starts at index 24 and the
  // text right after it.
  for (size_t i = 1; i < lines.size(); ++i) {
    // 2026-12-21 06:45:01.123 [pid]
    ASSERT_GT(lines[i].size(), 24u) << lines[i];
    EXPECT_EQ('-', lines[i][4]);
    EXPECT_EQ(':', lines[i][13]);
    EXPECT_EQ('.', lines[i][19]);
    EXPECT_EQ(Prefix(), lines[i].substr(24, Prefix().size())) << lines[i];
  }
  EXPECT_EQ("action 2/3 \xE6\x96\x87\xE4\xBB\xB6: result 0x00000005", lines[1].substr(24 + Prefix().size()));
  // CR and LF each become a space, which keeps one call to one line.
  EXPECT_EQ("two  lines", lines[2].substr(24 + Prefix().size()));
  // The 2000 counts the time and process prefix but not the CRLF, which Lines has removed.
  EXPECT_EQ(2000u, lines[3].size()) << "a long line is cut";
}

TEST_F(RunLogTest, TwoThreadsWriteWholeLines) {
  const std::wstring path = dir / L"threads.log";
  ASSERT_EQ(0u, CRunLog::Instance().Open(path.c_str()));
  auto writer = [](wchar_t tag) {
    for (int i = 0; i < 300; ++i) QLOG(L"%lc%lc%lc%lc%lc%lc%lc%lc %d", tag, tag, tag, tag, tag, tag, tag, tag, i);
  };
  std::thread a(writer, L'a'), b(writer, L'b');
  a.join();
  b.join();
  CRunLog::Instance().Close();
  const std::vector<std::string> lines = Lines(path);
  ASSERT_EQ(600u, lines.size());
  int seenA = 0, seenB = 0;
  for (const std::string& line : lines) {
    const std::string text = line.substr(24 + Prefix().size());
    if (text.compare(0, 9, "aaaaaaaa ") == 0)
      ++seenA;
    else if (text.compare(0, 9, "bbbbbbbb ") == 0)
      ++seenB;
    else
      ADD_FAILURE() << "mixed line: " << line;
  }
  EXPECT_EQ(300, seenA);
  EXPECT_EQ(300, seenB);
}

TEST_F(RunLogTest, APathThatIsNotOnePlainFileIsRefusedAndLeftAlone) {
  // A second name of another file: the appends would land in that file.
  const std::wstring target = dir / L"target.ini";
  const std::wstring linked = dir / L"linked.log";
  ASSERT_TRUE(qtest::WriteFileBytes(target, "[settings]\r\n"));
  ASSERT_TRUE(CreateHardLinkW(linked.c_str(), target.c_str(), nullptr));
  EXPECT_EQ((uint32_t)ERROR_CANT_ACCESS_FILE, CRunLog::Instance().Open(linked.c_str()));
  EXPECT_FALSE(CRunLog::Instance().IsOpen());
  QLOG(L"must not be written");
  std::string text;
  ASSERT_TRUE(qtest::ReadFileBytes(target, &text));
  EXPECT_EQ("[settings]\r\n", text);
  // A folder, and an empty path.
  EXPECT_NE(0u, CRunLog::Instance().Open(dir.Path().c_str()));
  EXPECT_EQ((uint32_t)ERROR_INVALID_PARAMETER, CRunLog::Instance().Open(L""));
  EXPECT_FALSE(CRunLog::Instance().IsOpen());
}

TEST_F(RunLogTest, MissingFoldersOfThePathAreMade) {
  const std::wstring path = dir / L"new folder\\deeper\\setup.log";
  ASSERT_EQ(0u, CRunLog::Instance().Open(path.c_str()));
  QLOG(L"in a new folder");
  CRunLog::Instance().Close();
  ASSERT_EQ(1u, Lines(path).size());
  // A file where a folder of the path should be is not replaced.
  ASSERT_TRUE(qtest::WriteFileBytes(dir / L"plain", "data"));
  EXPECT_EQ((uint32_t)ERROR_DIRECTORY, CRunLog::Instance().Open((dir / L"plain\\x.log").c_str()));
  std::string text;
  ASSERT_TRUE(qtest::ReadFileBytes(dir / L"plain", &text));
  EXPECT_EQ("data", text);
}

// A log is only ever a log: no stream of another file, no device, no name the shell would run, no
// relative or device-namespace path. Nothing is created for any of them.
TEST_F(RunLogTest, NamesThatAreNotAPlainLogAreRefused) {
  ASSERT_TRUE(qtest::WriteFileBytes(dir / L"system.ini", "[boot]\r\n"));
  const std::wstring cases[] = {
      dir / L"system.ini:evil",
      dir / L"system.ini:evil:$DATA",
      dir / L"run.cmd",
      dir / L"run.BAT",
      dir / L"run.cmd.",
      dir / L"a.exe",
      dir / L"a.ps1",
      dir / L"a.vbs",
      dir / L"a.js",
      dir / L"a.lnk",
      dir / L"a.scr",
      dir / L"a.pif",
      dir / L"a.com",
      dir / L"NUL",
      dir / L"con.log",
      dir / L"COM1.txt",
      dir / L"sub:stream\\x.log",
      L"relative.log",
      L"\\\\.\\pipe\\x.log",
      L"\\\\?\\" + (dir / L"q.log"),
  };
  for (const std::wstring& path : cases) {
    EXPECT_EQ((uint32_t)ERROR_INVALID_NAME, CRunLog::Instance().Open(path.c_str())) << qtest::Utf8(path);
    EXPECT_FALSE(CRunLog::Instance().IsOpen());
  }
  std::string text;
  ASSERT_TRUE(qtest::ReadFileBytes(dir / L"system.ini", &text));
  EXPECT_EQ("[boot]\r\n", text);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((dir / L"*").c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  int entries = 0;
  do {
    if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L"..")) ++entries;
  } while (FindNextFileW(find, &found));
  FindClose(find);
  EXPECT_EQ(1, entries) << "only system.ini";
  // Names that only look alike are logs.
  for (const wchar_t* name : {L"setup.log", L"setup.cmd.log", L"exe", L"run.cmdx", L"console.log"}) {
    EXPECT_EQ(0u, CRunLog::Instance().Open((dir / name).c_str())) << qtest::Utf8(name);
    CRunLog::Instance().Close();
  }
}

// An administrator elevated by UAC gets the log only where the same user could write: not
// appended to win.ini, not created in the Windows folder or a folder made there, though the run
// itself could. (Wine keeps no descriptors: the system's are played.)
TEST_F(RunLogTest, OnlyWhereTheUserCouldWrite) {
  wchar_t windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::wstring winIni = std::wstring(windows) + L"\\win.ini";
  std::string before;
  ASSERT_TRUE(qtest::ReadFileBytes(winIni, &before));
  const wchar_t* const kSystem = L"O:SYG:SYD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
  qtest::PlayedPlaces played;
  played.Add(windows, kSystem);
  played.Add(winIni, kSystem);
  CHandle restricted = qtest::CreateNonAdministratorToken();
  ASSERT_TRUE(restricted);
  CUserAccess user;
  ASSERT_EQ(0u, user.LimitTo(restricted.Get()));
  const std::wstring newLog = std::wstring(windows) + L"\\quillon-test.log";
  const std::wstring newFolder = std::wstring(windows) + L"\\quillon-test-folder";
  for (const std::wstring& path : {winIni, newLog, newFolder + L"\\x.log"}) {
    EXPECT_EQ((uint32_t)ERROR_ACCESS_DENIED, CRunLog::Instance().Open(path.c_str(), user)) << qtest::Utf8(path);
    EXPECT_FALSE(CRunLog::Instance().IsOpen());
  }
  std::string after;
  ASSERT_TRUE(qtest::ReadFileBytes(winIni, &after));
  EXPECT_EQ(before, after);
  EXPECT_FALSE(qtest::FileExists(newLog));
  EXPECT_FALSE(qtest::FileExists(newFolder));
  // The user's own folder takes the log.
  EXPECT_EQ(0u, CRunLog::Instance().Open((dir / L"own.log").c_str(), user));
}
