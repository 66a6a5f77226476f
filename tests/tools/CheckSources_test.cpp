// The check's rules for where a Src comes from and where the product goes, as tables: a source
// followed through the variables as written to a built-in folder (fine) or to a literal path of
// the build machine or a relative one (errors with the fix); an install folder that is not
// absolute.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"
#include "tests/tools/CheckFixture.h"
#include "tools/CheckSources.h"

using namespace qcheck;

namespace {

VariableTexts Variables() {
  VariableTexts v;
  v.values = {{"ResourceRoot", "$(srcroot)\\PackageFiles"},
              {"Bin", "$(ResourceRoot)\\bin"},
              {"BuildDir", "C:\\work\\out"},
              {"Empty", ""},
              {"Loop", "$(Loop)"},
              {"InstallDir", "$(pf32)\\Maker"}};
  v.builtins = {"srcroot", "srcexe", "pf32", "sys64", "win"};
  return v;
}

TEST(CheckSources, AllowsThePackageAndBuiltInFoldersAndNamesEveryOtherSource) {
  const struct {
    const char* src;
    const char* problem;
  } cases[] = {
      {"$(srcroot)\\PackageFiles\\app.dll", ""},
      {"$(srcexe)", ""},
      {"$(Bin)\\x64\\tool.dll", ""},  // through two variables to $(srcroot)
      {"$(sys64)\\drivers\\x.sys", ""},
      {"\"$(ResourceRoot)\\settings.reg\"", ""},  // quoted for regedit
      {"\"bin\\settings.reg\"",
       "<File> Src=\"\"bin\\settings.reg\"\": a relative path, read from the folder the installer runs in, not from "
       "the package; write $(srcroot)\\PackageFiles\\bin\\settings.reg"},
      {"$(InstallDir)\\old.txt", ""},
      {"$(nosuch)\\a", ""},  // the reference check tells it
      {"$(Loop)\\a", ""},    // the expansion fails; told there
      {"C:\\work\\out\\app.dll",
       "<File> Src=\"C:\\work\\out\\app.dll\": a path of the machine that builds the installer, not of the package; put "
       "the file below PackageFiles and write $(srcroot)\\PackageFiles\\app.dll"},
      {"$(BuildDir)\\app.dll",
       "<File> Src=\"$(BuildDir)\\app.dll\": a path of the machine that builds the installer, not of the package; put "
       "the file below PackageFiles and write $(srcroot)\\PackageFiles\\app.dll"},
      {"\\\\server\\share\\app.dll",
       "<File> Src=\"\\\\server\\share\\app.dll\": a path of the machine that builds the installer, not of the package; "
       "put the file below PackageFiles and write $(srcroot)\\PackageFiles\\app.dll"},
      {"bin\\app.dll",
       "<File> Src=\"bin\\app.dll\": a relative path, read from the folder the installer runs in, not from the package; "
       "write $(srcroot)\\PackageFiles\\bin\\app.dll"},
      {"PackageFiles\\app.dll",
       "<File> Src=\"PackageFiles\\app.dll\": a relative path, read from the folder the installer runs in, not from the "
       "package; write $(srcroot)\\PackageFiles\\app.dll"},
      {"$(Empty)\\app.dll",
       "<File> Src=\"$(Empty)\\app.dll\": a relative path ($(Empty) expands to nothing), read from the folder the "
       "installer runs in, not from the package; write $(srcroot)\\PackageFiles\\app.dll"},
  };
  const VariableTexts variables = Variables();
  for (const auto& c : cases) EXPECT_EQ(c.problem, qtest::Utf8(SourceProblem("File", c.src, variables))) << c.src;
}

TEST(CheckSources, WantsAnAbsoluteInstallFolder) {
  const struct {
    const wchar_t* expanded;
    const char* raw;
    const char* problem;
  } cases[] = {
      {L"C:\\Program Files\\Maker", "$(pf32)\\Maker", ""},
      {L"D:/Apps", "D:/Apps", ""},
      {L"\\\\server\\apps\\Maker", "\\\\server\\apps\\Maker", ""},
      {L"Maker\\Product", "Maker\\Product",
       "<InstallDir> \"Maker\\Product\": not an absolute folder (it is \"Maker\\Product\"): the product would go below "
       "whatever folder is current when the installer runs; begin it with a built-in folder, such as "
       "$(pf32)\\Maker\\Product"},
      {L"\\Product", "$(Base)\\Product",
       "<InstallDir> \"$(Base)\\Product\": not an absolute folder (it is \"\\Product\"): the product would go below "
       "whatever folder is current when the installer runs; begin it with a built-in folder, such as $(pf32)\\Product"},
      {L"C:Product", "C:Product",
       "<InstallDir> \"C:Product\": not an absolute folder (it is \"C:Product\"): the product would go below whatever "
       "folder is current when the installer runs; begin it with a built-in folder, such as $(pf32)\\C:Product"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.problem, qtest::Utf8(InstallDirProblem(c.expanded, c.raw))) << c.raw;
}

// Sources and the install folder in a whole script.
TEST(CheckSources, SourcesOutsideThePackageAndARelativeInstallFolderAreTold) {
  CCheckCases cases;
  cases.Add(
      "source of the build machine",
      [](Script& s) { s.install = "<File Src=\"C:\\build\\app.txt\" Dest=\"$(InstallDir)\\app.txt\"/>"; },
      {"SetupScript.xml:28:29: error: <File> Src=\"C:\\build\\app.txt\": a path of the machine that builds the "
       "installer, not of the package; put the file below PackageFiles and write $(srcroot)\\PackageFiles\\app.txt"});
  cases.Add(
      "relative source", [](Script& s) { s.install = "<File Src=\"app.txt\" Dest=\"$(InstallDir)\\app.txt\"/>"; },
      {"SetupScript.xml:28:29: error: <File> Src=\"app.txt\": a relative path, read from the folder the installer runs "
       "in, not from the package; write $(srcroot)\\PackageFiles\\app.txt"});
  cases.Add(
      "relative install folder", [](Script& s) { s.installDir = "Quill"; },
      {"SetupScript.xml:3:131: error: <InstallDir> \"Quill\": not an absolute folder (it is \"Quill\"): the product "
       "would go below whatever folder is current when the installer runs; begin it with a built-in folder, such as "
       "$(pf32)\\Quill"});
  cases.Run();
}

}  // namespace
