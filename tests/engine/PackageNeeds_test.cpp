// quillon-test: native prefixes=64,32
// What a run extracts into its package folder: nothing but the script when no element names the
// folder, the named files of the reading elements, and the whole package for anything the
// decision cannot tell (a started program, an unknown element or spelling, another mode).
#include "engine/PackageNeeds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/ActionContext.h"

namespace {

const std::wstring kDir = L"C:\\Users\\x\\Temp\\CorvaneV2Package_0A1B2C3D\\";
const std::wstring kSpelled = L"c:\\users\\X\\temp\\corvanev2package_0a1b2c3d";  // another letter case

std::vector<CPackageEntry> Entries() {
  std::vector<CPackageEntry> list;
  for (const wchar_t* path :
       {L"\\PackageFiles\\SetupScript.xml", L"\\PackageFiles\\bin\\tool.dll", L"\\PackageFiles\\bin\\tool.exe",
        L"\\PackageFiles\\certs\\root.cer", L"\\PackageFiles\\reg\\a.reg", L"\\PackageFiles\\empty\\", L"readme.txt"}) {
    CPackageEntry entry;
    entry.path = path;
    entry.flags = entry.path.back() == L'\\' ? kArchiveFolderFlag : 0;
    list.push_back(entry);
  }
  return list;
}

PackageNeedsAction Action(const char* element, std::vector<std::pair<std::string, std::wstring>> attributes,
                          bool elsewhere = false) {
  PackageNeedsAction action;
  action.element = element;
  action.attributes = std::move(attributes);
  action.mentionElsewhere = elsewhere;
  return action;
}

PackageNeedsAction FileFrom(const std::wstring& src) {
  return Action("File", {{"Dest", L"C:\\Program Files\\Quill\\x"}, {"Src", src}});
}

const char* Name(PackageNeeds needs) {
  switch (needs) {
    case PackageNeeds::kScriptOnly: return "script only";
    case PackageNeeds::kBytes: return "bytes";
    case PackageNeeds::kWhole: return "whole";
  }
  return "?";
}

TEST(PackageNeeds, EachGroupElementDecidesWhatTheInstallExtracts) {
  const std::wstring src = kDir + L"\\PackageFiles\\";  // as $(srcroot)\PackageFiles\ expands
  struct Case {
    const char* what;
    std::vector<PackageNeedsAction> actions;
    PackageNeeds needs;
    std::vector<size_t> entries;
  } cases[] = {
      {"no element names the folder",
       {Action("DelFile", {{"Src", L"C:\\Windows\\t.dll"}})},
       PackageNeeds::kScriptOnly,
       {}},
      {"no elements", {}, PackageNeeds::kScriptOnly, {}},
      {"File copies of single files",
       {FileFrom(src + L"bin\\tool.dll"), FileFrom(kDir + L"readme.txt")},
       PackageNeeds::kBytes,
       {}},
      {"File copy of a folder with \\*", {FileFrom(src + L"bin\\*")}, PackageNeeds::kBytes, {}},
      {"File copy of a folder with \\", {FileFrom(src + L"bin\\")}, PackageNeeds::kBytes, {}},
      {"File copy of the whole package folder", {FileFrom(kDir + L"*")}, PackageNeeds::kBytes, {}},
      {"File copy of an empty folder", {FileFrom(src + L"empty\\")}, PackageNeeds::kBytes, {}},
      {"File source in another letter case and with /",
       {FileFrom(kSpelled + L"/packagefiles/BIN/Tool.dll")},
       PackageNeeds::kBytes,
       {}},
      {"File source with \\\\?\\",
       {FileFrom(L"\\\\?\\" + kDir + L"PackageFiles\\bin\\tool.dll")},
       PackageNeeds::kBytes,
       {}},
      {"File with CmpVer: its source is read",
       {Action("File", {{"Dest", L"C:\\q\\t.dll"}, {"Src", src + L"bin\\tool.dll"}, {"CmpVer", L"true"}})},
       PackageNeeds::kBytes,
       {1}},
      {"RunRegFile and RegCertFile get their files",
       {Action("RunRegFile", {{"Src", src + L"reg\\a.reg"}}),
        Action("RegCertFile", {{"Src", src + L"certs\\root.cer"}}), FileFrom(src + L"bin\\tool.dll")},
       PackageNeeds::kBytes,
       {3, 4}},
      {"a RunRegFile's file in quotes",
       {Action("RunRegFile", {{"Src", L"\"" + src + L"reg\\a.reg\""}})},
       PackageNeeds::kBytes,
       {4}},
      {"a File source in quotes", {FileFrom(L"\"" + src + L"bin\\tool.dll\"")}, PackageNeeds::kWhole, {}},
      {"a quote inside a reading element's value",
       {Action("RunRegFile", {{"Src", L"\"" + src + L"reg\\a.reg\" x"}})},
       PackageNeeds::kWhole,
       {}},
      {"a file named twice is extracted once",
       {Action("RegCertFile", {{"Src", src + L"certs\\root.cer"}}),
        Action("RegCertFile", {{"Src", src + L"certs\\root.cer"}})},
       PackageNeeds::kBytes,
       {3}},
      {"a shortcut's icon",
       {Action("CreateShortcut", {{"Src", L"C:\\q\\t.exe"}, {"Icon", src + L"bin\\tool.exe"}})},
       PackageNeeds::kBytes,
       {2}},
      // A started program may read anything in the folder.
      {"StartProcess of a package program",
       {Action("StartProcess", {{"Src", src + L"bin\\tool.exe"}})},
       PackageNeeds::kWhole,
       {}},
      {"StartProcess with the folder in its command line",
       {Action("StartProcess", {{"Src", L"C:\\Windows\\notepad.exe"}, {"CmdLine", L"\"" + kDir + L"x\""}})},
       PackageNeeds::kWhole,
       {}},
      {"a task of a package program",
       {Action("SetAppTaskScheduler", {{"Src", src + L"bin\\tool.exe"}})},
       PackageNeeds::kWhole,
       {}},
      {"KillProcess", {Action("KillProcess", {{"Src", src + L"bin\\tool.exe"}})}, PackageNeeds::kWhole, {}},
      {"an element the decision does not know",
       {Action("RunProgram", {{"Src", src + L"bin\\tool.dll"}})},
       PackageNeeds::kWhole,
       {}},
      // A path other than a File source, or a spelling not fully understood.
      {"File destination in the package folder",
       {Action("File", {{"Dest", src + L"x.dll"}, {"Src", L"C:\\a.dll"}})},
       PackageNeeds::kWhole,
       {}},
      {"File source missing from the package", {FileFrom(src + L"bin\\none.dll")}, PackageNeeds::kWhole, {}},
      {"File source naming a folder as a file", {FileFrom(src + L"bin")}, PackageNeeds::kWhole, {}},
      {"File folder source naming a file", {FileFrom(src + L"bin\\tool.dll\\")}, PackageNeeds::kWhole, {}},
      {"File folder source missing", {FileFrom(src + L"lib\\*")}, PackageNeeds::kWhole, {}},
      {"File source through ..", {FileFrom(src + L"bin\\..\\bin\\tool.dll")}, PackageNeeds::kWhole, {}},
      {"File source through .", {FileFrom(src + L".\\bin\\tool.dll")}, PackageNeeds::kWhole, {}},
      {"File source with a short name", {FileFrom(src + L"bin\\TOOL~1.DLL")}, PackageNeeds::kWhole, {}},
      {"File source with a stream", {FileFrom(src + L"bin\\tool.dll:x")}, PackageNeeds::kWhole, {}},
      {"File source with a trailing dot", {FileFrom(src + L"bin\\tool.dll.")}, PackageNeeds::kWhole, {}},
      {"File source with a wildcard inside", {FileFrom(src + L"bin\\*.dll")}, PackageNeeds::kWhole, {}},
      {"File source ending in * without \\", {FileFrom(src + L"bin*")}, PackageNeeds::kWhole, {}},
      {"File source through another spelling of the temporary folder",
       {FileFrom(L"C:\\Users\\X~1\\Temp\\CorvaneV2Package_0A1B2C3D\\PackageFiles\\bin\\tool.dll")},
       PackageNeeds::kWhole,
       {}},
      {"the folder without its backslash", {Action("DelDir", {{"Src", kSpelled}})}, PackageNeeds::kWhole, {}},
      {"a reading element naming a folder",
       {Action("RegCertFile", {{"Src", src + L"certs\\"}})},
       PackageNeeds::kWhole,
       {}},
      {"a reading element naming a missing file",
       {Action("RunRegFile", {{"Src", src + L"b.reg"}})},
       PackageNeeds::kWhole,
       {}},
      {"a mention in a text or nested element",
       {Action("RunRegFile", {{"Src", L"C:\\a.reg"}}, true)},
       PackageNeeds::kWhole,
       {}},
      {"a mention in an attribute name",
       {Action("DelFile", {{"Src", L"C:\\a"}, {"CorvaneV2Package_0A1B2C3D", L"1"}})},
       PackageNeeds::kWhole,
       {}},
      {"a File source and an unknown use",
       {FileFrom(src + L"bin\\tool.dll"), Action("StartProcess", {{"Src", src + L"x"}})},
       PackageNeeds::kWhole,
       {}},
      {"another package folder's name",
       {Action("DelDir", {{"Src", L"C:\\Windows\\CorvaneV2Package_0A1B2C3E"}})},
       PackageNeeds::kScriptOnly,
       {}},
  };
  const std::vector<CPackageEntry> entries = Entries();
  for (const Case& c : cases) {
    const PackageNeedsDecision decision = DecidePackageNeeds(kModeInstall, c.actions, kDir, entries);
    EXPECT_STREQ(Name(c.needs), Name(decision.needs)) << c.what;
    if (decision.needs == PackageNeeds::kBytes) {
      EXPECT_EQ(c.entries, decision.entries) << c.what;
    }
  }
}

TEST(PackageNeeds, AnUninstallRunGetsTheWholePackageWhenItsGroupsNameTheFolderAtAll) {
  const std::vector<CPackageEntry> entries = Entries();
  const PackageNeedsAction none = Action("DelFile", {{"Src", L"C:\\Windows\\t.dll"}});
  const PackageNeedsAction file = FileFrom(kDir + L"PackageFiles\\bin\\tool.dll");
  EXPECT_EQ(PackageNeeds::kScriptOnly, DecidePackageNeeds(kModeUninstall, {none}, kDir, entries).needs);
  EXPECT_EQ(PackageNeeds::kWhole, DecidePackageNeeds(kModeUninstall, {none, file}, kDir, entries).needs);
  EXPECT_EQ(PackageNeeds::kWhole,
            DecidePackageNeeds(kModeUninstall, {Action("DelFile", {}, true)}, kDir, entries).needs);
}

TEST(PackageNeeds, OtherModesAndUnreadableFolderNamesGetTheWholePackage) {
  const std::vector<CPackageEntry> entries = Entries();
  const PackageNeedsAction none = Action("DelFile", {{"Src", L"C:\\Windows\\t.dll"}});
  for (int32_t mode : {kModeRepair, kModeUpgrade, kModeUninstallLauncher, kModeUndecided})
    EXPECT_EQ(PackageNeeds::kWhole, DecidePackageNeeds(mode, {none}, kDir, entries).needs) << mode;
  for (const std::wstring& dir : {std::wstring(), std::wstring(L"\\"), std::wstring(L"C:\\Temp\\Paket\u00e4\\"),
                                  std::wstring(L"C:\\Temp\\two words\\")})
    EXPECT_EQ(PackageNeeds::kWhole, DecidePackageNeeds(kModeInstall, {none}, dir, entries).needs);
}

TEST(PackageNeeds, LookupPathsCollapseSpellingsOfOnePath) {
  EXPECT_EQ(L"C:\\a\\b\\c", PackageLookupPath(L"\\\\?\\C:\\a\\\\b/c"));
  EXPECT_EQ(L"\\\\server\\share\\a", PackageLookupPath(L"\\\\server\\share\\\\a"));
  EXPECT_EQ(L"\\\\?\\UNC\\server\\a", PackageLookupPath(L"\\\\?\\UNC\\server\\a"));
  EXPECT_EQ(L"", PackageLookupPath(nullptr));
}

}  // namespace
