// The check's rule for references and texts, in whole scripts: a reference not closed or naming no
// variable (with the nearest name), in a comment too; a text missing in a language; a string id
// the program asks for missing, with the natural spelling of an old name pointed at.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/CheckFixture.h"

using namespace qcheck;

namespace {

// References and texts in a whole script: each fault told once, at its place, with the nearest name.
TEST(CheckReferences, EachReferenceAndTextFaultIsToldOnce) {
  CCheckCases cases;
  cases.Add("undefined variable", [](Script& s) { s.install = kFileStart + "Dest=\"$(InstallDir)\\$(nosuch)\"/>"; },
            {"SetupScript.xml:28:87: error: <File> Dest=\"$(InstallDir)\\$(nosuch)\": $(nosuch) names no variable"});
  cases.Add(
      "near variable name", [](Script& s) { s.install = kFileStart + "Dest=\"$(InstalDir)\\a\"/>"; },
      {"SetupScript.xml:28:73: error: <File> Dest=\"$(InstalDir)\\a\": $(InstalDir) names no variable; did you mean "
       "$(InstallDir)?"});
  cases.Add(
      "unterminated reference, and the rest still checked",
      [](Script& s) {
        s.install = kFileStart + "Dest=\"$(InstallDir\"/>";
        s.uninstall = "";
      },
      {std::string(kNoUninstall).substr(0, strlen(kNoUninstall) - 1),
       "SetupScript.xml:28:73: error: <File> Dest=\"$(InstallDir\": $(InstallDir is not closed: a \")\" is missing after "
       "the name"});
  cases.Add("reference in a comment", [](Script& s) { s.extra = "<!-- $(later) -->"; },
            {"SetupScript.xml:32:6: error: $(later) names no variable (in a comment, which is expanded too)"});
  cases.Add("text missing in one language",
            [](Script& s) {
              Replace(s.strings, "<zh_tw>t</zh_tw><en_us>e</en_us></IDS_BTN_CANCEL>",
                      "<en_us>e</en_us></IDS_BTN_CANCEL>");
            },
            {"SetupScript.xml:12:1: error: <IDS_BTN_CANCEL> in CustomString has no <zh_tw> text"});
  cases.Add(
      "string missing", [](Script& s) { Replace(s.strings, "IDS_BTN_FININSH>", "IDS_BTN_FINISH>"); },
      {"SetupScript.xml:13:1: error: CustomString has no <IDS_BTN_FININSH> (the Finish button (spelled so)); found "
       "<IDS_BTN_FINISH>: did you mean IDS_BTN_FININSH?"});
  cases.Add("string missing, another spelled so",
            [](Script& s) { Replace(s.strings, "IDS_INSTAL_HIGHER_WARNING>", "IDS_INSTALL_HIGHER_WARNING>"); },
            {"SetupScript.xml:14:1: error: CustomString has no <IDS_INSTAL_HIGHER_WARNING> (the question when a newer "
             "version is installed (spelled so)); found <IDS_INSTALL_HIGHER_WARNING>: did you mean "
             "IDS_INSTAL_HIGHER_WARNING?"});
  cases.Add("string missing, nothing near", [](Script& s) { Replace(s.strings, "IDS_BTN_FININSH>", "IDS_DONE>"); },
            {"SetupScript.xml:5:1: error: CustomString has no <IDS_BTN_FININSH> (the Finish button (spelled so))"});
  cases.Run();
}

}  // namespace
