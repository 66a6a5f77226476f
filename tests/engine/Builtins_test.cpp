// quillon-test: prefixes=64,32
// The built-in folder variables, read from the real shell folders of the prefix: the 32/64-bit
// rules, the parent of the all-users desktop, the source root and program path, and the
// precedence of the script's own definitions.
#include "engine/SetupScript.h"

#include <shlobj.h>

#include <cwctype>
#include <memory>
#include <string>

#include "actions/ScriptNode.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// The last byte of the zeroed buffer is never offered to the conversion, so the result is
// terminated even when the text fills the rest. Characters the ANSI code page lacks don't survive,
// so the paths passed in must be expressible in it.
std::string Ansi(const std::wstring& w) {
  char buf[1024] = {};
  WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, buf, sizeof buf - 1, nullptr, nullptr);
  return buf;
}

// Turns a failed lookup into the text "<missing>", so a test can compare absence like a value. A
// variable that is defined but empty gives an empty string instead.
std::wstring String(const CSetupScript& script, const char* name) {
  CCodePageString out;
  if (script.GetString(name, out) != 0) return L"<missing>";
  return out.W();
}

// The size test must come first: with a tail longer than the text, the unsigned subtraction would
// wrap around.
bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = (wchar_t)towlower(c);
  return s;
}

bool IsFolder(const std::wstring& path) {
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
  // comparison a path that doesn't exist would pass as a folder.
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The names NoSourceRootDefinesNothing expects to be absent. A new built-in belongs here too, or
// that test says nothing about it.
const char* const kNames[] = {"pf32",    "pf",          "pf64",          "sys32",      "sys",          "sys64",
                              "win",     "userappdata", "commonappdata", "usercommon", "userprograms", "commonprograms",
                              "srcroot", "userdesktop", "commondesktop", "srcexe",     "language"};

class BuiltinsTest : public ::testing::Test {
 protected:
  // Loads a script whose CustomInfo holds the given elements, defines the built-ins, expands.
  void Load(const std::string& customInfo, const char* sourceRoot, int32_t expectDefined = TRUE) {
    // The elements go in as raw markup, so a caller has to pass well-formed XML and escape any
    // ampersand or angle bracket itself.
    const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config><CustomInfo>" + customInfo +
                             "</CustomInfo><Action name=\"Insall\"/></Config>\n";
    const std::wstring path = m_dir / L"SetupScript.xml";
    // Fatal assertions need a function that returns void, and a failing one leaves Load only: the
    // calling test goes on.
    ASSERT_TRUE(qtest::WriteFileBytes(path, text));
    ASSERT_RESULT(0, m_script.LoadFile(Ansi(path).c_str()));
    // Must stand between loading and expanding, because Expand resolves references such as
    // $(srcroot) from the values defined here. Where FALSE is expected, Expand still has to
    // succeed, which it can because that script holds no reference.
    ASSERT_EQ(expectDefined, m_script.DefineBuiltins(sourceRoot));
    ASSERT_RESULT(0, m_script.Expand());
  }
  qtest::ScratchDir m_dir{L"bi"};
  CSetupScript m_script;
};

}  // namespace

TEST_F(BuiltinsTest, ProgramAndSystemFoldersFollowTheSystemsWidth) {
  Load("", "C:\\pkg\\");
  for (const char* name : kNames) {
    printf("%-15s %ls\n", name, String(m_script, name).c_str());
  }
  const std::wstring pf32 = String(m_script, "pf32"), pf = String(m_script, "pf"), pf64 = String(m_script, "pf64");
  const std::wstring sys32 = String(m_script, "sys32"), sys = String(m_script, "sys"),
                     sys64 = String(m_script, "sys64");
  // The names without a number follow the 32-bit ones on both widths, not the width of the system.
  EXPECT_EQ(pf32, pf);
  EXPECT_EQ(sys32, sys);
  if (qtest::Is64BitPrefix()) {
    EXPECT_TRUE(EndsWith(pf32, L"\\Program Files (x86)")) << pf32;
    EXPECT_TRUE(EndsWith(pf64, L"\\Program Files")) << pf64;
    // " (x86)" is six characters: cutting them from "C:\Program Files (x86)" leaves "C:\Program
    // Files".
    EXPECT_EQ(pf32.substr(0, pf32.size() - 6), pf64);
    // The directory names run against the variable names: on 64-bit Windows the 32-bit system
    // files are in SysWOW64 and the 64-bit ones in System32.
    EXPECT_TRUE(EndsWith(Lower(sys32), L"\\syswow64")) << sys32;
    EXPECT_TRUE(EndsWith(Lower(sys64), L"\\system32")) << sys64;
    // Both last components have eight letters, so the cut leaves the Windows folder with its
    // closing backslash on each side.
    EXPECT_EQ(Lower(sys32.substr(0, sys32.size() - 8)), Lower(sys64.substr(0, sys64.size() - 8)));
  } else {
    EXPECT_TRUE(EndsWith(pf32, L"\\Program Files")) << pf32;
    EXPECT_EQ(pf32, pf64);
    EXPECT_TRUE(EndsWith(Lower(sys32), L"\\system32")) << sys32;
    EXPECT_EQ(sys32, sys64);
  }
  for (const std::wstring& folder : {pf32, pf64, sys32, sys64}) EXPECT_TRUE(IsFolder(folder)) << folder;
}

TEST_F(BuiltinsTest, ShellFoldersSourceRootProgramAndLanguage) {
  Load("<Pkg>$(srcroot)\\PackageFiles</Pkg><Lang>$(language)</Lang>", "C:\\pkg\\");
  wchar_t windows[Q_PATH] = {};
  ASSERT_NE(0u, GetWindowsDirectoryW(windows, Q_PATH));
  EXPECT_EQ(Lower(windows), Lower(String(m_script, "win")));
  for (const char* name : {"userappdata", "commonappdata", "userprograms", "commonprograms", "userdesktop",
                           "commondesktop", "usercommon"}) {
    const std::wstring value = String(m_script, name);
    EXPECT_TRUE(IsFolder(value)) << name << " " << qtest::Utf8(value);
  }
  // usercommon: the folder of the all-users desktop, with its closing backslash.
  const std::wstring common = String(m_script, "usercommon");
  const std::wstring desktop = String(m_script, "commondesktop");
  ASSERT_TRUE(EndsWith(common, L"\\")) << qtest::Utf8(common);
  // Guarantees that something follows the common part, so the two checks below compare a real
  // remainder.
  ASSERT_GT(desktop.size(), common.size());
  EXPECT_EQ(common, desktop.substr(0, common.size()));
  EXPECT_EQ(std::wstring::npos, desktop.find(L'\\', common.size())) << qtest::Utf8(desktop);

  EXPECT_EQ(L"C:\\pkg\\", String(m_script, "srcroot"));
  // The source root keeps its closing backslash and the script adds its own, so the doubled one is
  // expected: nothing normalises the joined path.
  EXPECT_EQ(L"C:\\pkg\\\\PackageFiles", String(m_script, "Pkg"));
  wchar_t exe[Q_PATH] = {};
  ASSERT_NE(0u, GetModuleFileNameW(nullptr, exe, Q_PATH));
  EXPECT_EQ(exe, String(m_script, "srcexe"));
  // The variable holds the language as a decimal number. The next check reads it through
  // $(language), so it also covers the expansion.
  EXPECT_EQ(std::to_wstring(m_script.Language()), String(m_script, "language"));
  EXPECT_EQ(std::to_wstring(m_script.Language()), String(m_script, "Lang"));
}

TEST_F(BuiltinsTest, ScriptDefinitionsOfBuiltInNamesWin) {
  Load("<pf32>C:\\Mine</pf32><Dir>$(pf32)\\Sub</Dir><Win>$(win)</Win>", "C:\\pkg\\");
  EXPECT_EQ(L"C:\\Mine", String(m_script, "pf32"));
  // The reference resolves to the script's C:\Mine, so the precedence holds during expansion as
  // well as in a direct lookup.
  EXPECT_EQ(L"C:\\Mine\\Sub", String(m_script, "Dir"));
  // pf normally equals pf32, but it has a value of its own and doesn't follow the script's change.
  EXPECT_NE(L"C:\\Mine", String(m_script, "pf"));
  // The two names differ only in case, yet the script's one can refer to the built-in one and take
  // its value.
  EXPECT_EQ(String(m_script, "win"), String(m_script, "Win"));
}

TEST_F(BuiltinsTest, NoSourceRootDefinesNothing) {
  for (const char* root : {(const char*)nullptr, ""}) {
    Load("", root, FALSE);
    // Even names that have nothing to do with the source root, such as pf32 and language, stay
    // undefined: the definition is all or nothing.
    for (const char* name : kNames) EXPECT_EQ(L"<missing>", String(m_script, name)) << name;
  }
}

TEST_F(BuiltinsTest, RedirectionIsOnAgainAfterwards) {
  if (!qtest::Is64BitPrefix()) GTEST_SKIP() << "no redirection on a 32-bit system";
  // A file only in the 64-bit system folder is invisible through system32 while redirection is on.
  const std::wstring name = L"quillon_builtins_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  // A 32-bit process reaches the real System32 through the sysnative alias, whatever the state of
  // redirection. The process id in the name keeps runs at the same time apart.
  const std::wstring native = L"C:\\windows\\sysnative\\" + name;
  ASSERT_TRUE(qtest::WriteFileBytes(native, "x"));
  Load("", "C:\\pkg\\");
  // The attributes are taken before the file is deleted and judged afterwards. Had DefineBuiltins
  // left redirection off, system32 would show the file and this would return its attributes.
  const DWORD seen = GetFileAttributesW((L"C:\\windows\\system32\\" + name).c_str());
  DeleteFileW(native.c_str());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, seen);
}

TEST(BuiltinsExample, TheExampleProductsScriptLoadsAndExpands) {
  const std::wstring package = qtest::SourceDir() + L"\\examples\\FerrowUKey\\";
  CSetupScript script;
  ASSERT_RESULT(0, script.LoadFile(Ansi(package + L"PackageFiles\\SetupScript.xml").c_str()));
  // Set before DefineBuiltins, which defines the language variable.
  script.SetLanguage(1);
  ASSERT_EQ(TRUE, script.DefineBuiltins(Ansi(package).c_str()));
  ASSERT_RESULT(0, script.Expand());
  const std::wstring pf32 = String(script, "pf32");
  EXPECT_EQ(pf32 + L"\\Ferrow\\UKeyTool", String(script, "InstallDir"));
  EXPECT_EQ(L"Ferrow U-Key User Tool Setup", String(script, "IDS_MAIN_UI_INSTALL_TITLE"));
  EXPECT_EQ(L"Finish", String(script, "IDS_BTN_FININSH"));
  // These names are matched as the script spells them, "Insall" included; respelling one here
  // would make the lookup miss.
  for (const char* group : {"Insall", "Install Finish", "Uninstall", "Uninstall Finish"}) {
    EXPECT_NE(nullptr, std::unique_ptr<CScriptNode>(script.FindGroup("Action", group)).get()) << group;
  }
  // The caller owns the node FindGroup returns. The child found below is held as a plain pointer
  // and used while this one is alive.
  std::unique_ptr<CScriptNode> install(script.FindGroup("Action", "Insall"));
  ASSERT_NE(nullptr, install);
  CCodePageString src;
  CScriptNode* copy = install->FindChild("File");
  ASSERT_NE(nullptr, copy);
  ASSERT_RESULT(0, copy->GetAttribute("Src", src));
  // The package path ends in a backslash and the attribute adds another after $(srcroot), hence
  // the two in a row.
  EXPECT_EQ(package + L"\\PackageFiles\\Program\\*", src.W());
}
