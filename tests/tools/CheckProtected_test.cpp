// The check's rule for deletions of roots, as a table: a DelDir or DelFile of a drive or share
// root, of a built-in folder or of a folder holding one (also where a variable expands to nothing
// before the separator) is an error naming the root; a folder below one is fine. A DelRegister of
// a protected key as a whole likewise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/CheckFixture.h"
#include "tools/CheckProtected.h"

using namespace qcheck;

namespace {

const std::vector<NamedFolder> kFolders = {
    {"pf32", L"C:\\Program Files (x86)"},
    {"pf64", L"C:\\Program Files"},
    {"win", L"C:\\windows"},
    {"usercommon", L"C:\\users\\Public\\"},
    {"commondesktop", L"C:\\users\\Public\\Desktop"},
    {"commonprograms", L"C:\\ProgramData\\Start Menu\\Programs"},
    {"the all-users startup folder", L"C:\\ProgramData\\Start Menu\\Programs\\Startup", false}};

TEST(CheckProtected, NamesEachDeletionOfARootAndLetsFoldersBelowThemGo) {
  const struct {
    const char* raw;
    const wchar_t* expanded;
    std::vector<std::string> emptied;
    const char* problem;
  } cases[] = {
      {"$(pf64)\\Maker\\Product", L"C:\\Program Files\\Maker\\Product", {}, ""},
      {"$(commondesktop)\\Product.lnk", L"C:\\users\\Public\\Desktop\\Product.lnk", {}, ""},
      {"$(pf64)",
       L"C:\\Program Files",
       {},
       "<DelDir> Src=\"$(pf64)\": deletes the built-in folder $(pf64) (C:\\Program Files) as a whole; the engine refuses "
       "it; name the product's own folder below it, such as $(pf64)\\<Product>"},
      {"$(win)\\",
       L"c:\\WINDOWS\\",
       {},
       "<DelDir> Src=\"$(win)\\\": deletes the built-in folder $(win) (C:\\windows) as a whole; the engine refuses it; "
       "name the product's own folder below it, such as $(win)\\<Product>"},
      {"$(usercommon)..",
       L"C:\\users\\Public\\..",
       {},
       "<DelDir> Src=\"$(usercommon)..\": deletes C:\\users\\Public\\.. as a whole, which holds the built-in folder "
       "$(usercommon); the engine refuses it; name the product's own folder, such as $(usercommon)\\<Product>"},
      {"$(Dir)\\",
       L"\\",
       {"Dir"},
       "<DelDir> Src=\"$(Dir)\\\": deletes the root of a drive or share (\"\\\") ($(Dir) expands to nothing); the engine "
       "refuses it; name the product's own folder, such as $(InstallDir)"},
      {"$(commonprograms)\\Startup",
       L"C:\\ProgramData\\Start Menu\\Programs\\Startup",
       {},
       "<DelDir> Src=\"$(commonprograms)\\Startup\": deletes the all-users startup folder (C:\\ProgramData\\Start "
       "Menu\\Programs\\Startup) as a whole; the engine refuses it; name the product's own folder below it"},
      {"$(commonprograms)\\Startup\\Maker", L"C:\\ProgramData\\Start Menu\\Programs\\Startup\\Maker", {}, ""},
      {"$(commonprograms)\\..",
       L"C:\\ProgramData\\Start Menu\\Programs\\..",
       {},
       "<DelDir> Src=\"$(commonprograms)\\..\": deletes C:\\ProgramData\\Start Menu\\Programs\\.. as a whole, which "
       "holds the built-in folder $(commonprograms); the engine refuses it; name the product's own folder, such as "
       "$(commonprograms)\\<Product>"},
      {"D:\\",
       L"D:\\",
       {},
       "<DelDir> Src=\"D:\\\": deletes the root of a drive or share (\"D:\\\"); the engine refuses it; name the "
       "product's own folder, such as $(InstallDir)"},
      {"\\\\server\\share",
       L"\\\\server\\share",
       {},
       "<DelDir> Src=\"\\\\server\\share\": deletes the root of a drive or share (\"\\\\server\\share\"); the engine "
       "refuses it; name the product's own folder, such as $(InstallDir)"},
      {"$(A)\\$(B)\\Program Files",
       L"\\\\Program Files",
       {"A", "B"},
       "<DelDir> Src=\"$(A)\\$(B)\\Program Files\": deletes the root of a drive or share (\"\\\\Program Files\") ($(A), "
       "$(B) expand to nothing); the engine refuses it; name the product's own folder, such as $(InstallDir)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.problem, qtest::Utf8(ProtectedFolderProblem("DelDir", c.raw, c.expanded, kFolders, c.emptied)))
        << c.raw;
}

TEST(CheckProtected, NamesEachDeletionOfAProtectedKey) {
  const struct {
    const wchar_t* root;
    const wchar_t* subKey;
    const char* raw;
    std::vector<std::string> emptied;
    const char* problem;
  } cases[] = {
      {L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Maker\\Product", "SOFTWARE\\Maker\\Product", {}, ""},
      {L"HKEY_LOCAL_MACHINE",
       L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{A}",
       "$(UninstallKey)",
       {},
       ""},
      {L"HKEY_LOCAL_MACHINE",
       L"SOFTWARE",
       "SOFTWARE",
       {},
       "<DelRegister> SubKey=\"SOFTWARE\": deletes HKEY_LOCAL_MACHINE\\SOFTWARE as a whole, a key of the system or of "
       "every product; the engine refuses it; name the product's own key below it, or a ValueName"},
      {L"HKEY_LOCAL_MACHINE",
       L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
       "$(UninstallRoot)$(Code)",
       {"Code"},
       "<DelRegister> SubKey=\"$(UninstallRoot)$(Code)\": deletes "
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ as a whole, a key of the system "
       "or of every product ($(Code) expands to nothing); the engine refuses it; name the product's own key below it, "
       "or a ValueName"},
      {L"HKEY_CURRENT_USER",
       L"Software/Classes",
       "Software/Classes",
       {},
       "<DelRegister> SubKey=\"Software/Classes\": deletes HKEY_CURRENT_USER\\Software/Classes as a whole, a key of the "
       "system or of every product; the engine refuses it; name the product's own key below it, or a ValueName"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.problem, qtest::Utf8(ProtectedKeyProblem(c.root, c.subKey, c.raw, c.emptied))) << c.raw;
}

// Deletions of roots in a whole script.
TEST(CheckProtected, DeletionsOfRootsAreToldAtTheirAttribute) {
  CCheckCases cases;
  cases.Add(
      "Program Files deleted",
      [](Script& s) { s.uninstall = "<Action name=\"Uninstall\"><DelFile Src=\"$(pf64)\"/></Action>"; },
      {"SetupScript.xml:30:35: error: <DelFile> Src=\"$(pf64)\": deletes the built-in folder $(pf64) (C:\\Program "
       "Files) as a whole; the engine refuses it; name the product's own folder "
       "below it, such as $(pf64)\\<Product>"});
  cases.Add(
      "drive root through an empty variable",
      [](Script& s) {
        s.customInfo = "<Dir>Quill</Dir><Empty></Empty>";
        s.uninstall = "<Action name=\"Uninstall\"><DelFile Src=\"$(Empty)\\\"/></Action>";
      },
      {"SetupScript.xml:30:35: error: <DelFile> Src=\"$(Empty)\\\": deletes the root of a drive or share (\"\\\") "
       "($(Empty) expands to nothing); the engine refuses it; name the product's own folder, such as $(InstallDir)"});
  cases.Add(
      "SOFTWARE deleted",
      [](Script& s) {
        s.uninstall =
            "<Action name=\"Uninstall\"><DelRegister Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"SOFTWARE\"/></Action>";
      },
      {"SetupScript.xml:30:26: error: <DelRegister>: no description template <DelRegister> in ActionDescString",
       "SetupScript.xml:30:65: error: <DelRegister> SubKey=\"SOFTWARE\": deletes HKEY_LOCAL_MACHINE\\SOFTWARE as a "
       "whole, a key of the system or of every product; the engine refuses it; name the product's own key below it, "
       "or a ValueName"});
  cases.Run();
}

}  // namespace
