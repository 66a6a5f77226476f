// quillon-test: prefixes=64,32
// The package folder (a new one each time, never one that existed, closed to everyone but SYSTEM
// and the Administrators), the package bytes of a program, and LoadPackage end to end in a stub
// program that carries a package.
#include "engine/PackageLoader.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "engine/ArchiveWriter.h"
#include "engine/PackageArchive.h"
#include "engine/SetupEngine.h"
#include "engine/SetupScript.h"
#include "sys/Handles.h"
#include "tests/engine/PackageFixtures.h"
#include "tests/engine/RawArchive.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"

using qtest::ScratchDir;

namespace {

struct Ace {
  std::wstring sid;
  DWORD mask;
  BYTE flags;
  bool operator==(const Ace& o) const { return sid == o.sid && mask == o.mask && flags == o.flags; }
};
std::ostream& operator<<(std::ostream& os, const Ace& a) {
  return os << qtest::Utf8(a.sid) << " mask 0x" << std::hex << a.mask << " flags 0x" << (int)a.flags << std::dec;
}

// The allowed ACEs of a file's or folder's DACL, and whether it is protected.
std::vector<Ace> DaclOf(const std::wstring& path, bool* isProtected) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<Ace> aces;
  const DWORD r = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        &dacl, nullptr, &descriptor);
  EXPECT_EQ(0u, r) << qtest::Utf8(path);
  if (r != 0) return aces;
  CLocalMem owner(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  *isProtected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(&ace->SidStart, &text);
    aces.push_back({text ? text : L"?", ace->Mask, ace->Header.AceFlags});
    LocalFree(text);
  }
  return aces;
}

std::wstring Temp(const ScratchDir& dir) { return dir.Path() + L"\\"; }

// "<temp>CorvaneV2Package_" with eight upper-case hexadecimal digits and a backslash.
std::wregex PackageFolderPattern(const std::wstring& temp) {
  return std::wregex(std::regex_replace(temp, std::wregex(L"\\\\"), L"\\\\") + L"CorvaneV2Package_[0-9A-F]{8}\\\\");
}

TEST(PackageFolder, IsANewFolderWithARandomNameEachTime) {
  ScratchDir dir(L"qplf");
  wchar_t first[Q_PATH], second[Q_PATH];
  ASSERT_RESULT(Q_OK, CreatePackageFolder(Temp(dir).c_str(), first));
  ASSERT_RESULT(Q_OK, CreatePackageFolder(Temp(dir).c_str(), second));
  const std::wregex name = PackageFolderPattern(Temp(dir));
  EXPECT_TRUE(std::regex_match(std::wstring(first), name)) << qtest::Utf8(first);
  EXPECT_TRUE(std::regex_match(std::wstring(second), name)) << qtest::Utf8(second);
  EXPECT_NE(std::wstring(first), std::wstring(second));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(first));
}

// Wine keeps no DACLs for files: it renders the unix permissions as one (SYSTEM and the owning
// user, and Everyone when others may read), and maps a DACL that is set onto those permissions.
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::wstring CurrentUserSid() {
  CHandle token;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put());
  BYTE buffer[256];
  DWORD n = 0;
  if (!GetTokenInformation(token.Get(), TokenUser, buffer, sizeof buffer, &n)) return L"";
  wchar_t* text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
  std::wstring sid = text ? text : L"";
  LocalFree(text);
  return sid;
}

// The package folder is closed to everyone but SYSTEM and the Administrators (under Wine: the
// owner, who runs the installation as an administrator), and what is made in it inherits that.
void ExpectPackageFolderSecurity(const std::wstring& folder) {
  const DWORD both = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  bool isProtected = false;
  const std::vector<Ace> aces = DaclOf(folder, &isProtected);
  if (UnderWine()) {
    EXPECT_EQ(
        (std::vector<Ace>{{L"S-1-5-18", FILE_ALL_ACCESS, (BYTE)both}, {CurrentUserSid(), FILE_ALL_ACCESS, (BYTE)both}}),
        aces);
    return;
  }
  EXPECT_EQ(
      (std::vector<Ace>{{L"S-1-5-18", FILE_ALL_ACCESS, (BYTE)both}, {L"S-1-5-32-544", FILE_ALL_ACCESS, (BYTE)both}}),
      aces);
  EXPECT_TRUE(isProtected);
}

TEST(PackageFolder, GivesFullControlOnlyToSystemAndAdministratorsAndPassesItOn) {
  ScratchDir dir(L"qpld");
  wchar_t folder[Q_PATH];
  ASSERT_RESULT(Q_OK, CreatePackageFolder(Temp(dir).c_str(), folder));
  ExpectPackageFolderSecurity(folder);
  // A folder made the ordinary way is open to Everyone for reading: the test can tell them apart.
  const std::wstring plain = dir / L"plain";
  ASSERT_TRUE(CreateDirectoryW(plain.c_str(), nullptr));
  bool isProtected = false;
  bool everyone = false;
  for (const Ace& a : DaclOf(plain, &isProtected)) everyone |= a.sid == L"S-1-1-0" || a.sid == L"S-1-5-32-545";
  EXPECT_TRUE(everyone);
  if (UnderWine()) return;  // no inheritance of DACLs there
  const std::wstring sub = std::wstring(folder) + L"PackageFiles";
  ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  ASSERT_TRUE(qtest::WriteFileBytes(sub + L"\\a.txt", "a"));
  const BYTE inheritedBoth = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERITED_ACE;
  EXPECT_EQ((std::vector<Ace>{{L"S-1-5-18", FILE_ALL_ACCESS, inheritedBoth},
                              {L"S-1-5-32-544", FILE_ALL_ACCESS, inheritedBoth}}),
            DaclOf(sub, &isProtected));
  EXPECT_EQ((std::vector<Ace>{{L"S-1-5-18", FILE_ALL_ACCESS, INHERITED_ACE},
                              {L"S-1-5-32-544", FILE_ALL_ACCESS, INHERITED_ACE}}),
            DaclOf(sub + L"\\a.txt", &isProtected));
}

// The folder is held from its creation, and the folders above it with it: none of them can be
// renamed, deleted or replaced until the hold is released (the system refuses for sharing).
TEST(PackageFolder, IsHeldWithTheFoldersAboveItSoThatNoneCanBeRenamedOrDeleted) {
  ScratchDir dir(L"qplh");
  const std::wstring temp = dir.Path() + L"\\one\\two\\";
  wchar_t folder[Q_PATH];
  CPackageFolderHold hold;
  ASSERT_RESULT(Q_OK, CreatePackageFolder(temp.c_str(), folder, nullptr, &hold));
  ASSERT_TRUE(hold);
  EXPECT_TRUE(std::regex_match(std::wstring(folder), PackageFolderPattern(temp))) << qtest::Utf8(folder);
  // One held folder per backslash before the folder's own: "C:\", ..., "...\two\".
  const std::wstring path = folder;
  EXPECT_EQ((size_t)std::count(path.begin(), path.end(), L'\\') - 1, hold.AncestorCount());
  std::wstring own = path.substr(0, path.size() - 1);
  const struct {
    std::wstring from, to;
  } renames[] = {
      {own, dir / L"moved"},
      {dir / L"one\\two", dir / L"one\\moved"},
      {dir / L"one", dir / L"moved"},
      {dir.Path(), dir.Path() + L"-moved"},
  };
  for (const auto& r : renames) {
    EXPECT_FALSE(MoveFileExW(r.from.c_str(), r.to.c_str(), 0)) << qtest::Utf8(r.from);
    EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError()) << qtest::Utf8(r.from);
  }
  EXPECT_FALSE(RemoveDirectoryW(own.c_str()));
  EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError());
  // A folder moved onto its name does not replace it.
  ASSERT_TRUE(CreateDirectoryW((dir / L"planted").c_str(), nullptr));
  EXPECT_FALSE(MoveFileExW((dir / L"planted").c_str(), own.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_TRUE(qtest::FileExists(own));

  // Released: the same renames work (what refused them was the hold).
  hold.Reset();
  EXPECT_TRUE(MoveFileExW(own.c_str(), (dir / L"moved").c_str(), 0)) << GetLastError();
  EXPECT_TRUE(MoveFileExW((dir / L"one").c_str(), (dir / L"one-moved").c_str(), 0)) << GetLastError();
}

// Wine renders no folder DACL (see above), so what the folder's DACL lets a non-administrator do
// is checked on the descriptor itself: the system's access check with the same user's token
// without administrator rights refuses adding a file; with this (administrator) token it grants it.
TEST(PackageFolder, ItsSecurityRefusesWritingToTheSameUserWithoutAdministratorRights) {
  const std::wstring helper = qtest::BinDir() + L"\\RestrictedTry.exe";
  const std::wstring sddl = kPackageFolderSddl;
  EXPECT_EQ(ERROR_ACCESS_DENIED, qtest::RunAndWait(L"\"" + helper + L"\" access-sddl " + sddl));
  EXPECT_EQ(0, qtest::RunAndWait(L"\"" + helper + L"\" --here access-sddl " + sddl));
  // The check can grant a restricted token: a descriptor that also lets Users in.
  EXPECT_EQ(0, qtest::RunAndWait(L"\"" + helper + L"\" access-sddl " + sddl + L"(A;OICI;FA;;;BU)"));
}

// Numbers handed out in turn.
std::vector<uint32_t> g_numbers;
size_t g_next = 0;
bool NextNumber(uint32_t* n) {
  if (g_next >= g_numbers.size()) return false;
  *n = g_numbers[g_next++];
  return true;
}

TEST(PackageFolder, NeverTakesAFolderThatExists) {
  ScratchDir dir(L"qple");
  const std::wstring temp = Temp(dir);
  ASSERT_TRUE(CreateDirectoryW((temp + L"CorvaneV2Package_0000002A").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((temp + L"CorvaneV2Package_DEADBEEF").c_str(), nullptr));
  g_numbers = {0x2A, 0xDEADBEEF, 0x1234ABCD};
  g_next = 0;
  wchar_t folder[Q_PATH];
  ASSERT_RESULT(Q_OK, CreatePackageFolder(temp.c_str(), folder, NextNumber));
  EXPECT_EQ(temp + L"CorvaneV2Package_1234ABCD\\", folder);
  EXPECT_EQ(3u, g_next);

  // Only existing names: the bounded number of draws, then a failure.
  g_numbers.assign(100, 0x2A);
  g_next = 0;
  EXPECT_RESULT(ERROR_ALREADY_EXISTS, CreatePackageFolder(temp.c_str(), folder, NextNumber));
  EXPECT_EQ(kPackageFolderTries, g_next);
  EXPECT_EQ(L"", std::wstring(folder));
  // No number at all.
  g_numbers.clear();
  g_next = 0;
  EXPECT_RESULT(Q_E_GENERAL, CreatePackageFolder(temp.c_str(), folder, NextNumber));
}

TEST(PackageFolder, MakesMissingFoldersOfTheTemporaryFolderAndRefusesLongNames) {
  ScratchDir dir(L"qplm");
  const std::wstring temp = dir.Path() + L"\\one\\two\\";
  wchar_t folder[Q_PATH];
  ASSERT_RESULT(Q_OK, CreatePackageFolder(temp.c_str(), folder));
  EXPECT_EQ(0u, std::wstring(folder).find(temp));
  const std::wstring longTemp = dir.Path() + L"\\" + std::wstring(Q_PATH - dir.Path().size() - 20, L'x') + L"\\";
  EXPECT_RESULT(ERROR_FILENAME_EXCED_RANGE, CreatePackageFolder(longTemp.c_str(), folder));
}

const char kScript[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Config name=\"InstallConfig\">\n"
    "<SetupInfo><ProductCode>{QUILL-TEST}</ProductCode><ProductName>$(NameValue)</ProductName>"
    "<Publisher>Quill Co</Publisher><Version>6, 2, 5, 14</Version><InstallDir>$(pf32)\\Quill\\Tool</InstallDir>"
    "</SetupInfo>\n<CustomInfo><Root>$(srcroot)\\PackageFiles</Root></CustomInfo>\n"
    "<CustomString><NameValue><zh_cn>c</zh_cn><zh_tw>t</zh_tw><en_us>Quill Tool</en_us></NameValue></CustomString>\n"
    "</Config>\n";

std::string Archive(const std::string& script) {
  CMemoryArchiveTree tree;
  tree.AddFile("PackageFiles\\SetupScript.xml", script);
  tree.AddFile("PackageFiles\\bin\\tool.dll", std::string(70000, 'T'));
  tree.AddFolder("PackageFiles\\logs");
  return PackTree(tree);
}

TEST(ModulePackage, ReadsTheLoadedResourceWhateverTheFileAtItsPathHolds) {
  ScratchDir dir(L"qplp");
  const std::string archive = Archive(kScript);
  const std::wstring exe = StubWithPackage(dir, archive);
  CLibrary module(LoadLibraryExW(exe.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
  ASSERT_TRUE(module);
  // Another program with another package takes the file's name: the package still comes from
  // what was loaded.
  ASSERT_TRUE(MoveFileExW(exe.c_str(), (dir / L"moved.exe").c_str(), 0));
  ScratchDir other(L"qplo");
  const std::wstring substitute = StubWithPackage(other, Archive(std::string(kScript) + "<!-- other -->"));
  ASSERT_TRUE(CopyFileW(substitute.c_str(), exe.c_str(), FALSE));
  CModulePackage package;
  ASSERT_RESULT(Q_OK, package.Open(module.Get(), 256, 170));
  ASSERT_EQ(archive.size(), package.Bytes().Length());
  std::string bytes(archive.size(), '\0');
  ASSERT_RESULT(Q_OK, package.Bytes().Read(0, &bytes[0], (uint32_t)bytes.size()));
  EXPECT_TRUE(archive == bytes);
  CModulePackage none;
  EXPECT_RESULT(Q_E_NOTFOUND, none.Open(module.Get(), 256, 171));
}

struct Loaded {
  int code;
  std::vector<std::string> lines;
};

Loaded RunStub(const ScratchDir& dir, const std::wstring& exe, const std::wstring& args) {
  const std::wstring out = dir / L"out.txt";
  Loaded loaded;
  loaded.code = qtest::RunAndWait(L"cmd.exe /c \"\"" + exe + L"\" " + args + L" > \"" + out + L"\"\"");
  std::string text;
  qtest::ReadFileBytes(out, &text);
  size_t start = 0;
  for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) {
    std::string line = text.substr(start, at - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    loaded.lines.push_back(line);
  }
  return loaded;
}

std::string Value(const Loaded& loaded, const std::string& key, size_t which = 0) {
  for (const std::string& line : loaded.lines) {
    if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
    if (which-- == 0) return line.substr(key.size() + 1);
  }
  return "<none>";
}

std::wstring TempPath() {
  wchar_t temp[Q_PATH];
  GetTempPathW(Q_PATH, temp);
  return temp;
}

// kScript with an install group that starts a program from the package folder: the run extracts
// every entry.
std::string WholePackageScript() {
  std::string script = kScript;
  script.insert(script.find("</Config>"),
                "<Action name=\"Insall\"><StartProcess Src=\"$(srcroot)\\PackageFiles\\bin\\tool.dll\"/></Action>\n");
  return script;
}

TEST(LoadPackage, ExtractsThePackageIntoANewFolderAndReadsTheProductFacts) {
  ScratchDir dir(L"qpll");
  const std::wstring exe = StubWithPackage(dir, Archive(WholePackageScript()));
  const Loaded loaded = RunStub(dir, exe, L"load load");
  ASSERT_EQ(0, loaded.code);
  const std::wstring folder = qtest::Wide(Value(loaded, "dir"));
  const std::wregex name = PackageFolderPattern(TempPath());
  EXPECT_TRUE(std::regex_match(folder, name)) << qtest::Utf8(folder);
  EXPECT_EQ(Value(loaded, "dir"), Value(loaded, "dir", 1));  // the second load reuses the process's own folder
  EXPECT_EQ("{QUILL-TEST}", Value(loaded, "code"));
  EXPECT_EQ("Quill Tool", Value(loaded, "name"));
  EXPECT_EQ("Quill Co", Value(loaded, "publisher"));
  EXPECT_EQ("6.2.5.14", Value(loaded, "version"));
  const std::string install = Value(loaded, "install");
  EXPECT_EQ(0u, install.find("C:\\Program Files")) << install;
  EXPECT_EQ(install.size() - 11, install.rfind("\\Quill\\Tool")) << install;
  // Each load gives the run the package's bytes for the File copies out of the folder it extracted.
  EXPECT_EQ("1", Value(loaded, "bytes"));
  EXPECT_EQ("1", Value(loaded, "bytes", 1));
  std::string dll;
  EXPECT_TRUE(qtest::ReadFileBytes(folder + L"PackageFiles\\bin\\tool.dll", &dll));
  EXPECT_EQ(std::string(70000, 'T'), dll);
  EXPECT_TRUE(qtest::FileExists(folder + L"PackageFiles\\logs"));
  ExpectPackageFolderSecurity(folder);

  // Another run takes a folder of its own.
  const Loaded other = RunStub(dir, exe, L"load");
  ASSERT_EQ(0, other.code);
  EXPECT_NE(Value(loaded, "dir"), Value(other, "dir"));
  qtest::DeleteTree(folder);
  qtest::DeleteTree(qtest::Wide(Value(other, "dir")));
}

// PackageFiles holding the script and one more file named name (stored after it, so listed
// before it: the reader's order is the reverse).
std::string ArchiveWithSecondFile(const std::string& script, const std::string& name) {
  RawArchive a;
  a.Bytes(script);
  const uint32_t second = a.Pos();
  a.Bytes("<Config name=\"planted\"/>");
  a.Record(0, (uint32_t)script.size(), 0, "SetupScript.xml").Record(second, a.Pos() - second, 0, name).Index(0, 2);
  const uint32_t end = a.Pos();
  return a.Record(0, end, 0x80, "PackageFiles").Index(0, 1).Close().Data();
}

// An archive with a name a Windows folder cannot hold (a second script differing only in case
// would overwrite the first) fails the load before anything is made: no package folder, nothing
// in the temporary folder.
TEST(LoadPackage, RefusesAPackageWithANameAFolderCannotHoldAndLeavesNothing) {
  ScratchDir dir(L"qpln");
  const std::wstring temp = dir / L"temp";
  ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
  wchar_t oldTmp[Q_PATH] = {};
  const DWORD hadTmp = GetEnvironmentVariableW(L"TMP", oldTmp, Q_PATH);
  ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", temp.c_str()));
  // The same package with an ordinary second name loads: the fixture itself is sound.
  const Loaded sound = RunStub(dir, StubWithPackage(dir, ArchiveWithSecondFile(kScript, "other.xml")), L"load");
  EXPECT_EQ(0, sound.code);
  EXPECT_EQ(0u, qtest::Wide(Value(sound, "dir")).find(temp)) << Value(sound, "dir");
  qtest::DeleteTree(qtest::Wide(Value(sound, "dir")));
  for (const char* name : {"setupscript.XML", "nul.txt", "Com1", "LPT9.log", "script.xml.", "script "}) {
    const Loaded failed = RunStub(dir, StubWithPackage(dir, ArchiveWithSecondFile(kScript, name)), L"load");
    EXPECT_EQ(4, failed.code) << name;
    EXPECT_EQ("0", Value(failed, "loaded")) << name;
    EXPECT_EQ("", Value(failed, "dir")) << name;
    WIN32_FIND_DATAW found;
    CFindHandle find(FindFirstFileW((temp + L"\\*").c_str(), &found));
    std::vector<std::wstring> left;
    if (find) {
      do {
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0) left.push_back(found.cFileName);
      } while (FindNextFileW(find.Get(), &found));
    }
    EXPECT_TRUE(left.empty()) << name << ": " << (left.empty() ? "" : qtest::Utf8(left[0]));
    for (const std::wstring& l : left) qtest::DeleteTree(temp + L"\\" + l);
  }
  SetEnvironmentVariableW(L"TMP", hadTmp ? oldTmp : nullptr);
}

TEST(LoadPackage, ExtractsOnlyTheScriptWhenAskedAndFailsOnABadVersion) {
  ScratchDir dir(L"qpls");
  const std::wstring exe = StubWithPackage(dir, Archive(kScript));
  const Loaded scriptOnly = RunStub(dir, exe, L"script");
  ASSERT_EQ(0, scriptOnly.code);
  const std::wstring folder = qtest::Wide(Value(scriptOnly, "dir"));
  EXPECT_TRUE(qtest::FileExists(folder + L"PackageFiles\\SetupScript.xml"));
  EXPECT_FALSE(qtest::FileExists(folder + L"PackageFiles\\bin"));
  EXPECT_EQ("Quill Tool", Value(scriptOnly, "name"));
  qtest::DeleteTree(folder);

  std::string bad = kScript;
  bad.replace(bad.find("6, 2, 5, 14"), 11, "6.2.5");
  ScratchDir second(L"qplb");
  const Loaded failed = RunStub(second, StubWithPackage(second, Archive(bad)), L"load");
  EXPECT_EQ(4, failed.code);
  EXPECT_EQ("0", Value(failed, "loaded"));
  const std::wstring left = qtest::Wide(Value(failed, "dir"));
  EXPECT_TRUE(qtest::FileExists(left + L"PackageFiles\\SetupScript.xml"));  // stays for the clean-up
  qtest::DeleteTree(left);
}

// A script whose groups are given: the facts of kScript, an install group that always uses the
// package, and the uninstall and finishing groups as given (empty: none).
std::string ScriptWithGroups(const std::string& uninstall, const std::string& finish) {
  std::string script = kScript;
  std::string groups =
      "<Action name=\"Insall\"><File Src=\"$(srcroot)\\PackageFiles\\bin\\tool.dll\" Dst=\"$(win)\\t.dll\"/></Action>\n";
  if (!uninstall.empty()) groups += "<Action name=\"Uninstall\">" + uninstall + "</Action>\n";
  if (!finish.empty()) groups += "<Action name=\"Uninstall Finish\">" + finish + "</Action>\n";
  script.insert(script.find("</Config>"), groups);
  return script;
}

// The groups of the run's mode, as the expanded script has them, decide what it extracts: any
// mention of the package folder, through $(srcroot) or spelled out in any case, with or without
// its closing backslash, in an attribute, a text or a nested element, of either group. An
// uninstall run gets the whole package for any mention; an install run writes its File sources
// from the package's bytes and extracts the files other elements name.
TEST(DecideRunPackageNeeds, TheGroupsOfTheRunsModeDecideWhatItExtracts) {
  ScratchDir dir(L"qpnf");
  const std::wstring folder = Temp(dir) + L"CorvaneV2Package_0A1B2C3D\\";
  const std::string spelled = "C:\\users\\x\\temp\\corvanev2package_0a1b2c3d";  // the name is what counts
  const std::string none = "<DelFile Src=\"$(win)\\t.dll\"/><DelDir Src=\"$(pf32)\\Quill\" CheckIsEmpty=\"false\"/>";
  std::vector<CPackageEntry> entries;
  for (const wchar_t* path :
       {L"\\PackageFiles\\SetupScript.xml", L"\\PackageFiles\\bin\\tool.dll", L"\\PackageFiles\\a.reg"}) {
    CPackageEntry entry;
    entry.path = path;
    entries.push_back(entry);
  }
  const PackageNeeds kScriptOnly = PackageNeeds::kScriptOnly, kBytes = PackageNeeds::kBytes,
                     kWhole = PackageNeeds::kWhole;
  struct Case {
    const char* what;
    std::string uninstall, finish;
    PackageNeeds needs;
  } cases[] = {
      {"no mention", none, "<DelFile Src=\"$(userdesktop)\\Tool.lnk\"/>", kScriptOnly},
      {"no groups at all", "", "", kScriptOnly},
      {"srcroot in an uninstall attribute",
       none + "<File Src=\"$(srcroot)\\PackageFiles\\bin\\tool.dll\" Dst=\"$(win)\\t.dll\"/>", "", kWhole},
      {"srcroot in the finishing group", none, "<ImportReg Src=\"$(srcroot)PackageFiles\\a.reg\"/>", kWhole},
      {"srcroot in a nested text",
       "<RunProgram><Cmd><en_us>\"$(srcroot)\\PackageFiles\\bin\\x.exe\"</en_us></Cmd></RunProgram>", "", kWhole},
      {"the path spelled out in another case", "<DelFile Src=\"" + spelled + "\\PackageFiles\\a.txt\"/>", "", kWhole},
      {"the path without its backslash", "<DelDir Src=\"" + spelled + "\"/>", "", kWhole},
      {"another package folder's name", "<DelDir Src=\"$(win)\\CorvaneV2Package_0A1B2C3E\"/>", "", kScriptOnly},
  };
  auto load = [&](const std::string& text, CSetupScript& script, const char* what) {
    const std::wstring path = dir / L"SetupScript.xml";
    ASSERT_TRUE(qtest::WriteFileBytes(path, text)) << what;
    ASSERT_RESULT(Q_OK, script.LoadFile(path.c_str())) << what;
    ASSERT_TRUE(script.DefineBuiltins(folder.c_str())) << what;
    ASSERT_RESULT(Q_OK, script.Expand()) << what;
  };
  for (const Case& c : cases) {
    CSetupScript script;
    load(ScriptWithGroups(c.uninstall, c.finish), script, c.what);
    EXPECT_EQ((int)c.needs, (int)DecideRunPackageNeeds(script, kModeUninstall, folder.c_str(), entries).needs)
        << c.what;
    // The install group of these scripts copies a package file: from the bytes.
    EXPECT_EQ((int)kBytes, (int)DecideRunPackageNeeds(script, kModeInstall, folder.c_str(), entries).needs) << c.what;
    // Every other run extracts the whole package.
    for (int32_t mode : {kModeRepair, kModeUpgrade, kModeUninstallLauncher})
      EXPECT_EQ((int)kWhole, (int)DecideRunPackageNeeds(script, mode, folder.c_str(), entries).needs)
          << c.what << " mode " << mode;
  }

  // An install group's elements as the script spells them: attribute values through the script's
  // encoding, a nested mention, a reading element's file, a started program.
  struct Install {
    const char* what;
    std::string group;
    PackageNeeds needs;
    std::vector<size_t> entries;
  } installs[] = {
      {"File copies only",
       "<File Src=\"$(srcroot)\\PackageFiles\\bin\\tool.dll\" Dest=\"$(win)\\t.dll\"/><File Src=\"$(srcroot)PackageFiles\\*\" Dest=\"$(win)\\q\\*\"/>",
       kBytes,
       {}},
      {"a RunRegFile's file", "<RunRegFile Src=\"$(srcroot)\\PackageFiles\\a.reg\"/>", kBytes, {2}},
      {"a CmpVer source",
       "<File Src=\"$(srcroot)\\PackageFiles\\bin\\tool.dll\" Dest=\"$(win)\\t.dll\" CmpVer=\"false\"/>",
       kBytes,
       {1}},
      {"a started package program", "<StartProcess Src=\"$(srcroot)\\PackageFiles\\bin\\tool.dll\"/>", kWhole, {}},
      {"a nested mention", "<File Src=\"C:\\a\" Dest=\"$(win)\\t.dll\"><x>" + spelled + "</x></File>", kWhole, {}},
      {"a comment", "<File Src=\"C:\\a\" Dest=\"$(win)\\t.dll\"><!-- " + spelled + " --></File>", kWhole, {}},
  };
  for (const Install& c : installs) {
    std::string text = kScript;
    text.insert(text.find("</Config>"), "<Action name=\"Insall\">" + c.group + "</Action>\n");
    CSetupScript script;
    load(text, script, c.what);
    const PackageNeedsDecision decision = DecideRunPackageNeeds(script, kModeInstall, folder.c_str(), entries);
    EXPECT_EQ((int)c.needs, (int)decision.needs) << c.what;
    if (c.needs == kBytes) {
      EXPECT_EQ(c.entries, decision.entries) << c.what;
    }
    // The finishing group counts as much as the main one.
    std::string finish = kScript;
    finish.insert(finish.find("</Config>"), "<Action name=\"Install Finish\">" + c.group + "</Action>\n");
    CSetupScript finishing;
    load(finish, finishing, c.what);
    EXPECT_EQ((int)c.needs, (int)DecideRunPackageNeeds(finishing, kModeInstall, folder.c_str(), entries).needs)
        << c.what;
  }
}

// An uninstall run whose groups name no package file leaves the package folder with the script
// alone; one whose uninstall group uses a package file gets every file as an install does.
TEST(LoadPackage, AnUninstallRunExtractsOnlyWhatItsGroupsCanUse) {
  ScratchDir dir(L"qplu");
  const std::string lean = ScriptWithGroups("<DelFile Src=\"$(win)\\t.dll\"/>", "<DelFile Src=\"$(win)\\u.dll\"/>");
  const Loaded scriptOnly = RunStub(dir, StubWithPackage(dir, Archive(lean)), L"uninstall load");
  ASSERT_EQ(0, scriptOnly.code);
  const std::wstring folder = qtest::Wide(Value(scriptOnly, "dir"));
  EXPECT_TRUE(std::regex_match(folder, PackageFolderPattern(TempPath()))) << qtest::Utf8(folder);
  EXPECT_EQ("Quill Tool", Value(scriptOnly, "name"));
  EXPECT_TRUE(qtest::FileExists(folder + L"PackageFiles\\SetupScript.xml"));
  EXPECT_FALSE(qtest::FileExists(folder + L"PackageFiles\\bin"));
  EXPECT_FALSE(qtest::FileExists(folder + L"PackageFiles\\logs"));
  // Nothing but the script was extracted: no File copy takes the package's bytes.
  EXPECT_EQ("0", Value(scriptOnly, "bytes"));
  ExpectPackageFolderSecurity(folder);
  qtest::DeleteTree(folder);

  // The same package installs with its File copies written from the package's bytes: the script
  // alone is extracted.
  const Loaded install = RunStub(dir, StubWithPackage(dir, Archive(lean)), L"load");
  ASSERT_EQ(0, install.code);
  EXPECT_EQ("1", Value(install, "bytes"));
  EXPECT_TRUE(qtest::FileExists(qtest::Wide(Value(install, "dir")) + L"PackageFiles\\SetupScript.xml"));
  EXPECT_FALSE(qtest::FileExists(qtest::Wide(Value(install, "dir")) + L"PackageFiles\\bin"));
  qtest::DeleteTree(qtest::Wide(Value(install, "dir")));

  ScratchDir second(L"qplv");
  const std::string uses =
      ScriptWithGroups("<File Src=\"$(srcroot)\\PackageFiles\\bin\\tool.dll\" Dst=\"$(win)\\t.dll\"/>", "");
  const Loaded full = RunStub(second, StubWithPackage(second, Archive(uses)), L"uninstall load");
  ASSERT_EQ(0, full.code);
  const std::wstring all = qtest::Wide(Value(full, "dir"));
  std::string dll;
  EXPECT_TRUE(qtest::ReadFileBytes(all + L"PackageFiles\\bin\\tool.dll", &dll));
  EXPECT_EQ(std::string(70000, 'T'), dll);
  EXPECT_TRUE(qtest::FileExists(all + L"PackageFiles\\logs"));
  EXPECT_EQ("Quill Tool", Value(full, "name"));
  EXPECT_EQ("1", Value(full, "bytes"));
  qtest::DeleteTree(all);
}

}  // namespace
