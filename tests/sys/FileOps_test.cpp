// quillon-test: prefixes=64,32 locks=pending
// File operations against Wine's real file system: folder trees, version-tested copies, files in
// use replaced or deleted at restart, tree copies and removals, server registration.
#include "sys/FileOps.h"
#include "sys/RestartQueue.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "sys/Handles.h"
#include "tests/support/PendingRenames.h"
#include "tests/support/TestSupport.h"
#include "tests/sys/LongTree.h"
#include "tests/sys/SysFixtures.h"
#include "text/Result.h"

using namespace qtest;

namespace {

// Runs the file operations on real folders and files and then looks at the disk, the attributes
// and the queue of pending renames, so that a right result code with a wrong effect still fails. A
// test typically builds its starting state in a ScratchDir with plain calls, runs one operation
// and reads the state back. Objects that hold a file or run a program are declared after the
// folder and so are destroyed before it. Content gives "<missing>" for a file that cannot be read,
// which lets comparisons fail with a readable text instead of needing a separate check.
std::string Content(const std::wstring& path) {
  std::string bytes;
  if (!ReadFileBytes(path, &bytes)) return "<missing>";
  return bytes;
}

bool IsFolder(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// GetSystemWindowsDirectoryW gives the shared Windows folder, while GetWindowsDirectoryW may give
// a private one for each user on a terminal server.
std::wstring WindowsFolder() {
  wchar_t w[Q_PATH] = {};
  GetSystemWindowsDirectoryW(w, Q_PATH);
  return w;
}

// "_@" temporary files in a folder.
std::vector<std::wstring> TemporaryNames(const std::wstring& folder) {
  // The names are returned as full paths, ready for Content or DeleteFileW. When nothing matches,
  // FindFirstFileW fails and the list is empty.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + L"\\_@*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do names.push_back(folder + L"\\" + fd.cFileName);
  while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

// The "_@" files that appear in <windows>\TEMP while it lives. Other tests may move files there
// at the same time, so files are told apart by their content.
class TemporaryFolderWatch {
 public:
  TemporaryFolderWatch() : m_folder(WindowsFolder() + L"\\TEMP"), m_before(TemporaryNames(m_folder)) {}
  std::vector<std::wstring> AddedWithContent(const std::string& bytes) const {
    std::vector<std::wstring> added;
    for (const auto& n : TemporaryNames(m_folder))
      if (std::find(m_before.begin(), m_before.end(), n) == m_before.end() && Content(n) == bytes) added.push_back(n);
    return added;
  }

 private:
  std::wstring m_folder;
  std::vector<std::wstring> m_before;
};

// Joins the four parts into one text, so that a single comparison covers them and a failure shows
// the whole version.
std::string VersionText(const ProductVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) + "." +
         std::to_string(v.revision);
}

}  // namespace

// ---- IsDirectory, ReadFileVersion ----

TEST(IsDirectory, TellsFoldersFromFilesAndMissingPaths) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / L"f.txt", "x"));
  EXPECT_EQ(1, IsDirectory(dir.Path().c_str()));
  EXPECT_EQ(0, IsDirectory((dir / L"f.txt").c_str()));
  // A missing path gives the same 0 as a file, so a 0 does not prove that a file is there.
  EXPECT_EQ(0, IsDirectory((dir / L"missing").c_str()));
}

TEST(ReadFileVersion, ReadsTheFileVersionTextOfTheFirstTranslation) {
  struct Row {
    const wchar_t* helper;
    uint32_t expected;
    const char* version;
  };
  const Row rows[] = {
      {L"VersionOld.exe", Q_OK, "6.2.5.13"},              // "6, 2, 5, 13" in 0804; the 0409 block says 9.9.9.9
      {L"VersionNew.exe", Q_OK, "6.2.5.14"},              // "6.2.5.14"
      {L"VersionNoTranslation.exe", Q_OK, "1.2.3.4"},     // no translation table: 0409/04B0
      {L"VersionBadText.exe", Q_E_MALFORMED, "0.0.0.0"},  // three parts only
  };
  for (const Row& r : rows) {
    ProductVersion v;
    v.major = v.minor = v.build = v.revision = 77;
    EXPECT_RESULT(r.expected, ReadFileVersion(HelperPath(r.helper).c_str(), &v)) << Utf8(r.helper);
    EXPECT_EQ(r.version, VersionText(v)) << Utf8(r.helper);
  }
}

TEST(ReadFileVersion, ReportsTheSystemErrorForFilesWithoutVersionAndMissingFiles) {
  ProductVersion v;
  v.major = 5;
  // Windows reports a program without version resource with ERROR_RESOURCE_TYPE_NOT_FOUND, Wine
  // with ERROR_RESOURCE_DATA_NOT_FOUND; either way the system's code is passed on.
  const uint32_t none = ReadFileVersion(HelperPath(L"StartState.exe").c_str(), &v);
  EXPECT_TRUE(none == ERROR_RESOURCE_TYPE_NOT_FOUND || none == ERROR_RESOURCE_DATA_NOT_FOUND) << Hex{none};
  EXPECT_EQ("0.0.0.0", VersionText(v));
  ScratchDir dir;
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND, ReadFileVersion((dir / L"missing.dll").c_str(), &v));
  ASSERT_TRUE(WriteFileBytes(dir / L"text.dll", "not a program"));
  // Which code the system gives for a file that is no program is left open; the call just must not
  // report success.
  EXPECT_NE(Hex{0}, Hex{ReadFileVersion((dir / L"text.dll").c_str(), &v)});
}

TEST(ReadFileVersion, RefusesMissingArguments) {
  ProductVersion v;
  // A helper with a readable version is used, so that the null output in the last call is the one
  // thing to refuse.
  const std::wstring exe = HelperPath(L"VersionNew.exe");
  EXPECT_RESULT(Q_E_INVALIDARG, ReadFileVersion(nullptr, &v));
  EXPECT_RESULT(Q_E_INVALIDARG, ReadFileVersion(L"", &v));
  EXPECT_RESULT(Q_E_INVALIDARG, ReadFileVersion(exe.c_str(), nullptr));
}

// ---- CreateDirectoryTree ----

TEST(CreateDirectoryTree, CreatesEveryMissingComponentOfTheFolderOrOfTheFilesFolder) {
  ScratchDir dir;
  const std::wstring root = dir.Path();
  struct Row {
    std::wstring path;
    TreePath kind;
    std::vector<std::wstring> created;
    std::vector<std::wstring> absent;
  };
  const Row rows[] = {
      // A caller that cannot say: a "." anywhere makes the last component a file name.
      {root + L"\\Program Files (x86)\\A\\B", TreePath::kGuess, {root + L"\\Program Files (x86)\\A\\B"}, {}},
      {root + L"\\Data\\V8.2\\Tools", TreePath::kGuess, {root + L"\\Data\\V8.2"}, {root + L"\\Data\\V8.2\\Tools"}},
      {root + L"\\Data\\V8.2\\Tools\\Tools",
       TreePath::kGuess,
       {root + L"\\Data\\V8.2\\Tools"},
       {root + L"\\Data\\V8.2\\Tools\\Tools"}},
      {root + L"\\Files\\readme.txt", TreePath::kGuess, {root + L"\\Files"}, {root + L"\\Files\\readme.txt"}},
      {root + L"\\Trailing\\Slash\\", TreePath::kGuess, {root + L"\\Trailing\\Slash"}, {}},
      {root + L"\\Program Files (x86)\\A\\B", TreePath::kGuess, {root + L"\\Program Files (x86)\\A\\B"}, {}},
      // A folder is created whole, dots or not.
      {root + L"\\Program Files\\Foo.Bar\\Tool", TreePath::kFolder, {root + L"\\Program Files\\Foo.Bar\\Tool"}, {}},
      {root + L"\\Data\\V8.2\\Tools", TreePath::kFolder, {root + L"\\Data\\V8.2\\Tools"}, {}},
      {root + L"\\Dotted.d\\", TreePath::kFolder, {root + L"\\Dotted.d"}, {}},
      // A file's folder is created, its name is not, with or without an extension.
      {root + L"\\Pkg\\LICENSE", TreePath::kFile, {root + L"\\Pkg"}, {root + L"\\Pkg\\LICENSE"}},
      {root + L"\\Pkg.d\\src\\Makefile", TreePath::kFile, {root + L"\\Pkg.d\\src"}, {root + L"\\Pkg.d\\src\\Makefile"}},
      {root + L"\\Pkg\\v1.2\\a.txt", TreePath::kFile, {root + L"\\Pkg\\v1.2"}, {root + L"\\Pkg\\v1.2\\a.txt"}},
  };
  for (const Row& r : rows) {
    EXPECT_RESULT(Q_OK, CreateDirectoryTree(r.path.c_str(), r.kind)) << Utf8(r.path);
    for (const auto& p : r.created) EXPECT_TRUE(IsFolder(p)) << Utf8(p);
    for (const auto& p : r.absent) EXPECT_FALSE(FileExists(p)) << Utf8(p);
  }
}

TEST(CreateDirectoryTree, RefusesPathsShorterThanFourCharacters) {
  EXPECT_RESULT(Q_E_INVALIDARG, CreateDirectoryTree(nullptr));
  EXPECT_RESULT(Q_E_INVALIDARG, CreateDirectoryTree(L""));
  // "C:\" has three characters, one below the limit, so a drive root is refused even though it
  // exists.
  EXPECT_RESULT(Q_E_INVALIDARG, CreateDirectoryTree(L"C:\\"));
}

TEST(CreateDirectoryTree, StopsWithTheSystemErrorWhenAComponentIsAFile) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / L"blocker", "x"));
  // The system gives this code for a folder below a file, and it has to reach the caller
  // unchanged.
  EXPECT_RESULT(ERROR_PATH_NOT_FOUND, CreateDirectoryTree((dir / L"blocker\\sub\\deeper").c_str()));
  EXPECT_FALSE(FileExists(dir / L"blocker\\sub"));
}

TEST(CreateDirectoryTree, MakesDeepTreesAcceptsExistingOnesAndStopsAtAFileInTheWay) {
  struct Row {
    const wchar_t* what;
    std::vector<std::wstring> folders;  // made before
    std::vector<std::wstring> files;    // written before
    std::wstring path;
    TreePath kind;
    uint32_t result;
    std::vector<std::wstring> made;    // folders after
    std::vector<std::wstring> absent;  // not there after
  };
  std::wstring deep;
  for (int i = 0; i < 16; ++i) deep += L"\\level" + std::to_wstring(i);
  const Row rows[] = {
      {L"sixteen new levels", {}, {}, deep, TreePath::kFolder, Q_OK, {deep, deep.substr(0, deep.rfind(L'\\'))}, {}},
      {L"the whole tree there", {L"\\e1\\e2\\e3"}, {}, L"\\e1\\e2\\e3", TreePath::kFolder, Q_OK, {L"\\e1\\e2\\e3"}, {}},
      {L"the folder of a file there",
       {L"\\e1\\e2"},
       {L"\\e1\\e2\\f.txt"},
       L"\\e1\\e2\\f.txt",
       TreePath::kFile,
       Q_OK,
       {L"\\e1\\e2"},
       {}},
      {L"three levels below ones there",
       {L"\\p1\\p2"},
       {},
       L"\\p1\\p2\\p3\\p4\\p5",
       TreePath::kFolder,
       Q_OK,
       {L"\\p1\\p2\\p3", L"\\p1\\p2\\p3\\p4\\p5"},
       {}},
      {L"a file's folders below a dotted one",
       {L"\\v1.0"},
       {},
       L"\\v1.0\\a\\b\\c.txt",
       TreePath::kFile,
       Q_OK,
       {L"\\v1.0\\a\\b"},
       {L"\\v1.0\\a\\b\\c.txt"}},
      {L"a file above the missing levels",
       {L"\\m1"},
       {L"\\m1\\blocker"},
       L"\\m1\\blocker\\x\\y\\z",
       TreePath::kFolder,
       ERROR_PATH_NOT_FOUND,
       {L"\\m1"},
       {L"\\m1\\blocker\\x"}},
      {L"a file as the parent", {}, {L"\\n1"}, L"\\n1\\x", TreePath::kFolder, ERROR_PATH_NOT_FOUND, {}, {L"\\n1\\x"}},
      {L"a file high above a file's folders",
       {},
       {L"\\k1"},
       L"\\k1\\s\\t\\a.txt",
       TreePath::kFile,
       ERROR_PATH_NOT_FOUND,
       {},
       {L"\\k1\\s"}},
  };
  for (const Row& r : rows) {
    ScratchDir dir;
    const std::wstring root = dir.Path();
    for (const auto& f : r.folders) {  // with plain calls, from the left
      for (size_t slash = f.find(L'\\', 1);; slash = f.find(L'\\', slash + 1)) {
        CreateDirectoryW((root + f.substr(0, slash)).c_str(), nullptr);
        if (slash == std::wstring::npos) break;
      }
      ASSERT_TRUE(IsFolder(root + f)) << Utf8(f);
    }
    for (const auto& f : r.files) ASSERT_TRUE(WriteFileBytes(root + f, "x")) << Utf8(f);
    EXPECT_RESULT(r.result, CreateDirectoryTree((root + r.path).c_str(), r.kind)) << Utf8(r.what);
    for (const auto& p : r.made) EXPECT_TRUE(IsFolder(root + p)) << Utf8(r.what) << " " << Utf8(p);
    for (const auto& p : r.absent) EXPECT_FALSE(FileExists(root + p)) << Utf8(r.what) << " " << Utf8(p);
    for (const auto& f : r.files) EXPECT_FALSE(IsFolder(root + f)) << Utf8(r.what) << " " << Utf8(f);
  }
}

TEST(CreateDirectoryTree, MakesFoldersUpToMaxPathAndRefusesLongerOnesBeforeMakingAnything) {
  ScratchDir dir;
  const std::wstring base = dir / L"long";
  ASSERT_EQ(Q_OK, CreateDirectoryTree(base.c_str(), TreePath::kFolder));
  struct Row {
    size_t length;
    TreePath kind;
    uint32_t result;
  };
  const Row rows[] = {
      {258, TreePath::kFolder, Q_OK},
      {259, TreePath::kFolder, Q_OK},
      {260, TreePath::kFolder, ERROR_FILENAME_EXCED_RANGE},
      {300, TreePath::kFolder, ERROR_FILENAME_EXCED_RANGE},
      {259, TreePath::kFile, Q_OK},
      {260, TreePath::kFile, ERROR_FILENAME_EXCED_RANGE},
      {300, TreePath::kGuess, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const Row& r : rows) {
    const std::wstring top = base + L"\\" + std::to_wstring(r.length) + L"_" + std::to_wstring((int)r.kind);
    const std::wstring path = PathOfLength(top, r.length, L'c');
    ASSERT_EQ(r.length, path.size());
    EXPECT_RESULT(r.result, CreateDirectoryTree(path.c_str(), r.kind)) << r.length;
    if (r.result != Q_OK) {
      EXPECT_FALSE(LongExists(top)) << r.length;  // nothing at all, no cut folder
    } else if (r.kind == TreePath::kFolder) {
      EXPECT_TRUE(IsFolder(Long(path))) << r.length;  // under its whole name
    } else {
      EXPECT_TRUE(IsFolder(Long(path.substr(0, path.rfind(L'\\'))))) << r.length;
      EXPECT_FALSE(LongExists(path)) << r.length;
    }
  }
  DeleteLongTree(base);
}

// ---- CopyFileOver ----

class CopyFileOverTest : public ::testing::Test {
 protected:
  // Copies a helper into the test's folder, so the operation can overwrite the copy and leave the
  // built program alone. The failure check is an EXPECT because ASSERT macros cannot be used in a
  // function that returns a value.
  std::wstring Fixture(const wchar_t* helper, const wchar_t* name) {
    const std::wstring p = m_dir / name;
    EXPECT_TRUE(CopyHelper(helper, p)) << Utf8(helper);
    return p;
  }
  // The test framework makes a new fixture object for every test, so each one starts with an empty
  // folder.
  ScratchDir m_dir{L"cfo"};
};

TEST_F(CopyFileOverTest, TheVersionTestKeepsANewerDestinationAndReplacesAnOlderOne) {
  struct Row {
    const wchar_t* source;
    const wchar_t* destination;
    int versionTest;
    bool replaced;
  };
  const Row rows[] = {
      {L"VersionOld.exe", L"VersionNew.exe", 1, false},     // 6, 2, 5, 13 onto 6.2.5.14: kept
      {L"VersionNew.exe", L"VersionOld.exe", 1, true},      // newer source: copied
      {L"VersionOld.exe", L"VersionNew.exe", 0, true},      // no test: copied
      {L"VersionOld.exe", L"StartState.exe", 1, true},      // destination without version
      {L"StartState.exe", L"VersionNew.exe", 1, true},      // source without version
      {L"VersionOld.exe", L"VersionBadText.exe", 1, true},  // unreadable destination version
  };
  int i = 0;
  for (const Row& r : rows) {
    const std::wstring source = Fixture(r.source, (L"src" + std::to_wstring(i) + L".dll").c_str());
    const std::wstring destination = Fixture(r.destination, (L"dst" + std::to_wstring(i) + L".dll").c_str());
    const std::string before = Content(destination);
    EXPECT_RESULT(Q_OK, CopyFileOver(source.c_str(), destination.c_str(), r.versionTest)) << i;
    EXPECT_EQ(r.replaced ? Content(source) : before, Content(destination)) << i;
    ++i;
  }
}

TEST_F(CopyFileOverTest, EqualVersionsAreCopied) {
  const std::wstring source = Fixture(L"VersionOld.exe", L"a.dll");
  const std::wstring destination = m_dir / L"b.dll";
  // Same version resource, other bytes (data appended after the image).
  ASSERT_TRUE(WriteFileBytes(destination, Content(source) + "trailing data"));
  ProductVersion v;
  // Makes sure that the appended bytes left the version readable. Otherwise the copy would happen
  // because of a missing version, and the case of equal versions would go untested.
  ASSERT_EQ(Q_OK, ReadFileVersion(destination.c_str(), &v));
  EXPECT_RESULT(Q_OK, CopyFileOver(source.c_str(), destination.c_str(), 1));
  EXPECT_EQ(Content(source), Content(destination));
}

TEST_F(CopyFileOverTest, AMissingSourceGivesFileNotFoundAndTouchesNothing) {
  const std::wstring destination = m_dir / L"keep.dll";
  ASSERT_TRUE(WriteFileBytes(destination, "keep"));
  // Replacing a read-only file needs this attribute cleared. If the operation did that before it
  // looked for the source, the attribute would be lost here.
  SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_READONLY);
  const DWORD attributes = GetFileAttributesW(destination.c_str());
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND, CopyFileOver((m_dir / L"missing.dll").c_str(), destination.c_str(), 0));
  EXPECT_EQ("keep", Content(destination));
  EXPECT_EQ(attributes, GetFileAttributesW(destination.c_str()));
  // Without this check the comparison above would also hold if the attribute had never been set.
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(CopyFileOverTest, RefusesFoldersAndMissingArguments) {
  ASSERT_TRUE(WriteFileBytes(m_dir / L"f.txt", "f"));
  ASSERT_TRUE(CreateDirectoryW((m_dir / L"folder").c_str(), nullptr));
  const std::wstring file = m_dir / L"f.txt", folder = m_dir / L"folder";
  EXPECT_RESULT(Q_E_INVALIDARG, CopyFileOver(folder.c_str(), (m_dir / L"x").c_str(), 0));
  EXPECT_RESULT(Q_E_INVALIDARG, CopyFileOver(file.c_str(), folder.c_str(), 0));
  EXPECT_RESULT(Q_E_INVALIDARG, CopyFileOver(nullptr, file.c_str(), 0));
  EXPECT_RESULT(Q_E_INVALIDARG, CopyFileOver(file.c_str(), L"", 0));
  EXPECT_RESULT(Q_E_INVALIDARG, CopyFileOver(L"", file.c_str(), 0));
  EXPECT_TRUE(IsFolder(folder));
}

TEST_F(CopyFileOverTest, ReplacesAReadOnlyDestinationAndCreatesAMissingOne) {
  ASSERT_TRUE(WriteFileBytes(m_dir / L"new.txt", "new"));
  ASSERT_TRUE(WriteFileBytes(m_dir / L"old.txt", "old"));
  SetFileAttributesW((m_dir / L"old.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_RESULT(Q_OK, CopyFileOver((m_dir / L"new.txt").c_str(), (m_dir / L"old.txt").c_str(), 0));
  EXPECT_EQ("new", Content(m_dir / L"old.txt"));
  // The version test is on, but there is no destination to read a version from; this counts as
  // nothing to protect, and the file is created.
  EXPECT_RESULT(Q_OK, CopyFileOver((m_dir / L"new.txt").c_str(), (m_dir / L"fresh.txt").c_str(), 1));
  EXPECT_EQ("new", Content(m_dir / L"fresh.txt"));
  // The copy does not make missing folders. A caller has to create the destination's folder first,
  // for example with CreateDirectoryTree and TreePath::kFile.
  EXPECT_RESULT(ERROR_PATH_NOT_FOUND,
                CopyFileOver((m_dir / L"new.txt").c_str(), (m_dir / L"no folder\\x.txt").c_str(), 0));
}

TEST_F(CopyFileOverTest, ARunningProgramIsEndedBeforeItsFileIsReplaced) {
  const std::wstring program = m_dir / L"Running Tool.exe";
  LongRunningProgram running(program);
  ASSERT_TRUE(running.Ready());
  const std::wstring source = HelperPath(L"VersionNew.exe");
  // Any letter case of the path names the same program.
  std::wstring upper = program;
  std::transform(upper.begin(), upper.end(), upper.begin(), towupper);
  EXPECT_RESULT(Q_OK, CopyFileOver(source.c_str(), upper.c_str(), 0));
  // The program itself must have ended. Moving its file aside would also free the name, but would
  // leave the old program running.
  EXPECT_TRUE(running.Process().WaitEnded(3000));
  EXPECT_EQ(Content(source), Content(program));
  // No "_@" file may be left beside the program, which shows that the replacement was finished at
  // once.
  EXPECT_TRUE(TemporaryNames(m_dir.Path()).empty());
}

TEST_F(CopyFileOverTest, AFileInUseWaitsUnderTheFirstFreeDiscardNameForTheRestart) {
  const std::wstring destination = m_dir / L"x.dll";
  const std::wstring source = m_dir / L"new.dll";
  ASSERT_TRUE(WriteFileBytes(destination, "old"));
  ASSERT_TRUE(WriteFileBytes(source, "new"));
  // The first discard name is taken, so the search has to go on to "_Discard_2" and leave this
  // file's content alone.
  ASSERT_TRUE(WriteFileBytes(destination + L"_Discard_1", "earlier"));
  HeldFile held(destination);
  ASSERT_TRUE(held.Held());

  // The result is Q_OK although the destination still has its old content: the new bytes lie
  // beside it until the restart.
  EXPECT_RESULT(Q_OK, CopyFileOver(source.c_str(), destination.c_str(), 0));
  EXPECT_EQ("earlier", Content(destination + L"_Discard_1"));
  EXPECT_EQ("new", Content(destination + L"_Discard_2"));
  EXPECT_FALSE(FileExists(destination + L"_Discard_3"));
  // At restart the old file is deleted first, then the new one takes its name.
  const std::vector<PendingRename> ops = ReadPendingRenames();
  // An empty target stands for a deletion. The index found here is the starting point of the next
  // search.
  const int deletion = FindPendingRename(ops, destination, L"");
  ASSERT_GE(deletion, 0);
  // The search starts after the deletion, so it also proves the order. Queued operations run from
  // first to last, and the rename needs the old file to be gone from its name.
  EXPECT_GE(FindPendingRename(ops, destination + L"_Discard_2", destination, deletion + 1), 0);
}

TEST_F(CopyFileOverTest, ADiscardNameThatDoesNotFitEndsTheSearch) {
  // A destination name so long that "_Discard_<n>" is cut: every n would give the same name.
  std::wstring destination = m_dir.Path() + L"\\";
  // Fills the path up to 255 characters, which is still a valid name. "_Discard_1" adds 10 and
  // would give 265, more than the 259 that MAX_PATH leaves.
  destination += std::wstring(255 - destination.size(), L'd');
  ASSERT_TRUE(WriteFileBytes(destination, "old"));
  ASSERT_TRUE(WriteFileBytes(m_dir / L"new.dll", "new"));
  HeldFile held(destination);
  ASSERT_TRUE(held.Held());
  // The search has to end with an error here. With every number cut to the same taken name, it
  // would otherwise find no free one.
  EXPECT_RESULT(ERROR_FILENAME_EXCED_RANGE, CopyFileOver((m_dir / L"new.dll").c_str(), destination.c_str(), 0));
}

// ---- CopyDirectoryTree ----

TEST(CopyDirectoryTree, CopiesEveryFileAndFolderAndNormalisesBothPaths) {
  ScratchDir dir;
  const std::wstring src = dir / L"src";
  ASSERT_EQ(Q_OK, CreateDirectoryTree((src + L"\\sub\\deep").c_str()));
  // A folder without files shows that folders are copied for their own sake and not just as
  // parents of files.
  ASSERT_TRUE(CreateDirectoryW((src + L"\\empty").c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(src + L"\\a.txt", "a"));
  ASSERT_TRUE(WriteFileBytes(src + L"\\sub\\b.txt", "b"));
  ASSERT_TRUE(WriteFileBytes(src + L"\\sub\\deep\\c.bin", "c"));
  const std::wstring dst = dir / L"dst";
  ASSERT_TRUE(CreateDirectoryW(dst.c_str(), nullptr));
  // The destination already holds an a.txt with other bytes, so the copy has to overwrite and not
  // just add.
  ASSERT_TRUE(WriteFileBytes(dst + L"\\a.txt", "stale"));

  std::wstring slashed = src;
  std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
  // The source has forward slashes and two of them at its end, and the destination has a doubled
  // backslash inside. Both must lead to the same folders as the plain paths.
  EXPECT_RESULT(Q_OK, CopyDirectoryTree((slashed + L"//").c_str(), (dir.Path() + L"\\\\dst").c_str()));
  EXPECT_EQ("a", Content(dst + L"\\a.txt"));
  EXPECT_EQ("b", Content(dst + L"\\sub\\b.txt"));
  EXPECT_EQ("c", Content(dst + L"\\sub\\deep\\c.bin"));
  EXPECT_TRUE(IsFolder(dst + L"\\empty"));
}

TEST(CopyDirectoryTree, StopsAtTheFirstEntryThatCannotBeCopied) {
  ScratchDir dir;
  const std::wstring src = dir / L"src", dst = dir / L"dst";
  ASSERT_EQ(Q_OK, CreateDirectoryTree((src + L"\\x").c_str()));
  ASSERT_TRUE(WriteFileBytes(src + L"\\b.txt", "b"));
  // A folder stands where the file b.txt should go.
  ASSERT_EQ(Q_OK, CreateDirectoryTree((dst + L"\\b.txt\\inner").c_str()));
  // This is the code that CopyFileOver gives for a folder as its destination, so a caller of the
  // tree copy sees the reason for the single failure.
  EXPECT_RESULT(Q_E_INVALIDARG, CopyDirectoryTree(src.c_str(), dst.c_str()));
}

TEST(CopyDirectoryTree, RefusesAMissingOrNonFolderSource) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / L"file.txt", "f"));
  // A missing source passes on the system's code, while a source that exists but is a file counts
  // as a wrong argument.
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND, CopyDirectoryTree((dir / L"missing").c_str(), (dir / L"d").c_str()));
  EXPECT_RESULT(Q_E_INVALIDARG, CopyDirectoryTree((dir / L"file.txt").c_str(), (dir / L"d").c_str()));
  EXPECT_RESULT(Q_E_INVALIDARG, CopyDirectoryTree(nullptr, (dir / L"d").c_str()));
  EXPECT_RESULT(Q_E_INVALIDARG, CopyDirectoryTree(dir.Path().c_str(), L""));
}

TEST(CopyDirectoryTree, CopiesEntriesAtAndPastMaxPathUnderTheirOwnNames) {
  ScratchDir dir;
  const std::wstring src = dir / L"tree", dst = dir / L"copy";  // names of one length: paths of one length
  std::map<std::wstring, std::string> made;
  ASSERT_TRUE(MakeLongTree(src, &made));
  const auto content = LongTreeContent(src);
  // Checks the preparation before the copy: each entry that was made must be listed with its
  // content. The listing's keys are relative to the tree, so the source path is cut off the front
  // of the name.
  for (const auto& m : made) ASSERT_EQ(m.second, content.at(m.first.substr(src.size()))) << Utf8(m.first);
  ASSERT_TRUE(MakeLongFolders(dst));
  EXPECT_RESULT(Q_OK, CopyDirectoryTree(src.c_str(), (dst + L"\\").c_str()));
  // Because the keys are relative, the two listings can be compared directly. A name cut at
  // MAX_PATH would show up as one entry missing and another one added.
  EXPECT_EQ(content, LongTreeContent(dst));
  DeleteLongTree(src);
  DeleteLongTree(dst);
}

TEST(CopyDirectoryTree, FoldersNestedPastTheDepthLimitFailTheCopy) {
  ScratchDir dir;
  const std::wstring src = dir / L"deep", dst = dir / L"copy";
  std::wstring deepest = src;
  // The loop includes the limit and so makes kMaxTreeDepth + 1 folders below src, one more than
  // the limit. Each adds two characters to the path.
  for (size_t i = 0; i <= kMaxTreeDepth; ++i) deepest += L"\\a";
  ASSERT_TRUE(MakeLongFolders(deepest));
  ASSERT_TRUE(WriteLongFile(src + L"\\top.txt", "top"));
  ASSERT_TRUE(MakeLongFolders(dst));
  EXPECT_RESULT(ERROR_FILENAME_EXCED_RANGE, CopyDirectoryTree(src.c_str(), dst.c_str()));
  DeleteLongTree(src);
  DeleteLongTree(dst);
}

TEST(CreateTreeCopyDestination, SaysWhenItMadeTheFolderItselfAndUsesWhatExists) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / L"file", "f"));
  struct Case {
    std::wstring path;
    uint32_t result;
    bool created;
    bool folder;  // a folder at the path afterwards
  };
  const Case cases[] = {
      {dir / L"new", Q_OK, true, true},
      {dir / L"new", Q_OK, false, true},               // made by the case before
      {dir / L"parents\\of\\it\\", Q_OK, true, true},  // the folders above it too
      {dir / L"dotted.name", Q_OK, true, true},        // whatever its name holds
      {dir.Path(), Q_OK, false, true},
      {dir / L"file", Q_OK, false, false},  // used as it is: the copy fails later
      {dir / L"file\\below", ERROR_PATH_NOT_FOUND, false, false},
      {L"C:\\", Q_OK, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    bool created = !c.created;
    EXPECT_RESULT(c.result, CreateTreeCopyDestination(c.path.c_str(), &created));
    EXPECT_EQ(c.created, created);
    std::wstring longPath = L"\\\\?\\" + c.path;
    while (longPath.back() == L'\\' && longPath.size() > 7) longPath.pop_back();
    if (longPath.back() == L':') longPath += L'\\';
    const DWORD attributes = GetFileAttributesW(longPath.c_str());
    EXPECT_EQ(c.folder, attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  }
}

// ---- RemoveFile ----

TEST(RemoveFile, DeletesPlainAndReadOnlyFilesAtOnce) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / L"plain.txt", "x"));
  ASSERT_TRUE(WriteFileBytes(dir / L"ro.txt", "x"));
  ASSERT_TRUE(WriteFileBytes(dir / L"hidden.txt", "x"));
  SetFileAttributesW((dir / L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW((dir / L"hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  for (const wchar_t* name : {L"plain.txt", L"ro.txt", L"hidden.txt"}) {
    // Starts at 7 so that the 0 below shows that the call wrote it. The other tests that begin
    // with 7 rely on the same.
    int restart = 7;
    EXPECT_RESULT(Q_OK, RemoveFile((dir / name).c_str(), &restart));
    EXPECT_EQ(0, restart);
    EXPECT_FALSE(FileExists(dir / name));
  }
}

TEST(RemoveFile, AcceptsFourCharacterPathsAndMissingFilesButNotFoldersOrShorterPaths) {
  ScratchDir dir;
  int restart = 7;
  EXPECT_RESULT(Q_OK, RemoveFile(L"C:\\a", &restart));  // missing: nothing to do
  EXPECT_EQ(0, restart);
  restart = 7;
  // Three characters are one too few. The restart flag is reset even when the path is refused, so
  // a caller never reads an old value.
  EXPECT_RESULT(Q_E_INVALIDARG, RemoveFile(L"C:\\", &restart));
  EXPECT_EQ(0, restart);
  EXPECT_RESULT(Q_E_INVALIDARG, RemoveFile(nullptr));
  EXPECT_RESULT(Q_E_INVALIDARG, RemoveFile(dir.Path().c_str()));
  EXPECT_TRUE(IsFolder(dir.Path()));
}

TEST(RemoveFile, MovesARunningProgramAwayAtOnceAndDeletesItAtRestart) {
  ScratchDir dir;
  const std::wstring program = dir / L"busy.exe";
  LongRunningProgram running(program);
  ASSERT_TRUE(running.Ready());
  // This is the condition for the whole test: if the plain deletion worked, nothing would be left
  // to move away.
  ASSERT_FALSE(DeleteFileW(program.c_str()));  // a running program cannot be deleted

  TemporaryFolderWatch temp;
  int restart = 0;
  EXPECT_RESULT(Q_OK, RemoveFile(program.c_str(), &restart));
  EXPECT_EQ(1, restart);
  EXPECT_FALSE(FileExists(program));
  // The program keeps running, unlike with CopyFileOver, which ends it. A running program's file
  // can be renamed, so the name is free at once.
  EXPECT_TRUE(running.Process().Running());
  // The call does not say where the file went, so it is looked up by its bytes, which are those of
  // StartState.exe.
  const auto added = temp.AddedWithContent(Content(HelperPath(L"StartState.exe")));
  // ASSERT is needed here, as the lines below read added[0].
  ASSERT_EQ(1u, added.size());
  EXPECT_GE(FindPendingRename(ReadPendingRenames(), added[0], L""), 0);
  // Once the program has ended the moved file can go.
  TerminateProcess(running.Process().Handle(), 0);
  // TerminateProcess returns before the process is gone, and the file stays in use until then.
  // Deleting without this wait could fail and leave the file behind.
  running.Process().WaitEnded(5000);
  DeleteFileW(added[0].c_str());
}

TEST(RemoveFile, AFileHeldOpenIsDeletedAtRestart) {
  ScratchDir dir;
  const std::wstring path = dir / L"held.dat";
  ASSERT_TRUE(WriteFileBytes(path, "held"));
  HeldFile held(path);
  ASSERT_TRUE(held.Held());
  int restart = 0;
  EXPECT_RESULT(Q_OK, RemoveFile(path.c_str(), &restart));
  EXPECT_EQ(1, restart);
  EXPECT_TRUE(FileExists(path));
  // At restart the file is moved to a "_@" name, which is then deleted; the name is free until then.
  const std::vector<PendingRename> ops = ReadPendingRenames();
  int move = -1;
  for (size_t i = 0; i < ops.size(); ++i)
    if (PendingPlainPath(ops[i].from) == LowerText(path) && ops[i].to.find(L"\\_@") != std::wstring::npos)
      move = (int)i;
  ASSERT_GE(move, 0);
  const std::wstring temporary = PendingPlainPath(ops[move].to);
  EXPECT_FALSE(FileExists(temporary));
  EXPECT_GE(FindPendingRename(ops, temporary, L"", move + 1), 0);
}

// ---- RemoveDirectoryTree ----

TEST(RemoveDirectoryTree, RemovesATreeWithReadOnlyAndHiddenFilesAndFolders) {
  ScratchDir dir;
  const std::wstring tree = dir / L"tree";
  ASSERT_EQ(Q_OK, CreateDirectoryTree((tree + L"\\a\\b").c_str()));
  ASSERT_TRUE(WriteFileBytes(tree + L"\\top.txt", "1"));
  ASSERT_TRUE(WriteFileBytes(tree + L"\\a\\b\\deep.txt", "2"));
  // Windows refuses to delete a read-only file and to remove a read-only folder, so the removal
  // has to clear the attribute on both kinds. Hidden and system entries must turn up in its
  // listing, or their folder would never become empty.
  SetFileAttributesW((tree + L"\\top.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW((tree + L"\\a\\b\\deep.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
  SetFileAttributesW((tree + L"\\a").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_EQ(Q_OK, CreateDirectoryTree((tree + L"\\hidden").c_str()));
  ASSERT_TRUE(WriteFileBytes(tree + L"\\hidden\\h.txt", "3"));
  SetFileAttributesW((tree + L"\\hidden\\h.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  SetFileAttributesW((tree + L"\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
  int restart = 7;
  EXPECT_RESULT(Q_OK, RemoveDirectoryTree(tree.c_str(), &restart));
  EXPECT_EQ(0, restart);
  EXPECT_FALSE(FileExists(tree));
}

TEST(RemoveDirectoryTree, AMissingFolderIsNothingToDo) {
  ScratchDir dir;
  int restart = 7;
  EXPECT_RESULT(Q_OK, RemoveDirectoryTree((dir / L"missing").c_str(), &restart));
  EXPECT_EQ(0, restart);
}

TEST(RemoveDirectoryTree, ARunningProgramInsideIsMovedAwayAndTheFolderRemoved) {
  ScratchDir dir;
  const std::wstring tree = dir / L"app";
  ASSERT_EQ(Q_OK, CreateDirectoryTree((tree + L"\\bin").c_str()));
  LongRunningProgram running(tree + L"\\bin\\svc.exe");
  ASSERT_TRUE(running.Ready());
  // Made after the program was started and before the removal, so that the moved file is the new
  // entry.
  TemporaryFolderWatch temp;
  int restart = 0;
  EXPECT_RESULT(Q_OK, RemoveDirectoryTree(tree.c_str(), &restart));
  EXPECT_EQ(1, restart);
  // The running file was moved out of the tree, so bin and the tree can go at once. The restart
  // flag speaks of the moved file, not of the folder.
  EXPECT_FALSE(FileExists(tree));
  const auto added = temp.AddedWithContent(Content(HelperPath(L"StartState.exe")));
  // EXPECT and not ASSERT: the steps below have to run even after a failure, to end the program
  // and delete what was moved.
  EXPECT_EQ(1u, added.size());
  TerminateProcess(running.Process().Handle(), 0);
  running.Process().WaitEnded(5000);
  for (const auto& n : added) DeleteFileW(n.c_str());
}

TEST(RemoveDirectoryTree, AFolderWithAFileInUseIsLeftToTheRestart) {
  ScratchDir dir;
  const std::wstring tree = dir / L"data";
  ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(tree + L"\\free.txt", "f"));
  ASSERT_TRUE(WriteFileBytes(tree + L"\\held.txt", "h"));
  HeldFile held(tree + L"\\held.txt");
  ASSERT_TRUE(held.Held());
  int restart = 0;
  EXPECT_RESULT(Q_OK, RemoveDirectoryTree(tree.c_str(), &restart));
  EXPECT_EQ(1, restart);
  // The held file does not end the walk, so the other file in the folder is gone at once.
  EXPECT_FALSE(FileExists(tree + L"\\free.txt"));
  EXPECT_TRUE(FileExists(tree + L"\\held.txt"));
  // The folder is queued for deletion under its own path, because it cannot be removed while
  // held.txt is in it.
  EXPECT_GE(FindPendingRename(ReadPendingRenames(), tree, L""), 0);
}

// Once the system has shown that it has only the classic deletion (Wine: at the first entry of the
// first removal), plain files are deleted by one open each; a file that open refuses (read-only,
// held without delete sharing) is still removed, or left to the restart, the checked way, within
// the same walk.
TEST(RemoveDirectoryTree, FilesTheShortDeletionRefusesAreRemovedTheCheckedWay) {
  ScratchDir dir;
  const std::wstring first = dir / L"first";
  ASSERT_EQ(Q_OK, CreateDirectoryTree((first + L"\\x").c_str(), TreePath::kFolder));
  ASSERT_TRUE(WriteFileBytes(first + L"\\x\\one.txt", "1"));
  ASSERT_EQ(Q_OK, RemoveDirectoryTree(first.c_str()));
  const std::wstring tree = dir / L"tree";
  ASSERT_EQ(Q_OK, CreateDirectoryTree((tree + L"\\a\\b").c_str(), TreePath::kFolder));
  // The empty string stands for the tree itself. With 20 files in each of three folders, the
  // refused files lie among 60 that plain deletion can take.
  const wchar_t* const folders[] = {L"", L"\\a", L"\\a\\b"};
  for (const wchar_t* folder : folders)
    for (int i = 0; i < 20; ++i)
      ASSERT_TRUE(WriteFileBytes(tree + folder + L"\\f" + std::to_wstring(i) + L".bin", "x"));
  ASSERT_TRUE(WriteFileBytes(tree + L"\\a\\ro.txt", "r"));
  ASSERT_TRUE(SetFileAttributesW((tree + L"\\a\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(WriteFileBytes(tree + L"\\a\\b\\rs.txt", "s"));
  ASSERT_TRUE(SetFileAttributesW((tree + L"\\a\\b\\rs.txt").c_str(),
                                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  // The folder that holds the read-only file is read-only too, so clearing the attributes of files
  // alone would not be enough.
  ASSERT_TRUE(SetFileAttributesW((tree + L"\\a\\b").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(WriteFileBytes(tree + L"\\held.txt", "h"));
  // Held without any sharing by this process, as another one would hold it.
  CFileHandle held(CreateFileW((tree + L"\\held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  int restart = 0;
  EXPECT_RESULT(Q_OK, RemoveDirectoryTree(tree.c_str(), &restart));
  EXPECT_EQ(1, restart);
  // The whole branch below a is gone, which covers both read-only files and the read-only folder.
  // Nothing in it was held open.
  EXPECT_FALSE(FileExists(tree + L"\\a"));
  // These files share their folder with held.txt, so a refusal there must not end the deletion of
  // the rest.
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(FileExists(tree + L"\\f" + std::to_wstring(i) + L".bin")) << i;
  EXPECT_TRUE(FileExists(tree + L"\\held.txt"));
  EXPECT_GE(FindPendingRename(ReadPendingRenames(), tree, L""), 0);
}

TEST(RemoveDirectoryTree, AFileGivenForAFolderIsLeftToTheRestart) {
  ScratchDir dir;
  const std::wstring file = dir / L"plain.txt";
  ASSERT_TRUE(WriteFileBytes(file, "x"));
  int restart = 7;
  EXPECT_RESULT(Q_OK, RemoveDirectoryTree(file.c_str(), &restart));
  // The flag stays 0 here although a deletion is queued, as the last check shows. The flag alone
  // therefore does not say whether the queue holds the path.
  EXPECT_EQ(0, restart);
  EXPECT_TRUE(FileExists(file));
  EXPECT_GE(FindPendingRename(ReadPendingRenames(), file, L""), 0);
}

TEST(DecideTreeEntry, NeverWalksOrDeletesThroughALinkOrAnEntryThatChangedSinceTheListing) {
  const uint32_t dir = FILE_ATTRIBUTE_DIRECTORY, file = FILE_ATTRIBUTE_ARCHIVE, link = FILE_ATTRIBUTE_REPARSE_POINT;
  struct Row {
    const char* what;
    uint32_t listed;
    uint64_t listedId;
    uint32_t opened;
    uint64_t openedId;
    TreeEntryStep step;
  };
  // The rows fix an order of tests. A link that was opened as itself is deleted first of all, even
  // if its identifier differs from the listed one (7 and 9). Otherwise a change of identifier, of
  // link state or between file and folder leaves the entry to the restart. What is left is
  // unchanged: a folder is walked and a file deleted. Identifiers of 0 on both sides are equal, so
  // the attributes decide.
  const Row rows[] = {
      {"folder", dir, 7, dir, 7, TreeEntryStep::kWalk},
      {"folder without identifiers", dir, 0, dir, 0, TreeEntryStep::kWalk},
      {"file", file, 8, file, 8, TreeEntryStep::kDelete},
      {"read-only file", file | FILE_ATTRIBUTE_READONLY, 8, file | FILE_ATTRIBUTE_READONLY, 8, TreeEntryStep::kDelete},
      // A junction opened as itself (Windows): the link is deleted, its target is not walked.
      {"junction", dir | link, 9, dir | link, 9, TreeEntryStep::kDelete},
      {"folder swapped for a junction", dir, 7, dir | link, 9, TreeEntryStep::kDelete},
      {"file symbolic link", file | link, 4, file | link, 4, TreeEntryStep::kDelete},
      // A link that the opening followed (Wine's unix links): neither walked nor deleted through.
      {"link opened through", dir | link, 9, dir, 3, TreeEntryStep::kLeaveToRestart},
      {"folder swapped for a link opened through", dir, 7, dir, 3, TreeEntryStep::kLeaveToRestart},
      {"file swapped for another", file, 8, file, 5, TreeEntryStep::kLeaveToRestart},
      {"folder swapped for a file", dir, 7, file, 7, TreeEntryStep::kLeaveToRestart},
      {"file swapped for a folder", file, 8, dir, 8, TreeEntryStep::kLeaveToRestart},
  };
  // The steps are cast to int so that a failure prints them as numbers.
  for (const Row& r : rows)
    EXPECT_EQ((int)r.step, (int)DecideTreeEntry(r.listed, r.listedId, r.opened, r.openedId)) << r.what;
}

TEST(RemoveDirectoryTree, RemovesEntriesAtAndPastMaxPathWhateverTheFormOfThePath) {
  ScratchDir dir;
  // The plain path, the path with a closing backslash (as the package folder is kept) and the
  // "\\?\" form.
  const std::wstring forms[] = {dir / L"tree", dir / L"CorvaneV2Package_00001234\\", Long(dir / L"tree")};
  for (const std::wstring& form : forms) {
    const std::wstring tree =
        form.rfind(L"\\\\?\\", 0) == 0 ? form.substr(4) : form.substr(0, form.find_last_not_of(L'\\') + 1);
    ASSERT_TRUE(MakeLongTree(tree));
    SetFileAttributesW(Long(PathOfLength(tree + L"\\f259", 259, L'f')).c_str(), FILE_ATTRIBUTE_READONLY);
    int restart = 7;
    EXPECT_RESULT(Q_OK, RemoveDirectoryTree(form.c_str(), &restart)) << Utf8(form);
    EXPECT_EQ(0, restart) << Utf8(form);
    EXPECT_FALSE(LongExists(tree)) << Utf8(form);
    EXPECT_LT(FindPendingRename(ReadPendingRenames(), tree, L""), 0) << Utf8(form);  // nothing left to the restart
    DeleteLongTree(tree);
  }
}

TEST(RemoveDirectoryTree, GoesOnPastAFailingEntryAndReportsTheFirstFailure) {
  ScratchDir dir;
  // The folders that hold what stays are left to the restart, one entry each: over 100 KB of names
  // in the system's list, taken out again so that no later write of the list carries them.
  PendingRenamesCleanup cleanup(dir.Path());
  const std::wstring tree = dir / L"deep";
  std::wstring deepest = tree;
  for (size_t i = 0; i <= kMaxTreeDepth; ++i) deepest += L"\\a";
  ASSERT_TRUE(MakeLongFolders(deepest));
  ASSERT_TRUE(WriteLongFile(deepest + L"\\bottom.txt", "bottom"));
  ASSERT_TRUE(WriteLongFile(tree + L"\\z.txt", "z"));
  ASSERT_TRUE(WriteLongFile(tree + L"\\a\\a\\mid.txt", "mid"));
  int restart = 7;
  EXPECT_RESULT(ERROR_FILENAME_EXCED_RANGE, RemoveDirectoryTree(tree.c_str(), &restart));
  EXPECT_EQ(0, restart);
  // What the walk reached is gone; what lies past the limit stays, with the folders that hold it.
  EXPECT_FALSE(LongExists(tree + L"\\z.txt"));
  EXPECT_FALSE(LongExists(tree + L"\\a\\a\\mid.txt"));
  EXPECT_TRUE(LongExists(deepest + L"\\bottom.txt"));
  DeleteLongTree(tree);
}

// ---- RegisterServer / UnregisterServer ----

TEST(FormatRegistrationCommand, ChoosesTheProgramsOwnSwitchOrTheSystemToolOfTheRightBitness) {
  struct Row {
    const wchar_t* path;
    // target64 is the bitness asked for and wow64 tells whether there is a separate folder for
    // 32-bit system programs. They matter for libraries alone.
    int target64, unregister, wow64;
    const wchar_t* expected;
  };
  // The 32-bit tool in SysWow64 is chosen when target64 is 0 and wow64 is 1; the other
  // combinations shown take System32. A path ending in ".exe", in any letter case, is started
  // itself. The last row shows that the ending decides and not an ".exe" inside a folder name.
  // Texts are compared exactly, down to the two spaces after "/u".
  const Row rows[] = {
      {L"C:\\P\\x.dll", 0, 0, 1, L"\"C:\\W\\SysWow64\\regsvr32.exe\" /s \"C:\\P\\x.dll\""},
      {L"C:\\P\\x.dll", 1, 0, 1, L"\"C:\\W\\System32\\regsvr32.exe\" /s \"C:\\P\\x.dll\""},
      {L"C:\\P\\x.dll", 0, 0, 0, L"\"C:\\W\\System32\\regsvr32.exe\" /s \"C:\\P\\x.dll\""},
      {L"C:\\P\\x.ocx", 0, 1, 1, L"\"C:\\W\\SysWow64\\regsvr32.exe\" /u  /s \"C:\\P\\x.ocx\""},
      {L"C:\\P Q\\Tool.EXE", 0, 0, 1, L"\"C:\\P Q\\Tool.EXE\" /regserver"},
      {L"C:\\P Q\\tool.exe", 1, 1, 0, L"\"C:\\P Q\\tool.exe\" /unregserver"},
      {L"C:\\v1.exe\\x.dll", 0, 0, 0, L"\"C:\\W\\System32\\regsvr32.exe\" /s \"C:\\v1.exe\\x.dll\""},
  };
  for (const Row& r : rows) {
    wchar_t command[kRegistrationCommandLength];
    EXPECT_RESULT(Q_OK, FormatRegistrationCommand(r.path, r.target64, r.unregister, r.wow64, L"C:\\W", command));
    EXPECT_EQ(std::wstring(r.expected), command) << Utf8(r.path);
  }
  wchar_t command[kRegistrationCommandLength];
  EXPECT_RESULT(Q_E_INVALIDARG, FormatRegistrationCommand(L"", 0, 0, 0, L"C:\\W", command));
}

TEST(FormatRegistrationCommand, ACommandThatDoesNotFitIsRefusedNotCut) {
  // Around the path, the tool's command takes 34 characters (the quoted tool below C:\W, " /s " and
  // the quotes), 38 when unregistering; the program's own one 13. The command holds 519.
  struct Row {
    size_t length;
    const wchar_t* extension;
    int unregister;
    uint32_t result;
  };
  // The first two rows are 485 + 34 = 519, which fits, and 486 + 34 = 520, which does not.
  // Unregistering gives 482 + 38 = 520. For a program it is 506 + 13 = 519 and 507 + 13 = 520.
  // "System32" and "SysWow64" have the same length, so the choice of tool does not move the
  // limits.
  const Row rows[] = {
      {485, L".dll", 0, Q_OK}, {486, L".dll", 0, Q_E_SMALLBUF}, {482, L".dll", 1, Q_E_SMALLBUF},
      {506, L".exe", 0, Q_OK}, {507, L".exe", 0, Q_E_SMALLBUF}, {700, L".exe", 1, Q_E_SMALLBUF},
  };
  for (const Row& r : rows) {
    std::wstring path = L"C:\\P\\";
    // Fills the name so that the whole path has the wanted length: for 485 it takes 476 letters,
    // after 5 characters of folder and before 4 of extension. An extension of another length would
    // break the sum, which the next line checks.
    path += std::wstring(r.length - path.size() - 4, L'n') + r.extension;
    ASSERT_EQ(r.length, path.size());
    wchar_t command[kRegistrationCommandLength];
    EXPECT_RESULT(r.result, FormatRegistrationCommand(path.c_str(), 0, r.unregister, 1, L"C:\\W", command)) << r.length;
    // A command that fits must hold the path up to its closing quote. A refused one leaves an
    // empty string, so a caller that overlooks the result has no cut command to start.
    if (r.result == Q_OK)
      EXPECT_NE(std::wstring::npos, std::wstring(command).find(path + L"\"")) << r.length;
    else
      EXPECT_EQ(std::wstring(), command) << r.length;
  }
}

namespace {

const wchar_t kRegKey[] = L"Software\\Quillon Tests\\RegServerDll";

std::wstring RegisteredPath() {
  wchar_t value[Q_PATH] = {};
  // The size is in bytes and leaves out the last character, which stays zero and ends the text. A
  // missing key, a missing value and other failures all read as an empty string.
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, kRegKey, L"Path", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return L"";
  return value;
}

}  // namespace

TEST(RegisterServer, TheSystemToolRegistersAndUnregistersALibrary) {
  // A value left by an earlier run would let the check after the registration pass even if nothing
  // had been registered.
  RegDeleteKeyW(HKEY_CURRENT_USER, kRegKey);
  ScratchDir dir;
  // The space in the name makes the registration depend on the quotes around the path in the
  // command.
  const std::wstring library = dir / L"Reg Server.dll";
  ASSERT_TRUE(CopyHelper(L"RegServerDll.dll", library));
  EXPECT_RESULT(Q_OK, RegisterServer(library.c_str(), 0));
  // Letter case is ignored, since the library may record its path in another case than the one it
  // was given.
  EXPECT_EQ(LowerText(library), LowerText(RegisteredPath()));
  EXPECT_RESULT(Q_OK, UnregisterServer(library.c_str(), 0));
  EXPECT_EQ(L"", RegisteredPath());
  RegDeleteKeyW(HKEY_CURRENT_USER, kRegKey);
}

TEST(RegisterServer, AProgramRegistersItselfHiddenWithItsOwnSwitch) {
  ScratchDir dir;
  const std::wstring program = dir / L"Self Reg.EXE";
  ASSERT_TRUE(CopyHelper(L"StartState.exe", program));
  EXPECT_RESULT(Q_OK, RegisterServer(program.c_str(), 0));
  // The record shows exactly one argument, and show=0 is SW_HIDE, so no window of the program
  // appears.
  EXPECT_EQ("args=/regserver\nshow=0\n", StartRecord(program));
  // The second argument is 1 here and was 0 above. The program is started with its own switch
  // either way.
  EXPECT_RESULT(Q_OK, UnregisterServer(program.c_str(), 1));
  EXPECT_EQ("args=/unregserver\nshow=0\n", StartRecord(program));
}

TEST(RegisterServer, OnlyAStartFailureIsReported) {
  // For a library the program started is the system's tool, which is there even if the library is
  // not; for an ".exe" it is the path itself. Q_OK therefore means that something was started, not
  // that a registration took place.
  ScratchDir dir;
  // The tool fails inside on a missing library: not seen.
  EXPECT_RESULT(Q_OK, RegisterServer((dir / L"missing.dll").c_str(), 0));
  // A missing program cannot be started.
  EXPECT_RESULT(ERROR_FILE_NOT_FOUND, RegisterServer((dir / L"missing.exe").c_str(), 0));
  EXPECT_RESULT(Q_E_INVALIDARG, RegisterServer(nullptr, 0));
  EXPECT_RESULT(Q_E_INVALIDARG, UnregisterServer(L"", 0));
}

// ---- operations left to the restart are counted for the run's exit code ----

TEST(DelayedFileOperations, CountsOnlyWhatWasLeftToTheRestart) {
  ScratchDir dir;
  PendingRenamesCleanup cleanup(dir.Path());
  const std::wstring plain = dir / L"plain.txt";
  const std::wstring held = dir / L"held.txt";
  ASSERT_TRUE(WriteFileBytes(plain, "x"));
  ASSERT_TRUE(WriteFileBytes(held, "y"));
  // Earlier tests in the same process may have raised the count already, so the checks look at its
  // change and not at its value.
  const uint32_t before = DelayedFileOperations();
  EXPECT_EQ(Q_OK, RemoveFile(plain.c_str()));
  EXPECT_EQ(before, DelayedFileOperations());
  HeldFile holder(held);
  ASSERT_TRUE(holder.Held());
  int restart = 0;
  EXPECT_EQ(Q_OK, RemoveFile(held.c_str(), &restart));
  EXPECT_EQ(1, restart);
  // Growth is checked, not a step of one: a held file can queue a move and a deletion, as
  // AFileHeldOpenIsDeletedAtRestart shows.
  EXPECT_LT(before, DelayedFileOperations());
}
