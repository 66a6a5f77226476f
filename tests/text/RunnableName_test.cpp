// quillon-test: native
// Names the shell would run, as a table: the extensions in any letter case, with the blanks and
// dots the system drops at the end; look-alikes and names without an extension are not runnable.
#include "text/RunnableName.h"

#include <gtest/gtest.h>

TEST(RunnableName, TheShellsExtensionsInAnyCase) {
  for (const wchar_t* name :
       {L"a.cmd", L"a.BAT", L"a.Com", L"a.exe", L"a.ps1", L"a.vbs", L"a.js", L"a.lnk", L"a.scr", L"a.pif", L"a.msi",
        L"a.hta", L"a.reg", L"a.wsf", L"a.cmd.", L"a.cmd ", L"a.cmd. .", L"setup.log.exe", L".cmd"})
    EXPECT_TRUE(IsShellRunnableName(name)) << name;
  for (const wchar_t* name :
       {L"setup.log", L"setup.cmd.log", L"cmd", L"a.cmdx", L"a.ex", L"a.", L"a", L"", L"...", L"a.txt"})
    EXPECT_FALSE(IsShellRunnableName(name)) << name;
  EXPECT_FALSE(IsShellRunnableName(nullptr));
}
