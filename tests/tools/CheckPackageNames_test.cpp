// The check's rule for the package's files as the script takes them: a Src below $(srcroot) that
// names no file of the package; a folder source with \\* is its contents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/CheckFixture.h"

using namespace qcheck;

namespace {

// Sources below $(srcroot) against the package's files.
TEST(CheckPackageNames, ASourceBelowTheProductThatIsNotInThePackageIsTold) {
  CCheckCases cases;
  cases.Add(
      "missing package file",
      [](Script& s) {
        s.install = "<File Src=\"$(srcroot)\\PackageFiles\\bin\\missing.dll\" Dest=\"$(InstallDir)\\x\"/>";
      },
      {"SetupScript.xml:28:29: error: <File> Src: names no file of the package: \\PackageFiles\\bin\\missing.dll"});
  cases.Add("package folder with star",
            [](Script& s) { s.install = "<File Src=\"$(srcroot)\\PackageFiles\\bin\\*\" Dest=\"$(InstallDir)\\*\"/>"; },
            {});
  cases.Run();
}

}  // namespace
