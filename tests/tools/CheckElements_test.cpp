// The check's rule for action elements against the element and attribute table, in whole
// scripts: required attributes missing or empty, names no action reads (with the nearest),
// elements no action takes, missing description templates, a process without a target.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/CheckFixture.h"

using namespace qcheck;

namespace {

// Elements and attributes against the table, in a whole script.
TEST(CheckElements, EachElementAndAttributeFaultIsToldAtItsPlace) {
  CCheckCases cases;
  cases.Add("File without Dest", [](Script& s) { s.install = "<File Src=\"$(srcroot)\\PackageFiles\\app.txt\"/>"; },
            {"SetupScript.xml:28:23: error: <File>: the required attribute Dest is missing"});
  cases.Add("empty attribute", [](Script& s) { s.install = "<File Src=\"\" Dest=\"$(InstallDir)\\x\"/>"; },
            {"SetupScript.xml:28:29: error: <File> Src=\"\": Src must not be empty"});
  cases.Add(
      "attribute typo",
      [](Script& s) {
        s.uninstall = "<Action name=\"Uninstall\"><DelDir Src=\"$(InstallDir)\" CheckIfEmpty=\"false\"/></Action>";
      },
      {"SetupScript.xml:30:26: error: <DelDir>: no description template <DelDir> in ActionDescString",
       "SetupScript.xml:30:54: error: <DelDir> CheckIfEmpty=\"false\": no DelDir action reads CheckIfEmpty; did you "
       "mean CheckIsEmpty?"});
  cases.Add(
      "attribute no action reads",
      [](Script& s) { s.install = kFileStart + "Dest=\"$(InstallDir)\\a\" Mode=\"fast\"/>"; },
      {"SetupScript.xml:28:90: error: <File> Mode=\"fast\": no File action reads Mode (it reads Dest, Src, Register, "
       "CmpVer, os)"});
  cases.Add("unknown element", [](Script& s) { s.install += "<file Src=\"a\" Dest=\"b\"/>"; },
            {"SetupScript.xml:28:97: error: <file>: no action element is named so; did you mean File?"});
  cases.Add("missing template",
            [](Script& s) { s.install = "<DelDir Src=\"$(InstallDir)\"/><DelDir Src=\"$(InstallDir)\"/>"; },
            {"SetupScript.xml:28:23: error: <DelDir>: no description template <DelDir> in ActionDescString"});
  cases.Add("process without a target",
            [](Script& s) {
              s.install = "<KillProcess Pid=\"0\"/>";
              s.descriptions =
                  "<ActionDescString><KillProcess><en_us>e</en_us><zh_cn>c</zh_cn><zh_tw>t</zh_tw></KillProcess>"
                  "<DelFile><en_us>d</en_us><zh_cn>c</zh_cn><zh_tw>t</zh_tw></DelFile></ActionDescString>\n\n\n\n";
            },
            {"SetupScript.xml:28:23: error: <KillProcess>: neither Name nor a non-zero Pid names a process"});

  cases.Add("empty install group", [](Script& s) { s.install = ""; }, {});
  cases.Add("no descriptions", [](Script& s) { s.descriptions = "\n\n\n\n"; },
            {"SetupScript.xml:2:1: error: no <ActionDescString> element: the progress shows no texts"});
  cases.Run();
}

}  // namespace
