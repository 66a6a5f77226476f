// The check's rule for things written twice, in whole scripts: a second SetupInfo child and a
// second Action group of one name, each told with the place of the first, which the engine takes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/CheckFixture.h"

using namespace qcheck;

namespace {

// Things written twice: the second told, with the place of the first, which the engine takes.
TEST(CheckDuplicates, ASecondSetupInfoValueOrGroupIsToldWithTheOneThatCounts) {
  CCheckCases cases;
  cases.Add("second SetupInfo value", [](Script& s) { s.setupInfo = "<Version>2.0.0.0</Version>"; },
            {"SetupScript.xml:3:169: error: a second <Version> in SetupInfo (\"2.0.0.0\"): the engine takes the first, "
             "\"1.2.3.4\" at line 3; remove one"});
  cases.Add(
      "second group", [](Script& s) { s.extra = "<Action name=\"Uninstall\"></Action>"; },
      {"SetupScript.xml:32:1: error: a second Action group \"Uninstall\": the engine runs only the first, at line 30; "
       "move these actions into it"});
  cases.Run();
}

}  // namespace
