// quillon-test: prefixes=64,32 timeout=600
// "QuillonPack new": a first product in one command. Its folder passes the check without a
// problem, builds, installs silently (files, program-menu shortcuts, the entry in the list of
// installed programs) and the registered quiet uninstallation removes all of it. A product code of
// its own each time; a folder that already has a script, a name that cannot be a folder and a
// version that does not read are refused with nothing made.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/PackerRun.h"
#include "tools/ScriptCheck.h"

using qtest::Pack;
using qtest::PackRun;
using qtest::Q;
using qtest::ScratchDir;

namespace {

// Drives "QuillonPack new" from an empty scratch folder to an installed and removed product. The
// first test makes a product, checks it, builds an installer, runs it silently, compares files,
// shortcuts and the registry entry, then runs the uninstall command found in that entry and looks
// for leftovers. Its steps depend on each other in that order, and the product code read back from
// the generated script is what links the folder to the registry entry. It writes to Program Files,
// the common program menu and HKEY_LOCAL_MACHINE, so it needs the rights for that. The second test
// stays in the scratch folder and covers refusals and their exit codes.
std::wstring ShellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  EXPECT_EQ(S_OK, SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path));
  return path;
}

// A value of the product's entry (32-bit view), or "(none)".
std::wstring EntryValue(const std::wstring& code, const wchar_t* name) {
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + code;
  HKEY opened = nullptr;
  // The view is named explicitly because a 64-bit test process would otherwise look in the 64-bit
  // part of the registry and miss the entry.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS)
    return L"(none)";
  wchar_t data[1024] = {};
  // One character of the buffer is withheld from the call, because a registry string need not be
  // stored with its closing zero; the zeroed last element then ends the text.
  DWORD size = sizeof data - sizeof(wchar_t), type = 0;
  const LONG r = RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(opened);
  // A missing value, a value of another type and one too long for the buffer all give "(none)",
  // the same answer as a missing key.
  return r == ERROR_SUCCESS && type == REG_SZ ? data : L"(none)";
}

std::string ProductCodeOf(const std::wstring& product) {
  std::string script;
  EXPECT_TRUE(qtest::ReadFileBytes(product + L"\\PackageFiles\\SetupScript.xml", &script));
  // 13 is the length of "<ProductCode>", so the result starts at the opening brace and ends before
  // the closing tag. The script must hold the element; nothing here tells its absence apart.
  const size_t at = script.find("<ProductCode>") + 13;
  return script.substr(at, script.find("</ProductCode>") - at);
}

TEST(NewProduct, MakesAProductThatChecksCleanBuildsInstallsAndUninstallsCompletely) {
  ScratchDir dir(L"qnp");
  const std::wstring product = dir / L"QuillPad";
  // The blank in the name tests quoting on the command line and in paths. The "&" in the publisher
  // has to be escaped in the generated XML, and must come back as a plain "&" in the folder name
  // and the registry entry.
  const PackRun made =
      Pack(dir, L"new " + Q(product) + L" --name \"Quill Pad\" --publisher \"Quill & Works\" --version 1.2.3.4");
  ASSERT_EQ(0, made.code) << made.out << made.err;
  EXPECT_EQ(0u, made.out.find("made " + qtest::Utf8(product))) << made.out;
  std::vector<CheckProblem> problems;
  // The check runs twice: in this process, where each problem is reported as its own failure, and
  // through the program, whose summary line must also count no warnings.
  CheckProduct(product, &problems);
  for (const CheckProblem& p : problems) ADD_FAILURE() << qtest::Utf8(CheckProblemLine(p));
  const PackRun check = Pack(dir, L"check " + Q(product));
  EXPECT_EQ("check: 0 error(s), 0 warning(s)\n", check.out);
  const std::string code = ProductCodeOf(product);
  // A GUID in braces has 32 digits, 4 hyphens and 2 braces, 38 characters. The ASSERT matters
  // because the code is part of the registry path used below.
  ASSERT_EQ(38u, code.size()) << code;
  const std::wstring wcode = qtest::Wide(code);

  const std::wstring setup = dir / L"QuillPadSetup.exe";
  const PackRun built =
      Pack(dir, L"build " + Q(product) + L" -o " + Q(setup) + L" --stub " + Q(qtest::BinDir() + L"\\Quillon.exe"));
  ASSERT_EQ(0, built.code) << built.out << built.err;

  // The engine installs as a 32-bit program, so on 64-bit Windows its Program Files folder is the
  // one with "(x86)".
  const std::wstring maker =
      std::wstring(L"C:\\Program Files") + (qtest::Is64BitPrefix() ? L" (x86)" : L"") + L"\\Quill & Works";
  const std::wstring installed = maker + L"\\Quill Pad";
  const std::wstring menu = ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\Quill Pad";
  // Removes what an earlier, broken run may have left. Otherwise old files could satisfy the
  // checks after the installation, or keep the publisher's folder from being removed at the end.
  qtest::DeleteTree(maker);
  ASSERT_EQ(0, qtest::RunAndWait(Q(setup) + L" /S", 120000));
  EXPECT_TRUE(qtest::FileExists(installed + L"\\ReadMe.txt"));
  EXPECT_TRUE(qtest::FileExists(installed + L"\\Uninstall.exe"));
  EXPECT_TRUE(qtest::FileExists(menu + L"\\Quill Pad ReadMe.lnk"));
  EXPECT_TRUE(qtest::FileExists(menu + L"\\Uninstall Quill Pad.lnk"));
  EXPECT_EQ(L"Quill Pad", EntryValue(wcode, L"DisplayName"));
  EXPECT_EQ(L"Quill & Works", EntryValue(wcode, L"Publisher"));
  EXPECT_EQ(L"1.2.3.4", EntryValue(wcode, L"DisplayVersion"));
  EXPECT_EQ(installed, EntryValue(wcode, L"InstallLocation"));
  const std::wstring quiet = EntryValue(wcode, L"QuietUninstallString");
  // The path holds blanks, so the entry must store it in quotes. The exact string is compared
  // first and then run unchanged, as a deployment tool would do.
  EXPECT_EQ(L"\"" + installed + L"\\Uninstall.exe\" /S /WAIT", quiet);

  // The deployment uninstallation, as the entry gives it.
  EXPECT_EQ(0, qtest::RunAndWait(quiet, 120000));
  EXPECT_FALSE(qtest::FileExists(installed));
  // The publisher's folder has to go as well, not just the product's folder inside it. The looks
  // come straight after the run returns, so the removal must be finished by then.
  EXPECT_FALSE(qtest::FileExists(maker));
  EXPECT_FALSE(qtest::FileExists(menu));
  EXPECT_EQ(L"(none)", EntryValue(wcode, L"DisplayName"));
  // The checks above are EXPECTs and let the test go on, so this clears the folder even after a
  // failed uninstallation.
  qtest::DeleteTree(maker);
}

TEST(NewProduct, GivesEachProductItsOwnCodeAndRefusesWhatItCannotMake) {
  ScratchDir dir(L"qnq");
  const std::wstring a = dir / L"A", b = dir / L"B";
  const std::wstring rest = L" --name Pad --publisher Maker --version 1.0.0.0";
  ASSERT_EQ(0, Pack(dir, L"new " + Q(a) + rest).code);
  ASSERT_EQ(0, Pack(dir, L"new " + Q(b) + rest).code);
  // Both products were made with the same name, publisher and version, so the code cannot be
  // derived from those three alone.
  EXPECT_NE(ProductCodeOf(a), ProductCodeOf(b));

  // A folder with a script keeps it.
  std::string before;
  ASSERT_TRUE(qtest::ReadFileBytes(a + L"\\PackageFiles\\SetupScript.xml", &before));
  PackRun r = Pack(dir, L"new " + Q(a) + rest);
  EXPECT_EQ(1, r.code);
  EXPECT_EQ("QuillonPack: " + qtest::Utf8(a) + " already holds PackageFiles\\SetupScript.xml; it is left as it is\n",
            r.err);
  std::string after;
  ASSERT_TRUE(qtest::ReadFileBytes(a + L"\\PackageFiles\\SetupScript.xml", &after));
  EXPECT_EQ(before, after);

  // Each row has a single fault, and the whole error text is compared. The version rows end in the
  // same messages that VersionProblem gives in the check.
  const struct {
    const wchar_t* args;
    const char* err;
  } refused[] = {
      {L" --name \"A/B\" --publisher Maker --version 1.0.0.0",
       "QuillonPack: the product name \"A/B\" holds a character a folder name cannot hold (\\ / : * ? \" < > | or a "
       "control character); it also names the install folder\n"},
      {L" --name Pad --publisher \"Maker.\" --version 1.0.0.0",
       "QuillonPack: the publisher \"Maker.\" begins with a blank or ends with a dot or a blank, which a folder name "
       "cannot\n"},
      {L" --name \"$(pf32)\" --publisher Maker --version 1.0.0.0",
       "QuillonPack: the product name \"$(pf32)\" holds \"$(\" or \"$[\", which the script reads as a reference\n"},
      {L" --name Pad --publisher Maker --version 1.0",
       "QuillonPack: <Version> \"1.0\": not a version of four numbers (such as 1.2.0.7)\n"},
      {L" --name Pad --publisher Maker --version 1.0.0.70000",
       "QuillonPack: <Version> \"1.0.0.70000\": the part 70000 is above 65535 (each part of a version is 0 to 65535)\n"},
  };
  // All refused commands share this folder. It must still be missing after each one, since a
  // folder left by one row would make the next row's look at it fail.
  const std::wstring c = dir / L"C";
  for (const auto& x : refused) {
    r = Pack(dir, L"new " + Q(c) + x.args);
    EXPECT_EQ(1, r.code) << qtest::Utf8(x.args);
    EXPECT_EQ(x.err, r.err) << qtest::Utf8(x.args);
    EXPECT_FALSE(qtest::FileExists(c)) << qtest::Utf8(x.args);
  }
  // Exit code 2 marks a command line that is not understood, against 1 for values that were read
  // and refused. The rows are no options, a missing option, an option without its value, a
  // repeated option and an unknown one.
  for (const wchar_t* args : {L"", L" --name Pad --publisher Maker", L" --name Pad --publisher Maker --version",
                              L" --name Pad --name Pad2 --publisher Maker --version 1.0.0.0", L" --bogus x"})
    EXPECT_EQ(2, Pack(dir, L"new " + Q(c) + args).code) << qtest::Utf8(args);
}

}  // namespace
