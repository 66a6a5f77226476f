// quillon-test: native prefixes=64,32
// The command line without the engine: the split into arguments (against the system's own split
// under Windows), the request of each switch, the uninstall copy's arguments read back as the
// same request, the usage drawn from the switch table, and which install folders a command line
// may name.
#include "engine/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "text/Result.h"

namespace {

std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) {
    if (c >= 0x20 && c < 0x7F) {
      s += (char)c;
    } else {
      char buf[12];
      snprintf(buf, sizeof buf, "\\u%04X", (unsigned)c);
      s += buf;
    }
  }
  return s;
}

std::vector<std::wstring> Args(const wchar_t* line) { return SplitCommandLine(line).argv; }

// Hands over the whole split and not just argv: the /D= switch takes the rest of the line with its
// blanks, and argv alone no longer has those.
RunRequest Parse(const std::wstring& line) { return ParseCommandLine(SplitCommandLine(line.c_str())); }

// Joins the entries in their order without a separator, so one comparison checks texts, reasons
// and sequence. An empty argument shows as "[: not understood]".
std::wstring IgnoredText(const RunRequest& r) {
  std::wstring text;
  for (const IgnoredArgument& a : r.ignored) text += L"[" + a.text + L": " + a.why + L"]";
  return text;
}

}  // namespace

// The program path has rules of its own. Opened by a quote, it ends at the next quote even if no
// blank follows, so "C:\a b\setup.exe"/S gives two arguments. Unquoted, it ends at the first
// blank, and a quote inside it is an ordinary character. An empty line gives one empty argument,
// where CommandLineToArgvW would give the path of the running program.
TEST(CommandLineSplit, QuotesBackslashesAndBlanksGroupAsTheSystemGroupsThem) {
  struct Case {
    const wchar_t* line;
    // Backslashes count only in front of a quote: each pair gives one, and an odd one left over
    // makes the quote literal. So three and a quote before c give \"c, two and a quote before d
    // give \d with the quote opening a group, and a\\b keeps both. An unclosed quote runs to the
    // end of the line.
    std::vector<std::wstring> argv;
  } cases[] = {
      {L"setup.exe", {L"setup.exe"}},
      {L"", {L""}},
      {L"\"C:\\a b\\setup.exe\" /S", {L"C:\\a b\\setup.exe", L"/S"}},
      {L"\"C:\\a b\\setup.exe\"/S", {L"C:\\a b\\setup.exe", L"/S"}},
      {L"C:\\a\\b\\\"x y.exe /S", {L"C:\\a\\b\\\"x", L"y.exe", L"/S"}},
      {L"p  a\t\tb   ", {L"p", L"a", L"b"}},
      {L"p \"a b\" c", {L"p", L"a b", L"c"}},
      {L"p /LOG=\"C:\\a b\\x.log\"", {L"p", L"/LOG=C:\\a b\\x.log"}},
      {L"p \"/DIR=C:\\a b\\\\\" /S", {L"p", L"/DIR=C:\\a b\\", L"/S"}},
      {L"p a\\\\b \\\\\\\"c \\\\\"d e\"", {L"p", L"a\\\\b", L"\\\"c", L"\\d e"}},
      {L"p \"a\\\"b\"", {L"p", L"a\"b"}},
      {L"p \"\" x", {L"p", L"", L"x"}},
      {L"p \"\"\"a\"\"\" b", {L"p", L"\"a\"", L"b"}},
      {L"p a\"b c\"d", {L"p", L"ab cd"}},
      {L"p \"unclosed arg", {L"p", L"unclosed arg"}},
      {L"p \\\\", {L"p", L"\\\\"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.argv, Args(c.line)) << Narrow(c.line);
  }
}

#ifdef _WIN32
TEST(CommandLineSplit, GivesTheSystemsArgumentsForEveryLine) {
  // Random lines of the characters that matter, each after a plain program path.
  const wchar_t alphabet[] = L"ab \t\"\\/=";
  // The seed is fixed and the output of mt19937 is laid down by the standard, so each run tries
  // the same lines and a failing one can be repeated.
  std::mt19937 random(20270103);
  for (int round = 0; round < 3000; ++round) {
    // The blank after the program path ends argument zero, so the random part is split by the
    // rules for ordinary arguments, and the line is never empty, a case where the two splits
    // differ.
    std::wstring line = L"setup.exe ";
    const int length = (int)(random() % 16);
    // The array counts nine elements with its terminating zero; the minus one keeps the index
    // within the eight real characters, as a zero would cut the line short.
    for (int i = 0; i < length; ++i) line += alphabet[random() % (sizeof alphabet / sizeof alphabet[0] - 1)];
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
    ASSERT_NE(nullptr, argv);
    // Copied before LocalFree, which releases the pointers and the strings together as one block.
    const std::vector<std::wstring> system(argv, argv + argc);
    LocalFree(argv);
    const std::vector<std::wstring> ours = Args(line.c_str());
    ASSERT_EQ(system, ours) << Narrow(line);
  }
}
#endif

// Switches match as a whole and in any letter case, so /Qn counts and /SILENTLY doesn't. The first
// run mode stays and later ones are reported as ignored, while for /LOG= the last path given
// stays: the empty /LOG= after y.log is reported and doesn't clear it.
TEST(CommandLineRequest, EachSwitchSetsItsPartOfTheRequest) {
  struct Case {
    const wchar_t* line;
    // The numbers in a row stand in this order. "0, 1, 0, 0" after the mode is therefore a run
    // that isn't silent but is the uninstall copy. /UNINSTALL_COPY sets both mode and copy flag,
    // and neither when a mode came before it.
    int32_t mode, silent, copy, usage, wait;
    const wchar_t* log;
    // Every argument that had no effect, spelled as typed and in the order of the line, in the
    // form IgnoredText builds.
    const wchar_t* ignored;
  } cases[] = {
      {L"setup.exe", kModeUndecided, 0, 0, 0, 0, L"", L""},
      {L"setup.exe /s /Silent -S /VERYSILENT /quiet /Qn", kModeUndecided, 1, 0, 0, 0, L"", L""},
      {L"setup.exe /SILENTLY /QUIETLY /qn+ /Q", kModeUndecided, 0, 0, 0, 0, L"",
       L"[/SILENTLY: not understood][/QUIETLY: not understood][/qn+: not understood][/Q: not understood]"},
      {L"setup.exe /UNINSTALL /REPAIR", kModeUninstall, 0, 0, 0, 0, L"", L"[/REPAIR: the run mode was chosen before]"},
      {L"setup.exe /repair /UNINSTALL", kModeRepair, 0, 0, 0, 0, L"", L"[/UNINSTALL: the run mode was chosen before]"},
      {L"setup.exe /UPGRADE", kModeUpgrade, 0, 0, 0, 0, L"", L""},
      {L"setup.exe /UNINSTALL_COPY /UNINSTALL", kModeUninstall, 0, 1, 0, 0, L"",
       L"[/UNINSTALL: the run mode was chosen before]"},
      {L"setup.exe /UNINSTALL /UNINSTALL_COPY", kModeUninstall, 0, 0, 0, 0, L"",
       L"[/UNINSTALL_COPY: the run mode was chosen before]"},
      {L"setup.exe /? /help /HELPME -?", kModeUndecided, 0, 0, 1, 0, L"",
       L"[/HELPME: not understood][-?: not understood]"},
      {L"setup.exe /wait /WAITING", kModeUndecided, 0, 0, 0, 1, L"", L"[/WAITING: not understood]"},
      {L"setup.exe \"/LOG=C:\\a b\\x.log\" /log=y.log /LOG= /LOGFILE=z /LOG z", kModeUndecided, 0, 0, 0, 0, L"y.log",
       L"[/LOG=: no path][/LOGFILE=z: not understood][/LOG: not understood][z: not understood]"},
      {L"setup.exe \"\"", kModeUndecided, 0, 0, 0, 0, L"", L"[: not understood]"},
  };
  for (const Case& c : cases) {
    const RunRequest r = Parse(c.line);
    const std::string what = Narrow(c.line);
    EXPECT_EQ(c.mode, r.mode) << what;
    EXPECT_EQ(c.silent, r.silent) << what;
    EXPECT_EQ(c.copy, r.isUninstallCopy) << what;
    EXPECT_EQ(c.usage, r.usageRequested) << what;
    EXPECT_EQ(c.wait, r.waitForCopy) << what;
    EXPECT_EQ(std::wstring(c.log), r.logPath) << what;
    EXPECT_EQ(std::wstring(c.ignored), IgnoredText(r)) << what;
    // None of these lines names a folder, so the flag must stay off whatever else was parsed.
    EXPECT_FALSE(r.installDirGiven) << what;
  }
}

TEST(CommandLineCopy, TheCopysArgumentsReadBackAsTheSameRequest) {
  struct Case {
    RunRequest request;
    std::wstring text;  // empty: refused
  };
  // Fills only the fields the copy's arguments are built from here; the run mode keeps its
  // default.
  auto request = [](int32_t silent, std::wstring log, std::wstring launcher) {
    RunRequest r;
    r.silent = silent;
    r.logPath = std::move(log);
    r.launcher = std::move(launcher);
    return r;
  };
  const Case cases[] = {
      {request(0, L"", L""), L"/UNINSTALL_COPY"},
      {request(1, L"", L""), L"/UNINSTALL_COPY /S"},
      {request(1, L"C:\\a b\\run log.txt", L""), L"/UNINSTALL_COPY /S /LOG=\"C:\\a b\\run log.txt\""},
      {request(0, L"C:\\x.log", L"C:\\Program Files\\P\\Uninstall.exe"),
       L"/UNINSTALL_COPY /LOG=\"C:\\x.log\" /LAUNCHER=\"C:\\Program Files\\P\\Uninstall.exe\""},
      // A closing backslash is doubled so that the quote after it still closes the argument.
      {request(0, L"C:\\odd\\", L""), L"/UNINSTALL_COPY /LOG=\"C:\\odd\\\\\""},
      // A quote would end the argument early.
      {request(0, L"C:\\a\"b.log", L""), L""},
      {request(0, L"", L"C:\\a\"b\\Uninstall.exe"), L""},
  };
  for (const Case& c : cases) {
    // Preset so that a refusal is seen to clear the output: the text must be empty afterwards, not
    // left as it was.
    std::wstring text = L"<unset>";
    const uint32_t r = FormatCopyArguments(c.request, &text);
    const std::string what = Narrow(c.text);
    if (c.text.empty()) {
      EXPECT_EQ(Q_E_INVALIDARG, r) << Narrow(c.request.logPath);
      EXPECT_EQ(L"", text);
      continue;
    }
    ASSERT_EQ(Q_OK, r) << what;
    EXPECT_EQ(c.text, text) << what;
    // The first argument is taken as the program path, so one has to stand in front, or
    // /UNINSTALL_COPY itself would be swallowed as that.
    const RunRequest back = Parse(L"\"C:\\t\\Uninstallation_00000001.exe\" " + text);
    // The request never set a mode. It comes from /UNINSTALL_COPY alone, which every accepted text
    // begins with.
    EXPECT_EQ(kModeUninstall, back.mode) << what;
    EXPECT_EQ(1, back.isUninstallCopy) << what;
    EXPECT_EQ(c.request.silent, back.silent) << what;
    EXPECT_EQ(c.request.logPath, back.logPath) << what;
    EXPECT_EQ(c.request.launcher, back.launcher) << what;
    EXPECT_EQ(L"", IgnoredText(back)) << what;
  }
  // The same default request is formatted without trouble when there is somewhere to put the text,
  // so the null pointer alone is the cause.
  EXPECT_EQ(Q_E_INVALIDARG, FormatCopyArguments(RunRequest(), nullptr));
}

TEST(CommandLineUsage, ListsEverySwitchAPersonGivesAndNoneOfTheProgramsOwn) {
  const std::wstring usage = CommandLineUsage(L"Product-2.0-Setup.exe");
  // A find result of zero means the usage starts with this text, not merely that it contains it.
  EXPECT_EQ(0u, usage.find(L"Product-2.0-Setup.exe [/S] [/LOG=<file>]")) << Narrow(usage);
  EXPECT_NE(std::wstring::npos, usage.find(L"\nUninstall.exe [/S] [/WAIT] [/LOG=<file>] [/D=<folder>]\n"))
      << Narrow(usage);
  // Each entry has a line break at both ends and a tab between switches and description, so it
  // matches only a complete line. Adding a spelling to a switch or rewording its description means
  // changing the entry here.
  for (const wchar_t* line : {L"\n/S, /SILENT, /VERYSILENT, /QUIET, /QN, -S\trun without any window or question\n",
                              L"\n/LOG=<file>\tappend a log of the run to <file> (UTF-8)\n",
                              L"\n/WAIT\tthe uninstaller waits for its copy and ends with its exit code\n",
                              L"\n/D=<folder>\tinstall into, or uninstall from, <folder>: the last argument, unquoted, "
                              L"blanks allowed\n",
                              L"\n/DIR=<folder>, INSTALLDIR=<folder>\tthe same in one argument, quoted when <folder> "
                              L"has blanks\n",
                              L"\n/UNINSTALL\tuninstall in this process\n", L"\n/?, /HELP\tthis text\n"}) {
    EXPECT_NE(std::wstring::npos, usage.find(line)) << Narrow(line) << "\n" << Narrow(usage);
  }
  // Searched as bare text anywhere in the usage. /UNINSTALL may be listed and /UNINSTALL_COPY
  // still counts as absent, because the longer text has to occur in full.
  for (const wchar_t* own : {L"/UNINSTALL_COPY", L"/REPAIR", L"/UPGRADE", L"/LAUNCHER"}) {
    EXPECT_EQ(std::wstring::npos, usage.find(own)) << Narrow(own);
  }
  // Started as the installed uninstaller, the usage names that file and its switches.
  const std::wstring uninstall = CommandLineUsage(L"Uninstall.exe");
  // The blank line right after the switches shows that this form has a single synopsis line, where
  // the setup program's has a second one for Uninstall.exe.
  EXPECT_EQ(0u, uninstall.find(L"Uninstall.exe [/S] [/WAIT] [/LOG=<file>] [/D=<folder>]\n\n")) << Narrow(uninstall);
  // Without a file name the usage falls back to Setup.exe.
  EXPECT_EQ(0u, CommandLineUsage(nullptr).find(L"Setup.exe ["));
}

// /D= takes everything up to the end of the line, /DIR= and INSTALLDIR= just their own argument.
// So "/d=C:\a /S" gives the folder "C:\a /S" and no silent run, while "/DIR=C:\a b" gives "C:\a"
// and reports b as not understood. When several are given the last one counts, and the earlier one
// isn't reported as ignored.
TEST(CommandLineRequest, TheFolderSwitchesTakeTheirFolderAsEachPeerWritesIt) {
  struct Case {
    const wchar_t* line;
    // Null means that no folder switch was on the line. An empty string means that one was given
    // without a value, which still sets installDirGiven, so the two cases stay distinct.
    const wchar_t* folder;
    FolderSource source;
    int32_t silent;
    const wchar_t* ignored;
  } cases[] = {
      // The rest of the line, unquoted, blanks (also two in a row) and all; closing blanks go.
      {L"setup.exe /S /D=C:\\Program Files\\My  App x  ", L"C:\\Program Files\\My  App x", FolderSource::kNsisSwitch, 1,
       L""},
      {L"setup.exe /d=C:\\a /S", L"C:\\a /S", FolderSource::kNsisSwitch, 0, L""},
      // Quoted, the switch is one argument and still the last.
      {L"setup.exe \"/D=C:\\a b\" /S", L"C:\\a b", FolderSource::kNsisSwitch, 0, L""},
      {L"setup.exe /D=", L"", FolderSource::kNsisSwitch, 0, L""},
      {L"setup.exe /DIR=\"C:\\Program Files\\My App\" /S", L"C:\\Program Files\\My App", FolderSource::kDirSwitch, 1,
       L""},
      {L"setup.exe \"/dir=C:\\a b\\\\\"", L"C:\\a b\\", FolderSource::kDirSwitch, 0, L""},
      {L"setup.exe /DIR=C:\\a b", L"C:\\a", FolderSource::kDirSwitch, 0, L"[b: not understood]"},
      {L"setup.exe INSTALLDIR=\"\\\\srv\\share\\My App\"", L"\\\\srv\\share\\My App", FolderSource::kPropertyForm, 0,
       L""},
      {L"setup.exe installdir=x /DIR=C:\\last", L"C:\\last", FolderSource::kDirSwitch, 0, L""},
      // Not a folder switch.
      {L"setup.exe /DIRECTORY=C:\\a /D C:\\b INSTALL=C:\\c", nullptr, FolderSource::kScript, 0,
       L"[/DIRECTORY=C:\\a: not understood][/D: not understood][C:\\b: not understood][INSTALL=C:\\c: not understood]"},
  };
  for (const Case& c : cases) {
    const RunRequest r = Parse(c.line);
    const std::string what = Narrow(c.line);
    EXPECT_EQ(c.folder != nullptr, r.installDirGiven) << what;
    EXPECT_EQ(std::wstring(c.folder ? c.folder : L""), r.installDir) << what;
    // Compared as numbers, so that a failure prints readable values for the scoped enumeration.
    EXPECT_EQ((int)c.source, (int)r.installDirSource) << what;
    EXPECT_EQ(c.silent, r.silent) << what;
    EXPECT_EQ(std::wstring(c.ignored), IgnoredText(r)) << what;
  }
}

TEST(CommandLineCopy, TheCopyIsToldTheFolderItWasAskedFor) {
  // The first folder has two blanks in a row and a closing backslash, the last one is a quoted
  // network path: all of it must survive being written and parsed again.
  for (const wchar_t* line : {L"Uninstall.exe /S /D=C:\\Program Files\\My  App\\", L"Uninstall.exe /DIR=C:\\x",
                              L"Uninstall.exe INSTALLDIR=\"\\\\srv\\s\\a b\""}) {
    const RunRequest request = Parse(line);
    std::wstring text;
    ASSERT_EQ(Q_OK, FormatCopyArguments(request, &text)) << Narrow(line);
    const RunRequest back = Parse(L"copy.exe " + text);
    EXPECT_TRUE(back.installDirGiven) << Narrow(text);
    // Only the folder has to come back the same; the source isn't compared, since the copy may be
    // told in another form than the person used.
    EXPECT_EQ(request.installDir, back.installDir) << Narrow(text);
    EXPECT_EQ(L"", IgnoredText(back)) << Narrow(text);
  }
  // The launcher's own folder goes as its file, not as a folder the person asked for.
  RunRequest launcher;
  launcher.launcher = L"C:\\P\\Uninstall.exe";
  launcher.installDir = L"C:\\P";
  // The source decides here, not the flag: installDirGiven is set too, and still no folder switch
  // may appear in the text.
  launcher.installDirSource = FolderSource::kLauncher;
  launcher.installDirGiven = true;
  std::wstring text;
  ASSERT_EQ(Q_OK, FormatCopyArguments(launcher, &text));
  EXPECT_EQ(L"/UNINSTALL_COPY /LAUNCHER=\"C:\\P\\Uninstall.exe\"", text);
}

// InstallFolderProblem gives null for an acceptable folder and otherwise the reason. A drive or a
// share alone is too little, with or without a closing backslash: "\\server\share\" fails and
// "\\server\share\My App" passes. "C:relative" depends on the drive's current folder, so it isn't
// absolute. A colon after the drive's own is refused, as are device prefixes, wildcards, control
// characters and references that were never expanded.
TEST(CommandLineFolder, OnlyAnAbsoluteFolderBelowARootCanBeAnInstallFolder) {
  struct Case {
    const wchar_t* folder;
    bool accepted;
  } cases[] = {
      {L"C:\\Program Files\\My App", true},
      {L"c:/Program Files/My App", true},
      {L"D:\\x", true},
      {L"\\\\server\\share\\My App", true},
      {L"\\\\server\\share\\", false},
      {L"\\\\server\\share", false},
      {L"C:\\", false},
      {L"C:", false},
      {L"C:/", false},
      {L"", false},
      {L"relative\\folder", false},
      {L"\\rooted\\without\\drive", false},
      {L"C:relative", false},
      {L"\\\\server", false},
      {L"\\\\?\\C:\\x", false},
      {L"\\\\.\\C:\\x", false},
      {L"C:\\a\"b", false},
      {L"C:\\a|b", false},
      {L"C:\\a*", false},
      {L"C:\\a\\b:stream", false},
      {L"C:\\a\tb", false},
      {L"C:\\$(pf32)\\x", false},
  };
  for (const Case& c : cases) {
    const wchar_t* problem = InstallFolderProblem(c.folder);
    // A null reason is replaced by an empty text before it reaches Narrow, since a wstring can't
    // be built from a null pointer.
    EXPECT_EQ(c.accepted, problem == nullptr) << Narrow(c.folder) << ": " << Narrow(problem ? problem : L"");
  }
  EXPECT_NE(nullptr, InstallFolderProblem(nullptr));
}
