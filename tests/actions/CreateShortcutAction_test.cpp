// quillon-test: prefixes=64,32
// CreateShortcut and CreateShortcutFile through the system's Shell Link object: every field read
// back from the written .lnk (the show command from the file's header, which Wine's loader does not
// return), the folder and ".lnk" name rules, failures that reach the result, the path limits, and the
// shell's change notice.
#include "actions/CreateShortcutAction.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <string>
#include <thread>

#include "actions/ShortcutFile.h"
#include "sys/Handles.h"
#include "tests/support/ScopedOverride.h"
#include "tests/support/ScriptFixture.h"
#include "text/Result.h"

using qtest::ScriptFixture;

namespace {

// $[path] marks where the action's joined path goes, so the describe test at the end expects texts
// such as "link C:\D\Corvane\Tool".
const char kTemplates[] = "<CreateShortcut><en_us>link $[path]</en_us></CreateShortcut>";

constexpr size_t kShowCommandOffset = 0x3C;  // in the shell link header

// The other fields mean something only when loaded is true; it is set last, after the file has
// been opened as a link. iconIndex starts at -1 so that an index never read cannot pass for the
// valid index 0.
struct Shortcut {
  bool loaded = false;
  std::wstring path, workingFolder, arguments, icon;
  int iconIndex = -1;
  uint32_t showCommand = 0;
};

// Reads a .lnk back through its own Shell Link object and header.
Shortcut ReadShortcut(const std::wstring& file) {
  Shortcut s;
  // Declared before the two interface pointers, so it is destroyed after them; COM has to stay
  // initialised for as long as an interface is held.
  CComInit com;
  CComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid())))
    return s;
  CComPtr<IPersistFile> persist;
  if (FAILED(link->QueryInterface(IID_IPersistFile, persist.PutVoid()))) return s;
  if (FAILED(persist->Load(file.c_str(), STGM_READ))) return s;
  wchar_t buf[Q_PATH * 2];
  // The getters' results are not checked. Emptying the buffer before each one means a getter that
  // writes nothing yields an empty string instead of the previous field's text.
  buf[0] = 0;
  // SLGP_RAWPATH asks for the path as stored, with environment variables left unexpanded.
  link->GetPath(buf, Q_PATH * 2, nullptr, SLGP_RAWPATH);
  s.path = buf;
  buf[0] = 0;
  link->GetWorkingDirectory(buf, Q_PATH * 2);
  s.workingFolder = buf;
  buf[0] = 0;
  link->GetArguments(buf, Q_PATH * 2);
  s.arguments = buf;
  buf[0] = 0;
  link->GetIconLocation(buf, Q_PATH * 2, &s.iconIndex);
  s.icon = buf;
  std::string bytes;
  // The four bytes at 0x3C need a file of at least 64 bytes. With a shorter or unreadable file
  // showCommand stays 0, which differs from the SW_SHOW the tests expect, while loaded still
  // becomes true.
  if (qtest::ReadFileBytes(file, &bytes) && bytes.size() >= kShowCommandOffset + 4)
    memcpy(&s.showCommand, bytes.data() + kShowCommandOffset, 4);
  s.loaded = true;
  return s;
}

// A root folder and a target program in a scratch folder.
class ShortcutTest : public ::testing::Test {
 protected:
  // The target and icon go into a folder beside root, not inside it, so a listing of root shows
  // only what a test put there. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    root = dir / L"Desktop";
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    const std::wstring appFolder = dir / L"App Folder";
    ASSERT_TRUE(CreateDirectoryW(appFolder.c_str(), nullptr));
    target = appFolder + L"\\tool.exe";
    ASSERT_TRUE(CopyFileW((qtest::BinDir() + L"\\StartState.exe").c_str(), target.c_str(), FALSE));
    icon = appFolder + L"\\tool.ico";
    // The tests compare only the icon's path and index, so the content need not be a real icon.
    ASSERT_TRUE(qtest::WriteFileBytes(icon, "not really an icon"));
  }
  // Runs one CreateShortcut element through the action and returns its status, 0 for success. The
  // attributes are pasted into the markup as they are, so a quote inside a value must already be
  // written as &quot;.
  uint32_t Run(const std::wstring& attributes) {
    ScriptFixture s = qtest::ActionGroupScript(kTemplates, "<CreateShortcut " + qtest::Utf8(attributes) + "/>");
    CCreateShortcutAction action(s.Action());
    return action.Execute(nullptr);
  }
  // The text in more follows directly after the closing quote of Src, so it has to begin with a
  // space.
  std::wstring Attributes(const std::wstring& sub, const std::wstring& name, const std::wstring& more = L"") {
    return L"RootPath=\"" + root + L"\" SubDirName=\"" + sub + L"\" Name=\"" + name + L"\" Src=\"" + target + L"\"" +
           more;
  }
  // The names in a folder, as the file system spells them.
  std::wstring Listing(const std::wstring& folder) {
    // A folder that cannot be opened gives "(none)" and an empty one gives "", which lets tests
    // tell "never created" from "created but empty". Names are joined with "|", a character
    // Windows does not allow in file names, in the order the search returns them; nothing sorts
    // them.
    std::wstring names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return L"(none)";
    do {
      const std::wstring n = entry.cFileName;
      if (n != L"." && n != L"..") names += (names.empty() ? L"" : L"|") + n;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
  }

  qtest::ScratchDir dir{L"shortcut"};
  std::wstring root, target, icon;
};

TEST_F(ShortcutTest, EveryFieldIsWrittenIntoTheLink) {
  EXPECT_RESULT(0, Run(Attributes(L"Corvane\\Tools", L"Company Tool",
                                  L" Icon=\"" + icon +
                                      L"\" Index=\"3\" "
                                      L"CmdLine=\"/RunMode &quot;Auto Run&quot;\"")));
  const Shortcut s = ReadShortcut(root + L"\\Corvane\\Tools\\Company Tool.lnk");
  ASSERT_TRUE(s.loaded);
  EXPECT_EQ(target, s.path);
  // No attribute names the working folder; it is the target's path without its last part.
  EXPECT_EQ(dir / L"App Folder", s.workingFolder);
  EXPECT_EQ(L"/RunMode \"Auto Run\"", s.arguments);
  EXPECT_EQ(icon, s.icon);
  EXPECT_EQ(3, s.iconIndex);
  EXPECT_EQ((uint32_t)SW_SHOW, s.showCommand);
}

// Index still counts when Icon is absent: it then picks the icon inside the target, here number 2.
TEST_F(ShortcutTest, WithoutIconAndCmdLineTheTargetGivesTheIconAndThereAreNoArguments) {
  EXPECT_RESULT(0, Run(Attributes(L"Sub", L"Plain", L" Index=\"2\"")));
  const Shortcut s = ReadShortcut(root + L"\\Sub\\Plain.lnk");
  ASSERT_TRUE(s.loaded);
  EXPECT_EQ(target, s.icon);
  EXPECT_EQ(2, s.iconIndex);
  EXPECT_EQ(L"", s.arguments);
  EXPECT_EQ((uint32_t)SW_SHOW, s.showCommand);
}

TEST_F(ShortcutTest, LnkIsAppendedUnlessTheNameEndsSoInAnyCase) {
  const struct {
    const wchar_t* name;
    const wchar_t* file;
  } rows[] = {
      {L"Company Web.lnk", L"Company Web.lnk"},
      {L"Company Web.LNK", L"Company Web.LNK"},
      {L"Tool V8.2", L"Tool V8.2.lnk"},
      {L"Notes.lnk.txt", L"Notes.lnk.txt.lnk"},
  };
  for (const auto& r : rows) {
    // Each row gets its own folder, n0 to n3, so the listing holds that row's file alone. The
    // index comes from the element's address, so r must stay a reference; a copy would not lie
    // inside rows.
    const std::wstring sub = std::wstring(L"n") + std::to_wstring(&r - rows);
    EXPECT_RESULT(0, Run(Attributes(sub, r.name))) << qtest::Utf8(r.name);
    // The listing is compared instead of opening the file by name, because a lookup that ignores
    // case would accept ".lnk" where ".LNK" was written.
    EXPECT_EQ(r.file, Listing(root + L"\\" + sub)) << qtest::Utf8(r.name);
  }
}

TEST_F(ShortcutTest, EmptySubDirNameWritesIntoTheRootPath) {
  EXPECT_RESULT(0, Run(Attributes(L"", L"Direct")));
  // A listing with this single entry also shows that no stray sub-folder was made.
  EXPECT_EQ(L"Direct.lnk", Listing(root));
  EXPECT_TRUE(ReadShortcut(root + L"\\Direct.lnk").loaded);
}

// The shortcut's folder is created whole, dots in its name or not.
TEST_F(ShortcutTest, SubfolderWithADotIsCreatedWhole) {
  EXPECT_RESULT(0, Run(Attributes(L"Tool V8.2", L"Tool")));
  // This has to be checked before the next run, which adds Sub.Folder to the same folder and so
  // changes its listing.
  EXPECT_EQ(L"Tool.lnk", Listing(root + L"\\Tool V8.2"));
  EXPECT_TRUE(ReadShortcut(root + L"\\Tool V8.2\\Tool.lnk").loaded);
  EXPECT_RESULT(0, Run(Attributes(L"Tool V8.2\\Sub.Folder", L"Tool")));
  EXPECT_EQ(L"Tool.lnk", Listing(root + L"\\Tool V8.2\\Sub.Folder"));
}

// A shortcut is reported as written only when it was: a save onto a folder of the link's name
// fails with the shell's error.
TEST_F(ShortcutTest, SuccessOnlyWhenTheLinkWasSaved) {
  // The name "Taken" gets ".lnk" appended, so the save lands exactly on this folder. The failure
  // is checked both through the action and through a direct call.
  const std::wstring taken = root + L"\\Taken.lnk";
  ASSERT_TRUE(CreateDirectoryW(taken.c_str(), nullptr));
  EXPECT_NE(0u, Run(Attributes(L"", L"Taken")));
  EXPECT_NE(0u, CreateShortcutFile(root.c_str(), L"", L"Taken", target.c_str(), L"", 0, L""));
  const DWORD attributes = GetFileAttributesW(taken.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would also look set if
  // the folder had vanished.
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(ShortcutTest, FolderThatCannotBeCreatedFails) {
  const std::wstring file = dir / L"plainfile";
  ASSERT_TRUE(qtest::WriteFileBytes(file, "x"));
  // The root is a plain file, so no folder can be made beneath it. Only a nonzero status is
  // expected, not a particular code.
  const uint32_t status = CreateShortcutFile(file.c_str(), L"Sub", L"Name", target.c_str(), L"", 0, L"");
  EXPECT_NE(0u, status);
  EXPECT_FALSE(qtest::FileExists(file + L"\\Sub"));
  // Root and sub-folder together shorter than four characters.
  EXPECT_RESULT(Q_E_INVALIDARG, CreateShortcutFile(L"C:", L"", L"Name", target.c_str(), L"", 0, L""));
}

TEST_F(ShortcutTest, PathsThatDoNotFitAreRefusedBeforeAnythingIsCreated) {
  // A sub-folder of 250 characters fits after "C:" in the plan test below; here the longer scratch
  // root in front of it takes the folder over its limit.
  const std::wstring longSub(250, L's');
  EXPECT_RESULT(Q_E_SMALLBUF, CreateShortcutFile(root.c_str(), longSub.c_str(), L"Name", target.c_str(), L"", 0, L""));
  const std::wstring fitting(200, L'f');
  // The link path reaches 506 characters before the root is even counted: 200 for the folder, 300
  // for the name, two separators and ".lnk".
  const std::wstring longName(300, L'n');
  EXPECT_RESULT(Q_E_SMALLBUF,
                CreateShortcutFile(root.c_str(), fitting.c_str(), longName.c_str(), target.c_str(), L"", 0, L""));
  // The folder part of this target is only "C:", yet it is refused, so the limit applies to the
  // whole target path.
  const std::wstring longTarget = L"C:\\" + std::wstring(300, L't');
  EXPECT_RESULT(Q_E_SMALLBUF, CreateShortcutFile(root.c_str(), L"Sub", L"Name", longTarget.c_str(), L"", 0, L""));
  // Still empty after three refusals, the second and third of which named sub-folders: the lengths
  // are checked before any folder is made.
  EXPECT_EQ(L"", Listing(root));
}

TEST(ShortcutPlan, FolderLinkAndWorkingFolder) {
  // An empty sub leaves a trailing backslash on the folder and so a double one in the link. A
  // target without a backslash becomes the working folder unchanged, and "C:\tool.exe" gives "C:"
  // with no backslash. "x.lnk " ends in a space, so it does not count as ending in ".lnk" and gets
  // the suffix.
  const struct {
    const wchar_t *root, *sub, *name, *target;
    const wchar_t *folder, *link, *working;
  } rows[] = {
      {L"C:\\D", L"A\\B", L"Tool", L"C:\\P\\tool.exe", L"C:\\D\\A\\B", L"C:\\D\\A\\B\\Tool.lnk", L"C:\\P"},
      {L"C:\\D", L"", L"Web.LnK", L"C:\\P\\Q\\web.url", L"C:\\D\\", L"C:\\D\\\\Web.LnK", L"C:\\P\\Q"},
      {L"C:\\D", L"V8.2", L"a.b", L"tool.exe", L"C:\\D\\V8.2", L"C:\\D\\V8.2\\a.b.lnk", L"tool.exe"},
      {L"C:\\D", L"S", L"x.lnk ", L"C:\\tool.exe", L"C:\\D\\S", L"C:\\D\\S\\x.lnk .lnk", L"C:"},
  };
  for (const auto& r : rows) {
    wchar_t folder[Q_PATH], link[kShortcutPathLength], working[Q_PATH];
    EXPECT_RESULT(0, PlanShortcutPaths(r.root, r.sub, r.name, r.target, folder, link, working));
    // Wrapping one side in std::wstring compares the text; two bare wchar_t pointers would be
    // compared by address.
    EXPECT_EQ(std::wstring(r.folder), folder);
    EXPECT_EQ(std::wstring(r.link), link);
    EXPECT_EQ(std::wstring(r.working), working);
  }
}

TEST(ShortcutPlan, LinkPathMayBeLongerThanAFolderPath) {
  // The folder "C:\" plus 250 is 253 characters; with a separator, 200 for the name and 4 for
  // ".lnk" the link has 458 and fits.
  const std::wstring sub(250, L's'), name(200, L'n');
  wchar_t folder[Q_PATH], link[kShortcutPathLength], working[Q_PATH];
  EXPECT_RESULT(0, PlanShortcutPaths(L"C:", sub.c_str(), name.c_str(), L"C:\\t.exe", folder, link, working));
  EXPECT_EQ(L"C:\\" + sub + L"\\" + name + L".lnk", link);
  // With 242 the link has 3 + 250 + 1 + 242 + 4 = 500 characters, which no longer fits.
  const std::wstring longer(242, L'n');
  EXPECT_RESULT(Q_E_SMALLBUF,
                PlanShortcutPaths(L"C:", sub.c_str(), longer.c_str(), L"C:\\t.exe", folder, link, working));
  // The buffers still held the first call's paths, so the refused call itself must have emptied
  // all three, including the folder, which would have fitted.
  EXPECT_EQ(L"", std::wstring(folder) + link + working);
}

// A thread that is already in the multithreaded apartment writes the shortcut there; a Shell
// Link object that cannot be created fails the shortcut with its error.
TEST_F(ShortcutTest, MultithreadedThreadWritesTheShortcut) {
  // Starts as a failure: an ASSERT inside the lambda leaves only the lambda, and the status must
  // not then read as success. It is read after join, once the worker can no longer write it.
  uint32_t status = 1;
  std::thread worker([&] {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    status = CreateShortcutFile(root.c_str(), L"Sub", L"Name", target.c_str(), L"", 0, L"");
    CoUninitialize();
  });
  worker.join();
  EXPECT_RESULT(0, status);
  EXPECT_TRUE(ReadShortcut(root + L"\\Sub\\Name.lnk").loaded);
}

HRESULT RefuseCreation(REFCLSID, REFIID, void** out) {
  *out = nullptr;
  return REGDB_E_CLASSNOTREG;
}

TEST_F(ShortcutTest, ShellLinkThatCannotBeCreatedFailsWithItsError) {
  {
    // The inner block ends the override before the folder is listed.
    qtest::ScopedOverride refusing(SetShellLinkCreatorForTest, RefuseCreation);
    EXPECT_RESULT((uint32_t)REGDB_E_CLASSNOTREG, Run(Attributes(L"Sub", L"Name")));
  }
  // The result is "" and not "(none)": the sub-folder is made before the Shell Link object is
  // requested, and it stays behind without a link.
  EXPECT_EQ(L"", Listing(root + L"\\Sub"));
}

struct Notice {
  int calls = 0;
  LONG event = 0;
  // SHCNF_IDLIST is 0, so a zero default would match even if nothing had been recorded.
  UINT flags = 99;
  LPCVOID first = nullptr, second = nullptr;
};
// Global because the notifier is a plain function with no context argument to carry a pointer to
// the record.
Notice g_notice;

void WINAPI RecordNotice(LONG event, UINT flags, LPCVOID first, LPCVOID second) {
  ++g_notice.calls;
  g_notice.event = event;
  g_notice.flags = flags;
  g_notice.first = first;
  g_notice.second = second;
}

TEST_F(ShortcutTest, ShellIsToldAboutTheChangeEvenWhenTheActionFails) {
  qtest::ScopedOverride recording(SetShellNotifierForTest, RecordNotice);
  const std::wstring file = dir / L"plainfile";
  ASSERT_TRUE(qtest::WriteFileBytes(file, "x"));
  // The second row uses a plain file as root, so it fails while creating the folder and the shell
  // is still told. The third fails for lack of Src, before any work starts, and sends no notice.
  const struct {
    std::wstring attributes;
    bool succeeds, notified;
  } rows[] = {
      {Attributes(L"Sub", L"Name"), true, true},
      {L"RootPath=\"" + file + L"\" SubDirName=\"Sub\" Name=\"N\" Src=\"" + target + L"\"", false, true},
      {L"RootPath=\"" + root + L"\" Name=\"N\"", false, false},  // no Src: nothing is done
  };
  for (const auto& r : rows) {
    // Reset for each row so that the call count belongs to that row alone.
    g_notice = Notice();
    const uint32_t status = Run(r.attributes);
    EXPECT_EQ(r.succeeds, status == 0) << qtest::Utf8(r.attributes);
    EXPECT_EQ(r.notified ? 1 : 0, g_notice.calls) << qtest::Utf8(r.attributes);
    if (r.notified) {
      EXPECT_EQ(SHCNE_ASSOCCHANGED, g_notice.event);
      EXPECT_EQ((UINT)SHCNF_IDLIST, g_notice.flags);
      EXPECT_EQ(nullptr, g_notice.first);
      EXPECT_EQ(nullptr, g_notice.second);
    }
  }
}

TEST(CreateShortcutRead, RootPathNameAndSrcAreRequiredInThatOrder) {
  // A missing attribute gives Q_E_NOATTR and an empty one Q_E_INVALIDARG. Some rows have two
  // faults to prove the order: an empty RootPath with no Name reports the empty RootPath, and an
  // empty Name with no Src reports the Name.
  const struct {
    const char* attributes;
    uint32_t result;
  } rows[] = {
      {"Name=\"n\" Src=\"s\"", Q_E_NOATTR},       {"RootPath=\"\" Src=\"s\"", Q_E_INVALIDARG},
      {"RootPath=\"r\" Src=\"s\"", Q_E_NOATTR},   {"RootPath=\"r\" Name=\"\"", Q_E_INVALIDARG},
      {"RootPath=\"r\" Name=\"n\"", Q_E_NOATTR},  {"RootPath=\"r\" Name=\"n\" Src=\"\"", Q_E_INVALIDARG},
      {"RootPath=\"r\" Name=\"n\" Src=\"s\"", 0},
  };
  for (const auto& r : rows) {
    ScriptFixture s = qtest::ActionGroupScript(kTemplates, std::string("<CreateShortcut ") + r.attributes + "/>");
    CCreateShortcutAction action(s.Action());
    // Only the attributes are read and nothing is executed, so values like "r" and "s" need not be
    // real paths.
    EXPECT_RESULT(r.result, action.ReadAttributes(0)) << r.attributes;
  }
  ScriptFixture s =
      qtest::ActionGroupScript(kTemplates,
                               "<CreateShortcut RootPath=\"r\" Name=\"n\" Src=\"s\" Index=\"12abc\" Icon=\"i\" "
                               "CmdLine=\"c\" SubDirName=\"d\"/><CreateShortcut RootPath=\"r\" Name=\"n\" Src=\"s\" "
                               "Index=\"abc\"/>");
  CCreateShortcutAction full(s.Action(0)), plain(s.Action(1));
  ASSERT_RESULT(0, full.ReadAttributes(0));
  // Index takes the leading digits, so "12abc" gives 12; "abc" has none and gives 0 below, without
  // making the read fail.
  EXPECT_EQ(12, full.Index());
  EXPECT_EQ(L"i", std::wstring(full.Icon().W()));
  EXPECT_EQ(L"c", std::wstring(full.CmdLine().W()));
  EXPECT_EQ(L"d", std::wstring(full.SubDirName().W()));
  ASSERT_RESULT(0, plain.ReadAttributes(0));
  EXPECT_EQ(0, plain.Index());
  EXPECT_EQ(L"", std::wstring(plain.SubDirName().W()));
}

TEST(CreateShortcutDescribe, PathJoinsTheAttributesAsTheyAre) {
  ScriptFixture s =
      qtest::ActionGroupScript(kTemplates,
                               "<CreateShortcut RootPath=\"C:\\D\" SubDirName=\"Corvane\" Name=\"Tool\" Src=\"s\"/>"
                               "<CreateShortcut RootPath=\"C:\\D\" Name=\"Tool.lnk\" Src=\"s\"/>");
  CCreateShortcutAction sub(s.Action(0)), direct(s.Action(1));
  // The description shows Name without the ".lnk" that the written file would get. In the second
  // case the missing SubDirName still leaves its separator, hence the double backslash.
  EXPECT_EQ(L"link C:\\D\\Corvane\\Tool", qtest::DescribeText(sub, s.Descriptions()));
  EXPECT_EQ(L"link C:\\D\\\\Tool.lnk", qtest::DescribeText(direct, s.Descriptions()));
}

}  // namespace
