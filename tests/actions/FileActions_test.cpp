// quillon-test: prefixes=64,32 locks=pending
// File, DelFile and DelDir against the real file system: folder and single-file copies, the version
// test, files in use, registration, the os limit, deletion rules, attributes, descriptions and the
// redirection switch the objects hold.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actions/ActionFactory.h"
#include "actions/DelDirAction.h"
#include "actions/DelFileAction.h"
#include "actions/FileAction.h"
#include "actions/ActionContext.h"
#include "engine/ArchiveIndex.h"
#include "engine/PackageFileSource.h"
#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "sys/SelfImage.h"
#include "tests/engine/PackageFixtures.h"
#include "tests/support/PendingRenames.h"
#include "tests/support/ProgramPin.h"
#include "tests/support/ScopedOverride.h"
#include "tests/support/ScriptFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/sys/LongTree.h"
#include "tests/sys/SysFixtures.h"
#include "text/Result.h"
#include "text/TextUtil.h"
#include "tools/PackageEmbed.h"

using qtest::FileExists;
using qtest::FindPendingRename;
using qtest::FindPendingRenameFrom;
using qtest::HeldFile;
using qtest::PendingPlainPath;
using qtest::PendingRename;
using qtest::PendingRenamesCleanup;
using qtest::ReadFileBytes;
using qtest::ReadPendingRenames;
using qtest::ScratchDir;
using qtest::ScriptFixture;
using qtest::WriteFileBytes;

namespace {

// The zh_cn text stands before the en_us one in each template and uses other words, so a
// description made from the first language found, or from the wrong one, would begin with "zh" and
// fail the comparisons in the describe tests, which expect the English sentences.
const char kTemplates[] =
    "<ActionDescString>"
    "<File><zh_cn>zh $[src]</zh_cn><en_us>Copy $[src] to $[dest]</en_us></File>"
    "<DelFile><zh_cn>zh $[src]</zh_cn><en_us>Delete $[src]</en_us></DelFile>"
    "<DelDir><zh_cn>zh $[src]</zh_cn><en_us>Remove $[src]</en_us></DelDir>"
    "</ActionDescString>";

// Script elements and gtest messages are narrow UTF-8 while the paths are wide. Nothing is escaped
// by the element builders below, so a path or extra attribute holding a quote, "<" or "&" would
// change the markup around it.
std::string X(const std::wstring& w) { return qtest::Utf8(w); }

// The extra text is put into the element as it stands, so it has to be complete attributes such as
// CmpVer="True". Dest is written before Src here; the action looks its attributes up by name, as
// the rows with one of them left out show further down.
std::string FileElement(const std::wstring& src, const std::wstring& dest, const std::string& extra = "") {
  return "<File Dest=\"" + X(dest) + "\" Src=\"" + X(src) + "\" " + extra + "/>";
}
std::string DelFileElement(const std::wstring& src, const std::string& extra = "") {
  return "<DelFile Src=\"" + X(src) + "\" " + extra + "/>";
}
std::string DelDirElement(const std::wstring& src, const std::string& extra = "") {
  return "<DelDir Src=\"" + X(src) + "\" " + extra + "/>";
}

// One action made by the factory from an element of an Action group, next to the templates. The
// script outlives the action.
class ActionUnderTest {
 public:
  explicit ActionUnderTest(const std::string& element)
      : m_script(std::string(kTemplates) + "<Action>" + element + "</Action>") {
    static CActionFactory factory;
    m_action.reset(factory.Create(m_script.Action(0)));
    EXPECT_NE(nullptr, m_action.get()) << element;
  }
  uint32_t Execute(CActionContext* context = nullptr) { return m_action ? m_action->Execute(context) : Q_E_GENERAL; }
  uint32_t Describe(CCodePageString& text) {
    return m_action ? m_action->Describe(m_script.Descriptions(), nullptr, text) : Q_E_GENERAL;
  }
  template <class T>
  T* As() const {
    return dynamic_cast<T*>(m_action.get());
  }

 private:
  // Must stay declared before m_action: members are destroyed in reverse order, and the action was
  // built from an element inside this script.
  ScriptFixture m_script;
  std::unique_ptr<CSetupAction> m_action;
};

// The temporary action is destroyed before this function returns. Whatever the action holds for
// its lifetime, such as the redirection switch, is therefore given back before the caller looks at
// the file system. Tests that need the action alive afterwards make a named ActionUnderTest
// instead.
uint32_t Execute(const std::string& element) { return ActionUnderTest(element).Execute(); }

// A file that cannot be read is reported as a failure with its path, and the test goes on, so a
// table-driven test still runs its remaining rows.
std::string Bytes(const std::wstring& path) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(path, &bytes)) << X(path);
  return bytes;
}
std::string HelperBytes(const wchar_t* name) { return Bytes(qtest::HelperPath(name)); }

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included. Without the first
  // comparison a path that does not exist would count as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// src\a.txt, src\sub\b.txt, src\sub\deep\c.txt below the scratch folder.
std::wstring MakeTree(const ScratchDir& scratch) {
  // CreateDirectoryW makes one level at a time, so each parent comes before its child. The three
  // files have different contents, which lets ExpectTreeCopied notice a file that landed under
  // another file's name.
  const std::wstring src = scratch / L"src";
  EXPECT_TRUE(CreateDirectoryW(src.c_str(), nullptr));
  EXPECT_TRUE(CreateDirectoryW((src + L"\\sub").c_str(), nullptr));
  EXPECT_TRUE(CreateDirectoryW((src + L"\\sub\\deep").c_str(), nullptr));
  EXPECT_TRUE(WriteFileBytes(src + L"\\a.txt", "alpha"));
  EXPECT_TRUE(WriteFileBytes(src + L"\\sub\\b.txt", "beta"));
  EXPECT_TRUE(WriteFileBytes(src + L"\\sub\\deep\\c.txt", "gamma"));
  return src;
}

// Checks that the three files of MakeTree are at their places with their contents; further entries
// in the folder go unnoticed. The DelDir tests use it as well, on the source itself, to show that
// a refused removal took nothing out of the tree.
void ExpectTreeCopied(const std::wstring& dest) {
  EXPECT_EQ("alpha", Bytes(dest + L"\\a.txt"));
  EXPECT_EQ("beta", Bytes(dest + L"\\sub\\b.txt"));
  EXPECT_EQ("gamma", Bytes(dest + L"\\sub\\deep\\c.txt"));
}

// This key belongs to the user's registry and not to a ScratchDir, so it outlives a test. Each
// test that looks at it deletes it before it starts and again at its end; otherwise a Path value
// from an earlier test would pass for a fresh registration.
const wchar_t kRegServerKey[] = L"Software\\Quillon Tests\\RegServerDll";

std::wstring RegisteredPath() {
  wchar_t value[Q_PATH] = {};
  DWORD size = sizeof value;
  // The size is in bytes and RRF_RT_REG_SZ refuses a value of another type. Any failure, above all
  // a key that does not exist, becomes the empty string, which the tests read as "nothing was
  // registered".
  if (RegGetValueW(HKEY_CURRENT_USER, kRegServerKey, L"Path", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return L"";
  return value;
}

}  // namespace

// ---- Folder copies ----

TEST(FileActionFolder, StarPathsCopyTheWholeTreeCreatingTheDestination) {
  // Neither "out" nor "out\new" exists, so the copy has to create two levels before the first
  // file, and then the subfolders of the tree.
  ScratchDir scratch(L"qfa");
  const std::wstring src = MakeTree(scratch);
  const std::wstring dest = scratch / L"out\\new";
  ActionUnderTest action(FileElement(src + L"\\*", dest + L"\\*"));
  EXPECT_RESULT(0, action.Execute());
  ExpectTreeCopied(dest);
  ASSERT_NE(nullptr, action.As<CFileAction>());
  // Both values lost their last character and keep the shortened form.
  EXPECT_EQ(src + L"\\", action.As<CFileAction>()->Src().W());
  EXPECT_EQ(dest + L"\\", action.As<CFileAction>()->Dest().W());
}

// The first Execute turns "src\*" and "out\*" into "src\" and "out\" inside the object. A retry on
// the same object meets that shortened form, which has to be taken for a folder copy again and
// must not lose another character.
TEST(FileActionFolder, RetryAfterTheShorteningStillCopiesTheFolder) {
  ScratchDir scratch(L"qfa");
  const std::wstring src = MakeTree(scratch);
  const std::wstring dest = scratch / L"out";
  ActionUnderTest action(FileElement(src + L"\\*", dest + L"\\*"));
  CCodePageString text;
  EXPECT_RESULT(0, action.Describe(text));
  EXPECT_RESULT(0, action.Execute());
  ExpectTreeCopied(dest);
  // With the first copy gone, the files checked at the end can come from the second run alone.
  qtest::DeleteTree(dest);
  ASSERT_FALSE(FileExists(dest));

  // The second description shows the values as the first run left them: the text ends in "\" where
  // the script has "\*". The attributes are thus not read afresh from the script between the runs.
  EXPECT_RESULT(0, action.Describe(text));
  EXPECT_EQ(L"Copy " + src + L"\\ to " + dest + L"\\", std::wstring(text.W()));
  EXPECT_RESULT(0, action.Execute());
  ExpectTreeCopied(dest);
}

// A source that ends in "\" already has the folder form, so neither value is shortened. Here the
// destination has no trailing "\" at all and would lose a letter of its name, "cop" for "copy", if
// the last character were cut without looking at it.
TEST(FileActionFolder, BackslashSourceUsesTheDestinationUnchanged) {
  ScratchDir scratch(L"qfa");
  const std::wstring src = MakeTree(scratch);
  const std::wstring dest = scratch / L"copy";
  ActionUnderTest action(FileElement(src + L"\\", dest));
  EXPECT_RESULT(0, action.Execute());
  ExpectTreeCopied(dest);
  ASSERT_NE(nullptr, action.As<CFileAction>());
  EXPECT_EQ(dest, action.As<CFileAction>()->Dest().W());
  EXPECT_EQ(src + L"\\", action.As<CFileAction>()->Src().W());
}

TEST(FileActionFolder, VersionTestAndRegistrationDoNotApplyToFolders) {
  ScratchDir scratch(L"qfa");
  RegDeleteTreeW(HKEY_CURRENT_USER, kRegServerKey);
  const std::wstring src = scratch / L"src";
  const std::wstring dest = scratch / L"dest";
  ASSERT_TRUE(CreateDirectoryW(src.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(dest.c_str(), nullptr));
  // The source m.dll holds the older image and the destination's m.dll the newer one. With
  // CmpVer="True" a single-file copy would keep the newer file, so finding the old bytes
  // afterwards proves that the folder copy made no version test.
  ASSERT_TRUE(WriteFileBytes(src + L"\\m.dll", HelperBytes(L"VersionOld.exe")));
  ASSERT_TRUE(WriteFileBytes(src + L"\\RegServerDll.dll", HelperBytes(L"RegServerDll.dll")));
  ASSERT_TRUE(WriteFileBytes(dest + L"\\m.dll", HelperBytes(L"VersionNew.exe")));

  EXPECT_RESULT(0, Execute(FileElement(src + L"\\", dest, "Register=\"True\" CmpVer=\"True\"")));
  // The older file replaced the newer one, and nothing was registered.
  EXPECT_EQ(HelperBytes(L"VersionOld.exe"), Bytes(dest + L"\\m.dll"));
  EXPECT_TRUE(FileExists(dest + L"\\RegServerDll.dll"));
  EXPECT_EQ(L"", RegisteredPath());
  RegDeleteTreeW(HKEY_CURRENT_USER, kRegServerKey);
}

TEST(FileActionFolder, EntriesAtAndPastMaxPathAreCopiedUnderTheirOwnNames) {
  ScratchDir scratch(L"qfa");
  const std::wstring src = scratch / L"tree", dest = scratch / L"copy";
  ASSERT_TRUE(qtest::MakeLongTree(src));
  EXPECT_RESULT(0, Execute(FileElement(src + L"\\*", dest + L"\\*")));
  const auto copied = qtest::LongTreeContent(dest);
  EXPECT_EQ(qtest::LongTreeContent(src), copied);
  // Two empty listings would compare equal, so the line above proves a copy only together with
  // this one.
  EXPECT_FALSE(copied.empty());
  // Both trees hold entries past MAX_PATH and are removed with the matching helper before
  // ScratchDir clears its folder.
  qtest::DeleteLongTree(src);
  qtest::DeleteLongTree(dest);
}

// Dots in folder names and files without one, as an install folder such as "...\Foo.Bar\Tool" and
// a product's LICENSE or Makefile bring them.
TEST(FileActionNames, DottedFoldersAreCreatedWholeAndFilesWithoutADotAreFiles) {
  ScratchDir scratch(L"qfa");
  const std::wstring src = scratch / L"src";
  ASSERT_TRUE(CreateDirectoryW(src.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((src + L"\\lib.d").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((src + L"\\lib.d\\v1.2").c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(src + L"\\LICENSE", "license"));
  ASSERT_TRUE(WriteFileBytes(src + L"\\lib.d\\Makefile", "make"));
  ASSERT_TRUE(WriteFileBytes(src + L"\\lib.d\\v1.2\\a.txt", "alpha"));
  const std::wstring install = scratch / L"Program Files\\Foo.Bar\\Tool";
  struct Case {
    std::wstring src, dest;
    std::vector<std::pair<std::wstring, std::string>> files;  // what the destination then holds
  } const cases[] = {
      // Single files into a missing install folder with a dot.
      {src + L"\\lib.d\\v1.2\\a.txt", install + L"\\a.txt", {{install + L"\\a.txt", "alpha"}}},
      {src + L"\\LICENSE", install + L"\\LICENSE", {{install + L"\\LICENSE", "license"}}},
      {src + L"\\lib.d\\Makefile", scratch / L"v8.2\\sub\\Makefile", {{scratch / L"v8.2\\sub\\Makefile", "make"}}},
      // Folder copies into a dotted destination, with dotted subfolders.
      {src + L"\\*",
       scratch / L"out.d\\*",
       {{scratch / L"out.d\\LICENSE", "license"},
        {scratch / L"out.d\\lib.d\\Makefile", "make"},
        {scratch / L"out.d\\lib.d\\v1.2\\a.txt", "alpha"}}},
      {src + L"\\lib.d\\",
       install + L"\\lib",
       {{install + L"\\lib\\Makefile", "make"}, {install + L"\\lib\\v1.2\\a.txt", "alpha"}}},
  };
  for (const Case& c : cases) {
    EXPECT_RESULT(0, Execute(FileElement(c.src, c.dest))) << X(c.src) << " -> " << X(c.dest);
    for (const auto& f : c.files) {
      EXPECT_FALSE(IsFolder(f.first)) << X(f.first);
      EXPECT_EQ(f.second, Bytes(f.first)) << X(f.first);
    }
  }
}

TEST(FileActionFolder, MissingOrWrongSourceFolder) {
  ScratchDir scratch(L"qfa");
  ASSERT_TRUE(WriteFileBytes(scratch / L"file.txt", "x"));
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND, Execute(FileElement(scratch / L"missing\\", scratch / L"d1")));
  // A file with a "\" after its name does not exist as a folder either.
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND, Execute(FileElement(scratch / L"file.txt\\*", scratch / L"d2\\*")));
}

// ---- Single files ----

TEST(FileActionSingle, CopiesIntoMissingFoldersAndOverExistingFiles) {
  ScratchDir scratch(L"qfa");
  const std::wstring src = scratch / L"a.txt";
  ASSERT_TRUE(WriteFileBytes(src, "new"));
  const std::wstring dest = scratch / L"x\\y\\z\\a.txt";
  EXPECT_RESULT(0, Execute(FileElement(src, dest)));
  EXPECT_EQ("new", Bytes(dest));

  // The old content is longer than the new one, 11 characters against 3, so a write that did not
  // cut the file would leave a tail. The read-only attribute set next would make a plain overwrite
  // fail with access denied, so the action has to deal with it first.
  ASSERT_TRUE(WriteFileBytes(dest, "old content"));
  SetFileAttributesW(dest.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_RESULT(0, Execute(FileElement(src, dest)));
  EXPECT_EQ("new", Bytes(dest));
}

TEST(FileActionSingle, FailuresOfTheDestinationAndTheSource) {
  ScratchDir scratch(L"qfa");
  const std::wstring src = scratch / L"a.txt";
  ASSERT_TRUE(WriteFileBytes(src, "new"));
  ASSERT_TRUE(CreateDirectoryW((scratch / L"folder").c_str(), nullptr));

  // No folder part: nothing is copied anywhere, also not into the current folder.
  const std::wstring bare = L"qfa_no_folder_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  // The process id in the name keeps test processes that run side by side in the same current
  // folder from finding each other's file in the check below.
  EXPECT_RESULT(Q_E_MALFORMED, Execute(FileElement(src, bare)));
  EXPECT_FALSE(FileExists(bare));

  EXPECT_RESULT(ERROR_FILE_NOT_FOUND, Execute(FileElement(scratch / L"missing.txt", scratch / L"b.txt")));
  EXPECT_FALSE(FileExists(scratch / L"b.txt"));
  // A folder named without a closing "\" or "\*" does not start a folder copy. It is refused as an
  // invalid argument, unlike a source that does not exist, which gives ERROR_FILE_NOT_FOUND; an
  // existing folder in the destination's place is refused in the same way.
  EXPECT_RESULT(Q_E_INVALIDARG, Execute(FileElement(scratch / L"folder", scratch / L"c.txt")));
  EXPECT_RESULT(Q_E_INVALIDARG, Execute(FileElement(src, scratch / L"folder")));
}

TEST(FileActionSingle, VersionTestKeepsOnlyANewerInstalledFile) {
  const std::string oldVersion = HelperBytes(L"VersionOld.exe");  // 6, 2, 5, 13
  const std::string newVersion = HelperBytes(L"VersionNew.exe");  // 6.2.5.14
  // Data after the image leaves its version resource readable: same version, other bytes.
  const std::string newVersionTail = newVersion + "tail";
  const std::string noVersion = "no version resource here";
  struct Case {
    const char* name;
    // References, so the helper images are not copied once more for each row; the strings they
    // name must live as long as the table.
    const std::string& source;
    const std::string& installed;
    const char* attributes;
    bool copied;
  } const cases[] = {
      {"older source", oldVersion, newVersion, "CmpVer=\"True\"", false},
      {"older source without the test", oldVersion, newVersion, "", true},
      {"older source, CmpVer=1 is false", oldVersion, newVersion, "CmpVer=\"1\"", true},
      {"newer source", newVersion, oldVersion, "CmpVer=\"true\"", true},
      {"equal versions", newVersion, newVersionTail, "CmpVer=\"TRUE\"", true},
      {"installed file without version", oldVersion, noVersion, "CmpVer=\"True\"", true},
      {"source without version", noVersion, newVersion, "CmpVer=\"True\"", true},
  };
  for (const Case& c : cases) {
    ScratchDir scratch(L"qfa");
    const std::wstring src = scratch / L"src\\m.dll";
    const std::wstring dest = scratch / L"dest\\m.dll";
    CreateDirectoryW((scratch / L"src").c_str(), nullptr);
    CreateDirectoryW((scratch / L"dest").c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(src, c.source));
    ASSERT_TRUE(WriteFileBytes(dest, c.installed));
    // Keeping the newer installed file is a success as well: the result is 0 in every row, and the
    // bytes at the destination alone tell whether a copy was made.
    EXPECT_RESULT(0, Execute(FileElement(src, dest, c.attributes))) << c.name;
    EXPECT_EQ(c.copied ? c.source : c.installed, Bytes(dest)) << c.name;
  }
}

// The file held without sharing could be neither deleted nor renamed: the new one waits under the
// first free discard name, and the restart deletes the old file and then renames the new one.
void ExpectReplacedAtRestart(const std::wstring& dest, const std::string& old, const std::string& now) {
  const std::wstring discard = dest + L"_Discard_1";
  EXPECT_EQ(old, Bytes(dest));
  EXPECT_EQ(now, Bytes(discard));
  const std::vector<PendingRename> ops = ReadPendingRenames();
  const int deletion = FindPendingRename(ops, dest, L"");
  ASSERT_GE(deletion, 0);
  EXPECT_GT(FindPendingRename(ops, discard, dest, deletion + 1), deletion);
}

TEST(FileActionSingle, DestinationInUseIsReplacedAtTheNextRestart) {
  ScratchDir scratch(L"qfa");
  PendingRenamesCleanup cleanup(scratch.Path());
  const std::wstring src = scratch / L"new.dll";
  const std::wstring dest = scratch / L"app\\m.dll";
  ASSERT_TRUE(WriteFileBytes(src, "new file"));
  ASSERT_TRUE(CreateDirectoryW((scratch / L"app").c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(dest, "old file"));
  {
    HeldFile holder(dest);
    ASSERT_TRUE(holder.Held());
    EXPECT_RESULT(0, Execute(FileElement(src, dest)));
  }
  ExpectReplacedAtRestart(dest, "old file", "new file");
}

TEST(FileActionSingle, RegisterRunsTheLibrarysRegistration) {
  ScratchDir scratch(L"qfa");
  const std::wstring dest = scratch / L"reg\\RegServerDll.dll";
  for (const char* attributes : {"", "Register=\"yes\"", "Register=\"True\""}) {
    // Deleted in each round, so that the value read below belongs to this round. The copied file
    // stays, which makes the second and third round copies over an existing library.
    RegDeleteTreeW(HKEY_CURRENT_USER, kRegServerKey);
    EXPECT_RESULT(0, Execute(FileElement(qtest::HelperPath(L"RegServerDll.dll"), dest, attributes))) << attributes;
    EXPECT_TRUE(FileExists(dest));
    // Only the value "True" of the three registers; an absent attribute and "yes" both leave the
    // key empty. The paths are compared in lower case because Windows paths do not depend on case,
    // and the library may report its own path with other letters.
    const bool registers = std::string(attributes) == "Register=\"True\"";
    EXPECT_EQ(registers ? qtest::LowerText(dest) : L"", qtest::LowerText(RegisteredPath())) << attributes;
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, kRegServerKey);
}

// ---- The os limit ----

// A sealed installer made from the stub helper with its own package, at dir\name.
std::wstring SealedProgram(const ScratchDir& dir, const wchar_t* name, const std::string& package) {
  // The file is moved from the name StubWithPackage gave it before it is sealed, so the seal is
  // put on the file that stays, and a second program can be made in the same folder, as the
  // substitution test does.
  const std::wstring made = StubWithPackage(dir, package);
  const std::wstring program = dir / name;
  EXPECT_TRUE(MoveFileExW(made.c_str(), program.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_RESULT(Q_OK, SealInstaller(program.c_str()));
  return program;
}

// Gives an empty list both for an empty folder and for one that does not exist. Names that begin
// with a dot are skipped, which drops "." and ".." but would also hide a file such as ".tmp".
std::vector<std::wstring> Names(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (found.cFileName[0] != L'.') names.push_back(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

TEST(FileActionOwnProgram, CopiesTheStartedProgramUnderAnyOfItsNames) {
  ScratchDir dir(L"qfown");
  qtest::ScopedProgramPin pin;  // released before the folder goes
  const std::wstring program = SealedProgram(dir, L"Setup.exe", "started package");
  const std::wstring link = dir / L"SETUP-LINK.EXE";
  // A hard link is a second name for the same file. Its path differs from the pinned one in more
  // than letter case, so comparing path texts would not recognise the started program under it.
  ASSERT_TRUE(CreateHardLinkW(link.c_str(), program.c_str(), nullptr));
  ASSERT_RESULT(Q_OK, pin.Pin(program.c_str(), program.c_str()));
  const std::wstring folder = dir / L"app";
  const std::wstring dest = folder + L"\\Uninstall.exe";
  for (const std::wstring& src : {program, link}) {
    // A new destination, then the same again over the existing file.
    for (int round = 0; round < 2; ++round) {
      EXPECT_RESULT(Q_OK, Execute(FileElement(src, dest))) << X(src) << round;
      // Compared inside EXPECT_TRUE so that a mismatch does not print two whole program images.
      // The next line wants exactly one name in the folder, which also rules out a temporary or
      // discard file left by the copy.
      EXPECT_TRUE(Bytes(program) == Bytes(dest)) << X(src) << round;
      EXPECT_EQ(std::vector<std::wstring>{L"Uninstall.exe"}, Names(folder)) << X(src) << round;
    }
  }
}

TEST(FileActionOwnProgram, AnotherFileUnderTheProgramsPathIsNeitherCopiedNorLeftBehind) {
  // The program was started from one installer; its path now holds another valid installer.
  ScratchDir dir(L"qfsub");
  qtest::ScopedProgramPin pin;  // released before the folder goes
  const std::wstring started = SealedProgram(dir, L"started.exe", "started package");
  const std::wstring path = SealedProgram(dir, L"Setup.exe", "substitute package");
  // The two arguments differ here, unlike in the test above: the path that the program goes by,
  // and the file that was really started. The copy must notice that the path leads to the second
  // installer although that one is sealed and valid too.
  ASSERT_RESULT(Q_OK, pin.Pin(path.c_str(), started.c_str()));
  const std::wstring folder = dir / L"app";
  const std::wstring dest = folder + L"\\Uninstall.exe";
  EXPECT_RESULT(kErrorNotOwnImage, Execute(FileElement(path, dest)));
  // Names is empty for a folder that does not exist too, so the action may or may not have created
  // the destination folder before it refused the source; a file in it is what must not remain.
  EXPECT_TRUE(Names(folder).empty());
  // Over an installed file: the installed file stays as it was.
  ASSERT_TRUE(WriteFileBytes(dest, "installed before"));
  EXPECT_RESULT(kErrorNotOwnImage, Execute(FileElement(path, dest)));
  EXPECT_EQ("installed before", Bytes(dest));
  EXPECT_EQ(std::vector<std::wstring>{L"Uninstall.exe"}, Names(folder));
  // Another file is copied as usual.
  const std::wstring other = dir / L"tool.dll";
  ASSERT_TRUE(WriteFileBytes(other, "tool"));
  EXPECT_RESULT(Q_OK, Execute(FileElement(other, folder + L"\\tool.dll")));
  EXPECT_EQ("tool", Bytes(folder + L"\\tool.dll"));
}

TEST(FileActionOwnProgram, ThePathItWasStartedFromIsCopiedFromThePinWhateverItLeadsToNow) {
  // The program's folder is renamed after the start and another installer put under the program's
  // path: every spelling of that path still installs the started program, never what is there now.
  ScratchDir dir(L"qfmov");
  qtest::ScopedProgramPin pin;  // released before the folder goes
  const std::wstring start = dir / L"dl";
  ASSERT_TRUE(CreateDirectoryW(start.c_str(), nullptr));
  const std::wstring made = SealedProgram(dir, L"started.exe", "started package");
  const std::wstring program = start + L"\\Setup.exe";
  ASSERT_TRUE(MoveFileExW(made.c_str(), program.c_str(), 0));
  ASSERT_RESULT(Q_OK, pin.Pin(program.c_str(), program.c_str()));
  wchar_t shortName[Q_PATH] = {};
  ASSERT_GT(GetShortPathNameW(program.c_str(), shortName, Q_PATH), 0u);
  const std::string started = Bytes(program);

  const std::wstring moved = dir / L"moved";
  ASSERT_TRUE(MoveFileExW(start.c_str(), moved.c_str(), 0)) << GetLastError();
  ASSERT_TRUE(CreateDirectoryW(start.c_str(), nullptr));
  const std::wstring planted = SealedProgram(dir, L"planted.exe", "planted package");
  ASSERT_TRUE(MoveFileExW(planted.c_str(), program.c_str(), 0));
  ASSERT_TRUE(Bytes(program) != started);

  std::wstring upperSlashed = program;
  for (wchar_t& c : upperSlashed) c = c == L'\\' ? L'/' : (wchar_t)towupper(c);
  const std::wstring dest = dir / L"app\\Uninstall.exe";
  for (const std::wstring& src :
       {program, upperSlashed, std::wstring(shortName), start + L"\\..\\dl\\\\Setup.exe", L"\\\\?\\" + program}) {
    DeleteFileW(dest.c_str());
    EXPECT_RESULT(Q_OK, Execute(FileElement(src, dest))) << X(src);
    EXPECT_TRUE(Bytes(dest) == started) << X(src);
  }
  // Over an existing destination as well.
  EXPECT_RESULT(Q_OK, Execute(FileElement(program, dest)));
  EXPECT_TRUE(Bytes(dest) == started);
  EXPECT_EQ(std::vector<std::wstring>{L"Uninstall.exe"}, Names(dir / L"app"));
}

TEST(FileActionsOs, Os64LimitsFileAndDelFileTo64BitSystems) {
  struct Case {
    const char* attribute;
    bool runsOn32;
  } const cases[] = {
      {"os=\"os64\"", false}, {"os=\"OS64\"", true}, {"os=\"x64\"", true}, {"os=\"\"", true}, {"", true},
  };
  for (const Case& c : cases) {
    ScratchDir scratch(L"qfa");
    const std::wstring src = scratch / L"a.txt";
    ASSERT_TRUE(WriteFileBytes(src, "data"));
    // On a 32-bit system "os64" gives false and the other values true, so the comparison is exact:
    // "OS64" is an unknown value and sets no limit. On a 64-bit system each row runs.
    const bool runs = qtest::Is64BitPrefix() || c.runsOn32;
    EXPECT_RESULT(0, Execute(FileElement(src, scratch / L"out\\a.txt", c.attribute))) << c.attribute;
    EXPECT_EQ(runs, FileExists(scratch / L"out\\a.txt")) << c.attribute;
    // A skipped copy still answers 0 and must not create even the destination folder. The deletion
    // below follows the same rule, so the source is left in place exactly when the copy was
    // skipped.
    EXPECT_EQ(runs, FileExists(scratch / L"out")) << c.attribute;
    EXPECT_RESULT(0, Execute(DelFileElement(src, c.attribute))) << c.attribute;
    EXPECT_EQ(!runs, FileExists(src)) << c.attribute;
  }
}

TEST(FileActionsOs, DelDirIgnoresAnOsAttribute) {
  ScratchDir scratch(L"qfa");
  const std::wstring folder = scratch / L"empty";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  // Tells something on the 32-bit system only, where File and DelFile would skip the element and
  // leave the folder behind; on the 64-bit system "os64" would let the deletion run anyway.
  EXPECT_RESULT(0, Execute(DelDirElement(folder, "os=\"os64\"")));
  EXPECT_FALSE(FileExists(folder));
}

// ---- DelFile ----

TEST(DelFileAction, DeletesFilesAndRefusesFoldersAndShortPaths) {
  ScratchDir scratch(L"qfa");
  const std::wstring file = scratch / L"a.txt";
  ASSERT_TRUE(WriteFileBytes(file, "x"));
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_RESULT(0, Execute(DelFileElement(file)));
  EXPECT_FALSE(FileExists(file));
  EXPECT_RESULT(0, Execute(DelFileElement(file)));  // already gone
  EXPECT_RESULT(Q_E_INVALIDARG, Execute(DelFileElement(scratch.Path())));
  EXPECT_TRUE(IsFolder(scratch.Path()));
  // A drive root is refused as every protected folder is (tests/actions/ProtectedDelete_test.cpp).
  EXPECT_RESULT(Q_E_PROTECTED, Execute(DelFileElement(L"C:\\")));
  EXPECT_RESULT(Q_E_INVALIDARG, Execute(DelFileElement(L"x.y")));  // shorter than four characters
}

// The file goes but the Path value written at registration stays, so the attribute has no effect
// on the run. It shows in the description alone, where TemplatesWithPathsAndFlags expects
// UnRegister="True" after the path.
TEST(DelFileAction, UnregisterDoesNotUnregister) {
  ScratchDir scratch(L"qfa");
  const std::wstring dll = scratch / L"RegServerDll.dll";
  RegDeleteTreeW(HKEY_CURRENT_USER, kRegServerKey);
  ASSERT_RESULT(0, Execute(FileElement(qtest::HelperPath(L"RegServerDll.dll"), dll, "Register=\"True\"")));
  ASSERT_EQ(qtest::LowerText(dll), qtest::LowerText(RegisteredPath()));
  EXPECT_RESULT(0, Execute(DelFileElement(dll, "Unregister=\"True\"")));
  EXPECT_FALSE(FileExists(dll));
  EXPECT_EQ(qtest::LowerText(dll), qtest::LowerText(RegisteredPath()));
  RegDeleteTreeW(HKEY_CURRENT_USER, kRegServerKey);
}

TEST(DelFileAction, FileInUseIsLeftToTheNextRestart) {
  ScratchDir scratch(L"qfa");
  PendingRenamesCleanup cleanup(scratch.Path());
  const std::wstring file = scratch / L"busy.txt";
  ASSERT_TRUE(WriteFileBytes(file, "busy"));
  {
    HeldFile holder(file);
    ASSERT_TRUE(holder.Held());
    EXPECT_RESULT(0, Execute(DelFileElement(file)));
  }
  const std::vector<PendingRename> ops = ReadPendingRenames();
  // The list has two steps for a file in use: a move to a temporary name and then the deletion of
  // that name. The name is not known in advance, so the move is found by its source, and its
  // target, turned into a plain path, gives the deletion to look for.
  const int move = FindPendingRenameFrom(ops, file);
  // An ASSERT, because the position is used as an index into the list right after it.
  ASSERT_GE(move, 0);
  // The temporary name it moves to is deleted afterwards.
  EXPECT_GT(FindPendingRename(ops, PendingPlainPath(ops[move].to), L"", move + 1), move);
}

// ---- DelDir ----

TEST(DelDirAction, EmptinessRuleAndMissingFolders) {
  // Without the attribute the folder must be empty to go. "false" and "0" both switch that test
  // off. Leaving a filled folder alone is a success, so the result is 0 in each row and the
  // folder's existence decides.
  struct Case {
    const char* name;
    const char* attributes;
    bool withContent;
    bool removed;
  } const cases[] = {
      {"default, with content", "", true, false},
      {"default, empty", "", false, true},
      {"check true, with content", "CheckIsEmpty=\"True\"", true, false},
      {"check false, with content", "CheckIsEmpty=\"false\"", true, true},
      {"check 0 reads as false", "CheckIsEmpty=\"0\"", true, true},
  };
  for (const Case& c : cases) {
    ScratchDir scratch(L"qfa");
    const std::wstring folder = c.withContent ? MakeTree(scratch) : scratch / L"empty";
    if (!c.withContent) {
      ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    }
    EXPECT_RESULT(0, Execute(DelDirElement(folder, c.attributes))) << c.name;
    EXPECT_EQ(!c.removed, FileExists(folder)) << c.name;
    // The folder still being there is not enough: this shows that the refusal came before any of
    // its entries was deleted.
    if (!c.removed && c.withContent) ExpectTreeCopied(folder);
  }
  ScratchDir scratch(L"qfa");
  EXPECT_RESULT(0, Execute(DelDirElement(scratch / L"missing")));
  EXPECT_RESULT(0, Execute(DelDirElement(scratch / L"missing", "CheckIsEmpty=\"false\"")));
}

TEST(DelDirAction, SourceNamingAFile) {
  ScratchDir scratch(L"qfa");
  PendingRenamesCleanup cleanup(scratch.Path());
  const std::wstring file = scratch / L"plain.txt";
  ASSERT_TRUE(WriteFileBytes(file, "x"));
  // Not an empty folder: left alone.
  EXPECT_RESULT(0, Execute(DelDirElement(file)));
  EXPECT_TRUE(FileExists(file));
  // A negative position means that the list has no such entry. The file was therefore neither
  // deleted now nor marked for the restart.
  EXPECT_LT(FindPendingRename(ReadPendingRenames(), file, L""), 0);
  // Without the test the file is deleted at the next restart.
  EXPECT_RESULT(0, Execute(DelDirElement(file, "CheckIsEmpty=\"false\"")));
  EXPECT_GE(FindPendingRename(ReadPendingRenames(), file, L""), 0);
}

TEST(DelDirAction, EntryInUseIsLeftToTheNextRestartWithItsFolder) {
  ScratchDir scratch(L"qfa");
  PendingRenamesCleanup cleanup(scratch.Path());
  const std::wstring folder = MakeTree(scratch);
  const std::wstring busy = folder + L"\\busy.txt";
  ASSERT_TRUE(WriteFileBytes(busy, "busy"));
  {
    HeldFile holder(busy);
    ASSERT_TRUE(holder.Held());
    EXPECT_RESULT(0, Execute(DelDirElement(folder, "CheckIsEmpty=\"false\"")));
    // One entry that cannot be deleted does not stop the removal: the files and subfolders around
    // it are gone while it is still held.
    EXPECT_FALSE(FileExists(folder + L"\\a.txt"));
    EXPECT_FALSE(FileExists(folder + L"\\sub"));
  }
  const std::vector<PendingRename> ops = ReadPendingRenames();
  const int move = FindPendingRenameFrom(ops, busy);
  ASSERT_GE(move, 0);
  // The searches start behind the move because the restart works through the list in order. The
  // folder's own deletion comes after the move for the same reason: a folder can be deleted only
  // when it is empty, and busy.txt lies in it until it has been moved.
  EXPECT_GT(FindPendingRename(ops, PendingPlainPath(ops[move].to), L"", move + 1), move);
  // The folder goes after its entry.
  EXPECT_GT(FindPendingRename(ops, folder, L"", move + 1), move);
}

TEST(DelDirAction, RemovesEntriesAtAndPastMaxPath) {
  ScratchDir scratch(L"qfa");
  const std::wstring folder = scratch / L"tree";
  ASSERT_TRUE(qtest::MakeLongTree(folder));
  EXPECT_RESULT(0, Execute(DelDirElement(folder, "CheckIsEmpty=\"false\"")));
  EXPECT_FALSE(qtest::LongExists(folder));
  // An entry for the folder in this list would mean that part of the tree could not be removed at
  // once, even if a shorter check found nothing.
  EXPECT_LT(FindPendingRename(ReadPendingRenames(), folder, L""), 0);  // nothing left to the restart
  qtest::DeleteLongTree(folder);
}

// ---- Attributes and descriptions ----

TEST(FileActionsAttributes, RequiredAttributesAbsentOrEmpty) {
  ScratchDir scratch(L"qfa");
  const std::string src = X(scratch / L"a.txt");
  const std::string dest = X(scratch / L"out\\a.txt");
  ASSERT_TRUE(WriteFileBytes(scratch / L"a.txt", "x"));
  // The rows also fix the order of the checks. Src="" alone gives Q_E_NOATTR because the absent
  // Dest is met first, and Dest="" alone gives Q_E_INVALIDARG before the absent Src is noticed.
  // Attribute names depend on case, so "dest" and "src" count as absent.
  struct Case {
    std::string element;
    uint32_t result;
  } const cases[] = {
      {"<File Src=\"" + src + "\"/>", Q_E_NOATTR},
      {"<File Dest=\"" + dest + "\"/>", Q_E_NOATTR},
      {"<File Dest=\"\" Src=\"" + src + "\"/>", Q_E_INVALIDARG},
      {"<File Dest=\"" + dest + "\" Src=\"\"/>", Q_E_INVALIDARG},
      // Dest is read first.
      {"<File Src=\"\"/>", Q_E_NOATTR},
      {"<File Dest=\"\"/>", Q_E_INVALIDARG},
      {"<File dest=\"" + dest + "\" src=\"" + src + "\"/>", Q_E_NOATTR},
      {"<DelFile/>", Q_E_NOATTR},
      {"<DelFile Src=\"\"/>", Q_E_INVALIDARG},
      {"<DelFile src=\"" + src + "\"/>", Q_E_NOATTR},
      {"<DelDir/>", Q_E_NOATTR},
      {"<DelDir Src=\"\" CheckIsEmpty=\"false\"/>", Q_E_INVALIDARG},
  };
  for (const Case& c : cases) {
    ActionUnderTest action(c.element);
    // The starting text shows that a failed Describe leaves the caller's string as it was. Execute
    // follows on the same object and has to fail with the same code, so the failed read must not
    // be remembered as done.
    CCodePageString text(L"kept");
    EXPECT_RESULT(c.result, action.Describe(text)) << c.element;
    EXPECT_EQ(std::wstring(L"kept"), text.W()) << c.element;
    EXPECT_RESULT(c.result, action.Execute()) << c.element;
  }
  EXPECT_FALSE(FileExists(scratch / L"out"));
  EXPECT_TRUE(FileExists(scratch / L"a.txt"));
}

TEST(FileActionsDescribe, TemplatesWithPathsAndFlags) {
  const std::wstring src = L"C:\\Data \u6570\u636e\\a b.dll";
  const std::wstring dest = L"D:\\Out\\a b.dll";
  // The flags are appended after the finished template, so their spacing is part of the expected
  // text: File adds none before Register or CmpVer, DelFile and DelDir begin with a space.
  // Register comes first even when the element has CmpVer first. DelDir shows its flag without the
  // attribute too, because the emptiness test is on by default.
  struct Case {
    std::string element;
    std::wstring text;
  } const cases[] = {
      {FileElement(src, dest), L"Copy " + src + L" to " + dest},
      {FileElement(src, dest, "Register=\"True\""), L"Copy " + src + L" to " + dest + L"Register=\"True\""},
      {FileElement(src, dest, "CmpVer=\"true\""), L"Copy " + src + L" to " + dest + L"CmpVer=\"True\""},
      {FileElement(src, dest, "CmpVer=\"TRUE\" Register=\"true\""),
       L"Copy " + src + L" to " + dest + L"Register=\"True\"CmpVer=\"True\""},
      {FileElement(src, dest, "Register=\"1\" CmpVer=\"yes\""), L"Copy " + src + L" to " + dest},
      {DelFileElement(src), L"Delete " + src},
      {DelFileElement(src, "Unregister=\"True\""), L"Delete " + src + L" UnRegister=\"True\""},
      {DelFileElement(src, "Unregister=\"false\""), L"Delete " + src},
      {DelDirElement(src), L"Remove " + src + L" CheckIsEmpty=\"True\""},
      {DelDirElement(src, "CheckIsEmpty=\"True\""), L"Remove " + src + L" CheckIsEmpty=\"True\""},
      {DelDirElement(src, "CheckIsEmpty=\"false\""), L"Remove " + src},
  };
  for (const Case& c : cases) {
    ActionUnderTest action(c.element);
    CCodePageString text;
    EXPECT_RESULT(0, action.Describe(text)) << c.element;
    EXPECT_EQ(c.text, std::wstring(text.W())) << c.element;
  }
}

TEST(FileActionsDescribe, EveryPlaceholderIsReplacedAndMissingTemplatesFail) {
  // This script has a template for File alone, so the other two actions must fail with Q_E_NODESC
  // and not borrow its text. The template uses $[src] twice, which a replacement that stops at the
  // first match would leave half done.
  ScriptFixture script(
      "<ActionDescString><File><en_us>$[src] $[dest] $[src]</en_us></File></ActionDescString>"
      "<Action><File Dest=\"C:\\d\\x\" Src=\"C:\\s\\x\"/><DelFile Src=\"C:\\s\\x\"/>"
      "<DelDir Src=\"C:\\s\"/></Action>");
  // One action object at a time, as the runner makes them: each saves and restores the one
  // process-wide redirection state.
  CCodePageString text;
  {
    CFileAction file(script.Action(0));
    EXPECT_RESULT(0, file.Describe(script.Descriptions(), nullptr, text));
    EXPECT_EQ(std::wstring(L"C:\\s\\x C:\\d\\x C:\\s\\x"), text.W());
  }
  {
    CDelFileAction delFile(script.Action(1));
    EXPECT_RESULT(Q_E_NODESC, delFile.Describe(script.Descriptions(), nullptr, text));
  }
  {
    CDelDirAction delDir(script.Action(2));
    EXPECT_RESULT(Q_E_NODESC, delDir.Describe(script.Descriptions(), nullptr, text));
  }
}

// ---- Redirection ----

TEST(FileActionsRedirection, System32PathsReachThe64BitFolderWhileAnActionLives) {
  if (!qtest::Is64BitPrefix()) GTEST_SKIP() << "no redirection on a 32-bit system";
  const std::wstring name = L"qfa_" + std::to_wstring(GetCurrentProcessId());
  const std::wstring system32 = L"C:\\windows\\System32\\" + name;
  // "sysnative" is the name under which a 32-bit process reaches the 64-bit System32 while
  // redirection is on. With it the test can look at the real folder without touching the switch
  // that it is testing.
  const std::wstring native = L"C:\\windows\\sysnative\\" + name;
  const std::wstring wow64 = L"C:\\windows\\syswow64\\" + name;
  // Leftovers of a run that broke off, under the same process id, would spoil the checks that
  // expect these folders not to exist.
  qtest::DeleteTree(native);
  qtest::DeleteTree(wow64);
  ScratchDir scratch(L"qfa");
  const std::wstring src = scratch / L"a.txt";
  ASSERT_TRUE(WriteFileBytes(src, "native"));

  {
    // A named object in its own block, since redirection stays off for as long as the action
    // lives. The check inside the block depends on that, and the checks after it depend on the
    // destructor having switched it on again.
    ActionUnderTest copy(FileElement(src, system32 + L"\\a.txt"));
    EXPECT_RESULT(0, copy.Execute());
    // The test runs on the same thread: it sees the 64-bit folder as System32 too.
    EXPECT_TRUE(FileExists(system32 + L"\\a.txt"));
  }
  // Switched back: System32 is the 32-bit folder again.
  EXPECT_FALSE(FileExists(system32));
  // The name must not turn up under syswow64 either: a copy made with redirection on would have
  // landed there and left the 64-bit folder empty.
  EXPECT_FALSE(FileExists(wow64));
  EXPECT_EQ("native", Bytes(native + L"\\a.txt"));

  // The deletions reach the same folder.
  EXPECT_RESULT(0, Execute(DelFileElement(system32 + L"\\a.txt")));
  EXPECT_FALSE(FileExists(native + L"\\a.txt"));
  // DelDir removes the folder only because the deletion before it emptied it; the default
  // emptiness test is in force here.
  EXPECT_RESULT(0, Execute(DelDirElement(system32)));
  EXPECT_FALSE(FileExists(native));
  qtest::DeleteTree(native);
  qtest::DeleteTree(wow64);
}

// ---- Copies from the package's bytes ----

// A package folder as the extraction leaves it (each file written from the archive's bytes) with
// the File copies' source recorded right after, for the run of context(). With onDisk false
// nothing is extracted (the files exist in the archive only; a path ending in "\\" is an empty
// folder entry); onDisk names the entries that are.
class ExtractedPackage {
 public:
  ExtractedPackage(const ScratchDir& scratch, const std::vector<std::pair<std::wstring, std::string>>& files,
                   bool extracted = true, const std::vector<std::wstring>& onDisk = {})
      : m_folder(scratch / L"pkg") {
    EXPECT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
    std::vector<char> written;
    for (const auto& file : files) {
      CPackageEntry entry;
      entry.name = entry.path = file.first;
      entry.flags = file.first.back() == L'\\' ? kArchiveFolderFlag : 0;
      entry.offset = (uint32_t)m_bytes.size();
      entry.size = (uint32_t)file.second.size();
      m_bytes += file.second;
      m_entries.push_back(entry);
      const bool write = extracted || std::find(onDisk.begin(), onDisk.end(), file.first) != onDisk.end();
      written.push_back(write ? 1 : 0);
      if (write) {
        EXPECT_TRUE(WriteFileBytes(File(file.first), file.second));
      }
    }
    m_archive.reset(new CMemoryArchiveBytes(m_bytes.data(), (uint32_t)m_bytes.size()));
    std::shared_ptr<const CCopySource> source =
        NewPackageFileSource(*m_archive, m_entries, (m_folder + L"\\").c_str(), extracted ? nullptr : &written);
    EXPECT_NE(nullptr, source.get());
    m_context.packageBytes = source;
  }
  std::wstring File(const std::wstring& name) const { return m_folder + L"\\" + name; }
  const std::wstring& Folder() const { return m_folder; }
  CActionContext* Context() { return &m_context; }
  // Changes the archive's bytes (not the files): a copy that gives these took them from the archive.
  void MarkArchiveBytes() {
    for (char& c : m_bytes) c = (char)(c ^ 0x20);
  }
  std::string ArchiveBytesOf(size_t index) const {
    return m_bytes.substr(m_entries[index].offset, m_entries[index].size);
  }

 private:
  std::wstring m_folder;
  // Must keep its length and place once the constructor is done, and stay declared before
  // m_archive, which points into it and is destroyed first.
  std::string m_bytes;
  std::vector<CPackageEntry> m_entries;
  std::unique_ptr<CMemoryArchiveBytes> m_archive;
  CActionContext m_context;
};

// Joins the two halves of the FILETIME into one number, so times are compared exactly and not to
// the second.
uint64_t LastWriteTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) << X(path);
  return ((uint64_t)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
}

TEST(FileActionPackageBytes, UnchangedPackageFilesAreWrittenFromTheArchiveChangedOnesAreCopied) {
  struct Case {
    const char* what;
    // What an earlier action (or a program it started) does to the package file; "" for nothing.
    void (*earlier)(const std::wstring& file, const ScratchDir& scratch);
    bool fromArchive;
  };
  // In the overwriting rows the new content has seven bytes like the original "alpha-1", so a
  // comparison of sizes cannot discover the change. The read-only row changes no content at all
  // and still has to fall back to copying the file.
  const Case cases[] = {
      {"untouched", [](const std::wstring&, const ScratchDir&) {}, true},
      {"overwritten by a File action, same size",
       [](const std::wstring& file, const ScratchDir& scratch) {
         ASSERT_TRUE(WriteFileBytes(scratch / L"other.txt", "OTHER-1"));
         EXPECT_RESULT(0, Execute(FileElement(scratch / L"other.txt", file)));
       },
       false},
      {"deleted and written again, same size",
       [](const std::wstring& file, const ScratchDir&) {
         EXPECT_RESULT(0, Execute(DelFileElement(file)));
         ASSERT_TRUE(WriteFileBytes(file, "AGAIN-1"));
       },
       false},
      {"rewritten in place, same size",
       [](const std::wstring& file, const ScratchDir&) {
         // Opened with OPEN_EXISTING and overwritten from the start, so it remains the same file
         // with the same size. That differs from the row above, where a new file takes over the
         // name.
         CFileHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
         ASSERT_TRUE(handle);
         DWORD written = 0;
         ASSERT_TRUE(WriteFile(handle.Get(), "INPLACE", 7, &written, nullptr));
       },
       false},
      {"made read-only",
       [](const std::wstring& file, const ScratchDir&) {
         ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
       },
       false},
  };
  for (const Case& c : cases) {
    for (const bool folder : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (folder ? ", folder copy" : ", single file"));
      ScratchDir scratch(L"qpb");
      ExtractedPackage package(scratch, {{L"a.txt", "alpha-1"}, {L"b.txt", "beta--2"}});
      c.earlier(package.File(L"a.txt"), scratch);
      // Content, attributes and time are noted after the earlier action and before the copy, so
      // they describe the file that the copy finds. Marking the archive afterwards touches memory
      // only.
      const std::string fileBytes = Bytes(package.File(L"a.txt"));
      const DWORD fileAttributes = GetFileAttributesW(package.File(L"a.txt").c_str());
      const uint64_t fileTime = LastWriteTime(package.File(L"a.txt"));
      package.MarkArchiveBytes();

      const std::wstring dest = scratch / L"dest";
      ActionUnderTest copy(folder ? FileElement(package.Folder() + L"\\*", dest + L"\\*")
                                  : FileElement(package.File(L"a.txt"), dest + L"\\a.txt"));
      EXPECT_RESULT(0, copy.Execute(package.Context()));
      // The two sources now differ for each row: the untouched file must arrive with the marked
      // bytes, a changed one with the bytes on disk. Marked bytes in a changed row would mean that
      // the copy had undone what the earlier action did.
      EXPECT_EQ(c.fromArchive ? package.ArchiveBytesOf(0) : fileBytes, Bytes(dest + L"\\a.txt"));
      // Attributes and last-write time as the copy of the file gives them.
      EXPECT_EQ(fileAttributes, GetFileAttributesW((dest + L"\\a.txt").c_str()));
      EXPECT_EQ(fileTime, LastWriteTime(dest + L"\\a.txt"));
      if (folder) {
        // b.txt is untouched in each row, so it comes from the archive even when its neighbour
        // does not: the decision is made for each file and not for the folder.
        EXPECT_EQ(package.ArchiveBytesOf(1), Bytes(dest + L"\\b.txt"));
      }
      // The read-only row leaves the attribute on both files, the copy having taken it over. It is
      // cleared so that the scratch folder can be deleted.
      SetFileAttributesW(package.File(L"a.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
      SetFileAttributesW((dest + L"\\a.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
}

TEST(FileActionPackageBytes, OtherRunsAndOtherSpellingsCopyTheFileLargeFilesComeFromTheArchiveToo) {
  ScratchDir scratch(L"qpb");
  const std::string large(3 * 1024 * 1024 + 1, 'L');  // several pieces of a write
  ExtractedPackage package(scratch, {{L"a.txt", "alpha-1"}, {L"large.bin", large}});
  package.MarkArchiveBytes();
  // Another run's context, no context, and a path that reaches the file by another spelling.
  CActionContext other;
  EXPECT_RESULT(0, ActionUnderTest(FileElement(package.File(L"a.txt"), scratch / L"d1\\a.txt")).Execute(&other));
  EXPECT_RESULT(0, ActionUnderTest(FileElement(package.File(L"a.txt"), scratch / L"d2\\a.txt")).Execute());
  EXPECT_RESULT(0, ActionUnderTest(FileElement(package.Folder() + L"\\..\\pkg\\a.txt", scratch / L"d3\\a.txt"))
                       .Execute(package.Context()));
  for (const wchar_t* d : {L"d1", L"d2", L"d3"}) EXPECT_EQ("alpha-1", Bytes(scratch / (std::wstring(d) + L"\\a.txt")));
  EXPECT_RESULT(
      0,
      ActionUnderTest(FileElement(package.File(L"large.bin"), scratch / L"d5\\large.bin")).Execute(package.Context()));
  EXPECT_TRUE(package.ArchiveBytesOf(1) == Bytes(scratch / L"d5\\large.bin"));
  EXPECT_FALSE(large == Bytes(scratch / L"d5\\large.bin"));
  // The same run, the package folder's own spelling: the archive.
  EXPECT_RESULT(
      0,
      ActionUnderTest(FileElement(package.Folder() + L"\\\\a.txt", scratch / L"d4\\a.txt")).Execute(package.Context()));
  EXPECT_EQ(package.ArchiveBytesOf(0), Bytes(scratch / L"d4\\a.txt"));
}

// ---- Folder copies of many files on several threads ----

// count small files in one folder, each its own content; their names in the walk's order (the
// folder's listing order).
std::vector<std::wstring> MakeManyFiles(const std::wstring& folder, size_t count) {
  EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  for (size_t i = 0; i < count; ++i)
    EXPECT_TRUE(WriteFileBytes(folder + L"\\f" + std::to_wstring(i) + L".txt", "file " + std::to_string(i)));
  // The order is read back from the folder and not assumed from the numbers, since the file system
  // decides it; "f10.txt" may well be listed before "f2.txt". The threaded test picks its files by
  // position in this list.
  std::vector<std::wstring> order;
  WIN32_FIND_DATAW entry;
  CFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &entry));
  EXPECT_TRUE(find);
  do {
    if (entry.cFileName[0] != L'.') order.push_back(entry.cFileName);
  } while (find && FindNextFileW(find.Get(), &entry));
  EXPECT_EQ(count, order.size());
  return order;
}

void ExpectFilesCopied(const std::wstring& from, const std::wstring& to, const std::vector<std::wstring>& names) {
  for (const std::wstring& name : names) EXPECT_EQ(Bytes(from + L"\\" + name), Bytes(to + L"\\" + name)) << X(name);
}

TEST(FileActionThreadedFolder, EveryFileOfAManyFileTreeIsCopied) {
  static_assert(kTreeCopyThreadFiles <= 100, "the trees below take the threaded copy");
  ScratchDir scratch(L"qtf");
  const std::wstring src = scratch / L"src";
  const std::vector<std::wstring> top = MakeManyFiles(src, 60);
  const std::vector<std::wstring> sub = MakeManyFiles(src + L"\\sub", 40);
  const std::wstring dest = scratch / L"new\\dest";
  EXPECT_RESULT(0, Execute(FileElement(src + L"\\*", dest + L"\\*")));
  ExpectFilesCopied(src, dest, top);
  ExpectFilesCopied(src + L"\\sub", dest + L"\\sub", sub);

  // From the package's bytes as well.
  std::vector<std::pair<std::wstring, std::string>> files;
  for (int i = 0; i < 100; ++i)
    files.push_back({L"p" + std::to_wstring(i) + L".bin", "package file " + std::to_string(i)});
  ExtractedPackage package(scratch, files);
  package.MarkArchiveBytes();
  ActionUnderTest copy(FileElement(package.Folder() + L"\\", scratch / L"fresh\\"));
  EXPECT_RESULT(0, copy.Execute(package.Context()));
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(package.ArchiveBytesOf(i), Bytes(scratch / (L"fresh\\" + files[i].first)));
}

// The copy's hook: the entry named slowName waits before it is copied (so that later entries fail
// first in time) and the entry named goneName loses its source just before its copy.
struct CopyHookPlan {
  std::wstring slowName;
  std::wstring goneName;
};
// A global, because the hook is a plain function pointer that gets nothing but the path. The
// copying threads read it, so it is written only while no hook is set.
CopyHookPlan g_copyHookPlan;

// The "\" before the name makes it match a whole last component: "f3.txt" fits "src\f3.txt" but
// not "src\af3.txt". The length test comes first so that the index cannot fall below zero, and an
// empty name matches nothing.
bool EndsWithName(const wchar_t* path, const std::wstring& name) {
  const size_t length = wcslen(path);
  return !name.empty() && length > name.size() && path[length - name.size() - 1] == L'\\' &&
         _wcsicmp(path + length - name.size(), name.c_str()) == 0;
}

void CopyHook(const wchar_t* path) {
  // The wait comes before the deletion, so a file that is both slow and gone loses its source half
  // a second late, after the other failure has had time to happen.
  if (EndsWithName(path, g_copyHookPlan.slowName)) Sleep(500);
  if (EndsWithName(path, g_copyHookPlan.goneName)) DeleteFileW(path);
}

TEST(FileActionThreadedFolder, TheFirstFailingFileInTheWalksOrderIsReported) {
  struct Case {
    const char* what;
    size_t held;  // position of the file held open without sharing: ERROR_SHARING_VIOLATION
    size_t gone;  // position of the file whose source goes away: ERROR_FILE_NOT_FOUND
    size_t slow;  // position of the file that waits before its copy
    uint32_t expected;
  };
  const Case cases[] = {
      {"held first, the later failure first in time", 3, 90, 3, ERROR_SHARING_VIOLATION},
      {"gone first, the later failure first in time", 95, 4, 4, ERROR_FILE_NOT_FOUND},
      {"held first, in time too", 2, 97, 97, ERROR_SHARING_VIOLATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch(L"qtf");
    const std::wstring src = scratch / L"src";
    const std::vector<std::wstring> order = MakeManyFiles(src, 100);
    CFileHandle held(
        CreateFileW((src + L"\\" + order[c.held]).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    g_copyHookPlan.slowName = order[c.slow];
    g_copyHookPlan.goneName = order[c.gone];
    const qtest::ScopedOverride hook(SetTreeCopyHook, &CopyHook);
    const std::wstring dest = scratch / L"dest";
    const uint32_t result = Execute(FileElement(src + L"\\", dest + L"\\"));
    EXPECT_RESULT(c.expected, result);
    // Every file before the first failing one is there.
    const size_t first = c.held < c.gone ? c.held : c.gone;
    ExpectFilesCopied(src, dest, std::vector<std::wstring>(order.begin(), order.begin() + first));
  }
}

TEST(FileActionThreadedFolder, System32TargetsReachThe64BitFolderFromEveryThread) {
  if (!qtest::Is64BitPrefix()) GTEST_SKIP() << "no redirection on a 32-bit system";
  const std::wstring name = L"qft_" + std::to_wstring(GetCurrentProcessId());
  const std::wstring native = L"C:\\windows\\sysnative\\" + name;
  const std::wstring wow64 = L"C:\\windows\\syswow64\\" + name;
  qtest::DeleteTree(native);
  qtest::DeleteTree(wow64);
  ScratchDir scratch(L"qft");
  const std::wstring src = scratch / L"src";
  // Enough files for the threaded copy. Windows keeps the redirection switch for each thread, so
  // turning it off on the calling thread does nothing for the others.
  const std::vector<std::wstring> order = MakeManyFiles(src, 100);
  EXPECT_RESULT(0, Execute(FileElement(src + L"\\", L"C:\\windows\\System32\\" + name + L"\\")));
  // A worker that copied with redirection on would put its files here, so even one such file is
  // noticed; the comparison after it shows that all of them reached the 64-bit folder.
  EXPECT_FALSE(FileExists(wow64));
  ExpectFilesCopied(src, native, order);
  qtest::DeleteTree(native);
  qtest::DeleteTree(wow64);
}

// The entries below a folder, as paths relative to it, sorted.
static std::vector<std::wstring> TreeEntries(const std::wstring& root, const std::wstring& below = L"") {
  std::vector<std::wstring> entries;
  WIN32_FIND_DATAW entry;
  CFindHandle find(FindFirstFileW((root + below + L"\\*").c_str(), &entry));
  if (!find) return entries;
  do {
    if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0) continue;
    const std::wstring relative = below + L"\\" + entry.cFileName;
    entries.push_back(relative);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      const std::vector<std::wstring> inner = TreeEntries(root, relative);
      entries.insert(entries.end(), inner.begin(), inner.end());
    }
  } while (FindNextFileW(find.Get(), &entry));
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(FileActionThreadedFolder, AFailureLeavesWhatTheCopyInOrderLeaves) {
  // Many files first, then folders after them in the walk's order; one early file is held open.
  for (size_t held : {size_t(2), size_t(40)}) {
    SCOPED_TRACE(held);
    ScratchDir scratch(L"qtf");
    const std::wstring src = scratch / L"src";
    const std::vector<std::wstring> order = MakeManyFiles(src, 80);
    for (const wchar_t* folder : {L"zone", L"ztwo"}) {
      const std::wstring sub = src + L"\\" + folder;
      ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
      ASSERT_TRUE(CreateDirectoryW((sub + L"\\inner").c_str(), nullptr));
      ASSERT_TRUE(WriteFileBytes(sub + L"\\inner\\x.txt", "x"));
    }
    CFileHandle holder(
        CreateFileW((src + L"\\" + order[held]).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    const std::wstring threaded = scratch / L"threaded";  // new: the threaded copy
    const std::wstring inOrder = scratch / L"inorder";    // existing: the copy in order
    ASSERT_TRUE(CreateDirectoryW(inOrder.c_str(), nullptr));
    EXPECT_RESULT(ERROR_SHARING_VIOLATION, Execute(FileElement(src + L"\\", threaded + L"\\")));
    EXPECT_RESULT(ERROR_SHARING_VIOLATION, Execute(FileElement(src + L"\\", inOrder + L"\\")));
    const std::vector<std::wstring> left = TreeEntries(threaded);
    EXPECT_EQ(TreeEntries(inOrder), left);
    EXPECT_EQ(held, left.size());
    EXPECT_FALSE(FileExists(threaded + L"\\zone")) << "an empty folder is left";
  }
}

// ---- Copies from a package that was not extracted ----

uint64_t Now() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime;
}

// The attributes the copy of a newly written file gives its destination.
DWORD AttributesOfACopiedNewFile(const ScratchDir& scratch) {
  const std::wstring made = scratch / L"made.txt";
  EXPECT_TRUE(WriteFileBytes(made, "x"));
  EXPECT_TRUE(CopyFileW(made.c_str(), (scratch / L"copied.txt").c_str(), FALSE));
  return GetFileAttributesW((scratch / L"copied.txt").c_str());
}

TEST(FileActionPackageBytes, FilesThatWereNotExtractedAreWrittenFromThePackage) {
  ScratchDir scratch(L"qpn");
  const std::string large(3 * 1024 * 1024 + 5, 'L');
  const std::vector<std::pair<std::wstring, std::string>> files = {
      {L"a.txt", "alpha-1"}, {L"sub\\b.txt", "beta"}, {L"sub\\deep\\c.txt", "gamma"},
      {L"empty\\", ""},      {L"zero.txt", ""},       {L"large.bin", large}};
  ExtractedPackage package(scratch, files, false);
  const DWORD attributes = AttributesOfACopiedNewFile(scratch);
  const uint64_t before = Now();
  for (const wchar_t* name : {L"a.txt", L"large.bin", L"zero.txt"}) {
    SCOPED_TRACE(X(name));
    const std::wstring dest = scratch / (std::wstring(L"single\\") + name);
    EXPECT_RESULT(0, ActionUnderTest(FileElement(package.File(name), dest)).Execute(package.Context()));
  }
  EXPECT_EQ("alpha-1", Bytes(scratch / L"single\\a.txt"));
  EXPECT_TRUE(large == Bytes(scratch / L"single\\large.bin"));
  EXPECT_EQ("", Bytes(scratch / L"single\\zero.txt"));
  for (const char* form : {"\\*", "\\"}) {
    SCOPED_TRACE(form);
    const std::wstring dest = scratch / (L"tree" + std::to_wstring(strlen(form)));
    const std::wstring suffix = qtest::Wide(form);
    EXPECT_RESULT(0, ActionUnderTest(FileElement(package.Folder() + suffix, dest + suffix)).Execute(package.Context()));
    for (const auto& file : files) {
      if (file.first.back() == L'\\') {
        EXPECT_TRUE(IsDirectory((dest + L"\\" + file.first).c_str())) << X(file.first);
        continue;
      }
      const std::wstring copied = dest + L"\\" + file.first;
      EXPECT_TRUE(file.second == Bytes(copied)) << X(file.first);
      // As the copy of a file the extraction had just written.
      EXPECT_EQ(attributes, GetFileAttributesW(copied.c_str())) << X(file.first);
      EXPECT_LE(before - 20000000, LastWriteTime(copied)) << X(file.first);
      EXPECT_GE(Now() + 20000000, LastWriteTime(copied)) << X(file.first);
    }
  }
  // Nothing was written into the package folder, and what the package does not hold is missing.
  EXPECT_EQ(std::vector<std::wstring>(), TreeEntries(package.Folder()));
  EXPECT_RESULT(
      ERROR_FILE_NOT_FOUND,
      ActionUnderTest(FileElement(package.File(L"none.txt"), scratch / L"x\\none.txt")).Execute(package.Context()));
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND,
                ActionUnderTest(FileElement(package.File(L"none\\"), scratch / L"x\\")).Execute(package.Context()));
}

TEST(FileActionPackageBytes, ADestinationInUseIsReplacedAtRestartFromThePackage) {
  ScratchDir scratch(L"qpn");
  PendingRenamesCleanup cleanup(scratch.Path());
  ExtractedPackage package(scratch, {{L"m.dll", "new file"}}, false);
  const std::wstring dest = scratch / L"app\\m.dll";
  ASSERT_TRUE(CreateDirectoryW((scratch / L"app").c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(dest, "old file"));
  {
    HeldFile holder(dest);
    ASSERT_TRUE(holder.Held());
    EXPECT_RESULT(0, ActionUnderTest(FileElement(package.File(L"m.dll"), dest)).Execute(package.Context()));
  }
  ExpectReplacedAtRestart(dest, "old file", "new file");
}

TEST(FileActionPackageBytes, AnExtractedSourceKeepsItsVersionTest) {
  // The version test reads the source file: such a source is extracted, and a newer installed
  // file stays.
  ScratchDir scratch(L"qpn");
  ExtractedPackage package(scratch, {{L"m.dll", HelperBytes(L"VersionOld.exe")}, {L"n.dll", "other"}}, false,
                           {L"m.dll"});
  const std::wstring dest = scratch / L"app\\m.dll";
  ASSERT_TRUE(CreateDirectoryW((scratch / L"app").c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(dest, HelperBytes(L"VersionNew.exe")));
  EXPECT_RESULT(
      0, ActionUnderTest(FileElement(package.File(L"m.dll"), dest, "CmpVer=\"True\"")).Execute(package.Context()));
  EXPECT_EQ(HelperBytes(L"VersionNew.exe"), Bytes(dest));
  EXPECT_RESULT(0, ActionUnderTest(FileElement(package.File(L"m.dll"), dest)).Execute(package.Context()));
  EXPECT_EQ(HelperBytes(L"VersionOld.exe"), Bytes(dest));
}

// The hook of the copies from the package: the destination of the file named blockedName is taken
// by a folder just before it is written.
std::wstring g_blockedName, g_blockedFolder;
void BlockDestinationHook(const wchar_t* path) {
  if (EndsWithName(path, g_blockedName)) CreateDirectoryW((g_blockedFolder + L"\\" + g_blockedName).c_str(), nullptr);
}

TEST(FileActionPackageBytes, AFolderCopyFailingPartWayLeavesTheFilesBeforeTheFailure) {
  // In order (into an existing folder) and on threads (into a new one, enough small files).
  for (const bool threads : {false, true}) {
    SCOPED_TRACE(threads ? "threads" : "in order");
    ScratchDir scratch(L"qpn");
    std::vector<std::pair<std::wstring, std::string>> files;
    for (int i = 0; i < 100; ++i)
      files.push_back({L"p" + std::to_wstring(i) + L".bin", "package file " + std::to_string(i)});
    ExtractedPackage package(scratch, files, false);
    const std::wstring dest = scratch / L"dest";
    const size_t blocked = 37;
    if (!threads) {
      ASSERT_TRUE(CreateDirectoryW(dest.c_str(), nullptr));
      ASSERT_TRUE(CreateDirectoryW((dest + L"\\" + files[blocked].first).c_str(), nullptr));
    } else {
      g_blockedName = files[blocked].first;
      g_blockedFolder = dest;
      SetTreeCopyHook(&BlockDestinationHook);
    }
    const uint32_t result =
        ActionUnderTest(FileElement(package.Folder() + L"\\", dest + L"\\")).Execute(package.Context());
    SetTreeCopyHook(nullptr);
    EXPECT_NE(0u, result);
    for (size_t i = 0; i < files.size(); ++i) {
      const std::wstring copied = dest + L"\\" + files[i].first;
      if (i < blocked) {
        EXPECT_EQ(files[i].second, Bytes(copied)) << i;
      } else if (i > blocked) {
        EXPECT_FALSE(FileExists(copied)) << i;
      }
    }
    EXPECT_TRUE(IsDirectory((dest + L"\\" + files[blocked].first).c_str()));
  }
}
