// quillon-test: prefixes=64,32
// Extraction of package archives into a folder, from memory and from a region of a file (also the
// package resource of a program file): every entry, the case-insensitive filter, empty files and
// folders, names with and without dots, and archives that must extract nothing.
#include "engine/PackageArchive.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/ArchiveWriter.h"
#include "engine/PackageSource.h"
#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "tests/engine/PackageFixtures.h"
#include "tests/engine/RawArchive.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"

using qtest::ScratchDir;

namespace {

// Packs small trees of files into archives, extracts them and compares what lands on disk with
// what was packed. PackTree turns a tree into a string, a byte source serves it from memory or
// from part of a file, CPackageArchive::ReadIndex fills a list of entries, and Extract writes the
// listed entries below a target folder ending in a backslash. The tests of SourceTest run once
// with either source. Later tests build bad archives by hand, try the file reader on its own and
// find a package inside a program file. A source has to outlive the CPackageArchive built on it.
std::string Binary(size_t size, unsigned seed) {
  std::string s(size, '\0');
  // A fixed seed gives the same bytes each time, so a test can rebuild the expected contents from
  // size and seed.
  std::mt19937 gen(seed);
  for (char& c : s) c = (char)gen();
  return s;
}

std::string FileText(const std::wstring& path) {
  std::string bytes;
  EXPECT_TRUE(qtest::ReadFileBytes(path, &bytes)) << qtest::Utf8(path);
  return bytes;
}

bool IsFolder(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The names in a folder (without "." and "..").
std::vector<std::wstring> Children(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
  // A folder that cannot be listed looks the same as an empty one, so an emptiness check proves
  // little without IsFolder or a look at the parent.
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring n = fd.cFileName;
    if (n != L"." && n != L"..") names.push_back(n);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

CMemoryArchiveTree SampleTree() {
  CMemoryArchiveTree tree;
  tree.AddFile("PackageFiles\\SetupScript.xml", "<?xml version=\"1.0\"?><Config/>");
  // 700 * 1024 + 13 = 716813 bytes, the size the last test expects to see printed.
  tree.AddFile("PackageFiles\\bin\\tool.dll", Binary(700 * 1024 + 13, 1));
  tree.AddFile("PackageFiles\\bin\\zero.txt", "");
  tree.AddFolder("PackageFiles\\Empty");
  tree.AddFile("readme.txt", "top level");
  return tree;
}

// The archive's bytes seen from memory or from a region in the middle of a file.
class SourceTest : public ::testing::TestWithParam<bool> {
 protected:
  // Keeps the source in a member, so it lives as long as the package that refers to it. The
  // caller's archive has to live as long too, hence m_archive instead of a temporary.
  CArchiveBytes& Source(const std::string& archive) {
    if (!GetParam()) {
      m_memory.reset(new CMemoryArchiveBytes(archive.data(), (uint32_t)archive.size()));
      return *m_memory;
    }
    const std::wstring file = m_files / L"holder.bin";
    // The filler on both sides makes a wrong offset or length show: the bytes before 1234 are H,
    // those after the archive T.
    EXPECT_TRUE(qtest::WriteFileBytes(file, std::string(1234, 'H') + archive + std::string(77, 'T')));
    m_region.reset(new CFileRegionBytes());
    EXPECT_EQ(Q_OK, m_region->Open(file.c_str(), 1234, (uint32_t)archive.size()));
    return *m_region;
  }
  // The sample tree's archive over the chosen source, read into its list.
  std::vector<CPackageEntry> ReadSample() {
    CMemoryArchiveTree tree = SampleTree();
    m_archive = PackTree(tree);
    m_package.reset(new CPackageArchive(Source(m_archive)));
    std::vector<CPackageEntry> list;
    EXPECT_EQ(Q_OK, m_package->ReadIndex(list));
    return list;
  }
  ScratchDir m_files{L"qpkf"};
  ScratchDir m_target{L"qpkt"};
  std::unique_ptr<CMemoryArchiveBytes> m_memory;
  std::unique_ptr<CFileRegionBytes> m_region;
  std::string m_archive;
  // Members go in reverse order, so the package is destroyed first, while its source and bytes
  // still exist, and the scratch folders last.
  std::unique_ptr<CPackageArchive> m_package;
};

TEST_P(SourceTest, ExtractsEveryFileAndEmptyFolder) {
  const std::vector<CPackageEntry> list = ReadSample();
  CPackageArchive& package = *m_package;
  // The order is the archive's, not that of adding: SetupScript.xml was added first and comes
  // fourth. Entries below a folder start with a backslash, a file at the top does not, and an
  // empty folder ends with one. A folder with contents, such as bin, has no entry of its own.
  const std::vector<std::wstring> paths = {L"\\PackageFiles\\bin\\tool.dll", L"\\PackageFiles\\bin\\zero.txt",
                                           L"\\PackageFiles\\Empty\\", L"\\PackageFiles\\SetupScript.xml",
                                           L"readme.txt"};
  ASSERT_EQ(paths.size(), list.size());
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(paths[i], list[i].path) << i;
  EXPECT_EQ(L"tool.dll", list[0].name);
  EXPECT_EQ(L"Empty", list[2].name);

  const std::wstring target = m_target.Path() + L"\\";
  ASSERT_RESULT(Q_OK, package.Extract(list, L"", target.c_str()));
  EXPECT_EQ(Binary(700 * 1024 + 13, 1), FileText(m_target / L"PackageFiles\\bin\\tool.dll"));
  EXPECT_EQ("", FileText(m_target / L"PackageFiles\\bin\\zero.txt"));
  EXPECT_EQ("<?xml version=\"1.0\"?><Config/>", FileText(m_target / L"PackageFiles\\SetupScript.xml"));
  EXPECT_EQ("top level", FileText(m_target / L"readme.txt"));
  EXPECT_TRUE(IsFolder(m_target / L"PackageFiles\\Empty"));
  EXPECT_TRUE(Children(m_target / L"PackageFiles\\Empty").empty());
  EXPECT_EQ(2u, Children(m_target.Path()).size());  // PackageFiles and readme.txt

  // Again over the files written: each is replaced, a longer old one too.
  ASSERT_TRUE(qtest::WriteFileBytes(m_target / L"readme.txt", std::string(5000, 'o')));
  ASSERT_RESULT(Q_OK, package.Extract(list, nullptr, target.c_str()));
  // Nine characters over 5000: without truncating the file, the rest of the o's would follow them.
  EXPECT_EQ("top level", FileText(m_target / L"readme.txt"));
}

TEST_P(SourceTest, ExtractsOnlyTheFirstEntryMatchingTheFilterIgnoringCase) {
  const std::vector<CPackageEntry> list = ReadSample();
  CPackageArchive& package = *m_package;
  const std::wstring target = m_target.Path() + L"\\";
  ASSERT_RESULT(Q_OK, package.Extract(list, L"\\packagefiles\\SETUPSCRIPT.XML", target.c_str()));
  EXPECT_EQ("<?xml version=\"1.0\"?><Config/>", FileText(m_target / L"PackageFiles\\SetupScript.xml"));
  // The name on disk comes from the entry, not from the filter's spelling, and the bin and Empty
  // folders of the list stay out.
  EXPECT_EQ(std::vector<std::wstring>{L"SetupScript.xml"}, Children(m_target / L"PackageFiles"));

  EXPECT_RESULT(Q_OK, package.Extract(list, L"\\PACKAGEFILES\\empty\\", target.c_str()));
  EXPECT_TRUE(IsFolder(m_target / L"PackageFiles\\Empty"));
  EXPECT_RESULT(Q_E_NOTFOUND, package.Extract(list, L"\\PackageFiles\\missing.txt", target.c_str()));
  // The filter has to be the whole path: without the leading backslash the same file is not found.
  EXPECT_RESULT(Q_E_NOTFOUND, package.Extract(list, L"PackageFiles\\SetupScript.xml", target.c_str()));
  EXPECT_EQ(2u, Children(m_target / L"PackageFiles").size());
}

// Every file below a folder, by path relative to it (folders end with "\").
void ListTree(const std::wstring& folder, const std::wstring& relative, std::vector<std::wstring>* out) {
  for (const std::wstring& name : Children(folder + relative)) {
    const std::wstring child = relative + L"\\" + name;
    if (IsFolder(folder + child)) {
      out->push_back(child + L"\\");
      ListTree(folder, child, out);
    } else {
      out->push_back(child);
    }
  }
}

// Many small files (written on several threads from bytes in memory, one by one from a file
// region): every byte where it belongs, nothing else, and the empty folders.
TEST_P(SourceTest, ExtractsManySmallFilesByteForByte) {
  CMemoryArchiveTree tree;
  std::vector<std::pair<std::wstring, std::string>> files;
  std::mt19937 gen(7);
  for (unsigned i = 0; i < 400; ++i) {
    // For i = 20 this is PackageFiles\a6\b7\f20, without an extension because 20 is a multiple of
    // 5. Folders are thus shared by several files, and files without a dot are mixed in.
    const std::string path = "PackageFiles\\a" + std::to_string(i % 7) + "\\b" + std::to_string(i % 13) + "\\f" +
                             std::to_string(i) + (i % 5 ? ".dat" : "");
    const std::string bytes = Binary(i % 31 == 0 ? 0 : gen() % 40000, i);
    tree.AddFile(path, bytes);
    files.emplace_back(L"\\" + std::wstring(path.begin(), path.end()), bytes);
  }
  tree.AddFile("top.txt", "top");
  files.emplace_back(L"\\top.txt", "top");
  for (const char* folder : {"PackageFiles\\a3\\empty", "PackageFiles\\zz.d", "PackageFiles\\a0\\b0\\deeper\\still"})
    tree.AddFolder(folder);
  m_archive = PackTree(tree);
  CPackageArchive package(Source(m_archive));
  std::vector<CPackageEntry> list;
  ASSERT_EQ(Q_OK, package.ReadIndex(list));
  // Three more than the files, for the empty folders added above.
  ASSERT_EQ(files.size() + 3, list.size());

  const std::wstring target = m_target.Path() + L"\\";
  ASSERT_RESULT(Q_OK, package.Extract(list, L"", target.c_str()));
  for (const auto& f : files) ASSERT_EQ(f.second, FileText(m_target.Path() + f.first)) << qtest::Utf8(f.first);
  std::vector<std::wstring> found;
  ListTree(m_target.Path(), L"", &found);
  size_t foundFiles = 0;
  for (const std::wstring& p : found) foundFiles += p.back() != L'\\';
  // The files expected were each found and compared above, so an equal count means that no other
  // file was written.
  EXPECT_EQ(files.size(), foundFiles);
  for (const wchar_t* folder :
       {L"PackageFiles\\a3\\empty", L"PackageFiles\\zz.d", L"PackageFiles\\a0\\b0\\deeper\\still"}) {
    EXPECT_TRUE(IsFolder(m_target / folder)) << qtest::Utf8(folder);
    EXPECT_TRUE(Children(m_target / folder).empty()) << qtest::Utf8(folder);
  }
}

// Two entries of a package of many files cannot be extracted: the result is the earlier one's in
// list order (as one entry after the other would give), whichever fails first in time, and every
// file before it is written.
TEST_P(SourceTest, ReportsTheFirstFailingEntryInListOrder) {
  // The values index errorOf, so both must keep the same order. A folder with the file's name
  // gives access denied, a file open without sharing a sharing violation, and a file where a
  // folder is needed path not found.
  enum Fault { kFolderInTheWay, kFileHeldOpen, kFolderBlockedByAFile };
  const uint32_t errorOf[] = {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_PATH_NOT_FOUND};
  // File i is PackageFiles\g<i/8>\s<i>\t\f<i>.bin: each has folders of its own.
  CMemoryArchiveTree tree;
  // Positions in the list need not follow i, so the expected bytes are looked up by path.
  std::map<std::wstring, std::string> bytesOf;  // by entry path
  const unsigned count = 128;
  for (unsigned i = 0; i < count; ++i) {
    const std::string path =
        "PackageFiles\\g" + std::to_string(i / 8) + "\\s" + std::to_string(i) + "\\t\\f" + std::to_string(i) + ".bin";
    tree.AddFile(path, Binary(1000 + i, i));
    bytesOf[L"\\" + std::wstring(path.begin(), path.end())] = Binary(1000 + i, i);
  }
  m_archive = PackTree(tree);
  CPackageArchive package(Source(m_archive));
  std::vector<CPackageEntry> list;
  ASSERT_EQ(Q_OK, package.ReadIndex(list));
  ASSERT_EQ(count, list.size());

  // firstAt has to be the smaller position: the test expects the error of first and complete files
  // before it.
  struct Row {
    Fault first;
    size_t firstAt;
    Fault second;
    size_t secondAt;
  };
  const Row rows[] = {
      {kFolderInTheWay, 5, kFileHeldOpen, 120},
      {kFileHeldOpen, 63, kFolderInTheWay, 64},           // the later one first in a thread of its own
      {kFolderInTheWay, 90, kFolderBlockedByAFile, 100},  // a folder that cannot be made, after a file
      {kFolderBlockedByAFile, 30, kFolderInTheWay, 31},
      {kFileHeldOpen, 1, kFolderBlockedByAFile, 2},
  };
  int round = 0;
  for (const Row& r : rows) {
    ScratchDir scratch(L"qpkf");
    const std::wstring target = scratch.Path() + L"\\";
    // The handles stay open until the round ends, and close before scratch is destroyed because
    // they are declared after it.
    std::vector<CFileHandle> held;
    for (const std::pair<Fault, size_t>& fault :
         {std::make_pair(r.first, r.firstAt), std::make_pair(r.second, r.secondAt)}) {
      const std::wstring path = target + list[fault.second].path;
      if (fault.first == kFolderInTheWay) {
        ASSERT_EQ(Q_OK, CreateDirectoryTree(path.c_str(), TreePath::kFolder));
      } else if (fault.first == kFileHeldOpen) {
        // kFile makes the folders above the last part and leaves that part free for the file
        // written next.
        ASSERT_EQ(Q_OK, CreateDirectoryTree(path.c_str(), TreePath::kFile));
        ASSERT_TRUE(qtest::WriteFileBytes(path, "old"));
        held.emplace_back(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.back());
      } else {  // a file where the file's folder's parent (s<i>) would be
        // For an entry such as \PackageFiles\g3\s30\t\f30.bin this cuts after s30, and a file of
        // that name keeps t from being made.
        const std::wstring s = path.substr(0, path.rfind(L"\\t\\"));
        ASSERT_EQ(Q_OK, CreateDirectoryTree(s.c_str(), TreePath::kFile));
        ASSERT_TRUE(qtest::WriteFileBytes(s, "in the way"));
      }
    }
    // The second fault may strike earlier in time on another thread; its error must not be
    // returned. In the first row that means ERROR_ACCESS_DENIED from entry 5 and not the sharing
    // violation from entry 120.
    EXPECT_RESULT(errorOf[r.first], package.Extract(list, L"", target.c_str())) << "row " << round;
    // Files after the first fault are not checked, since they may or may not have been written.
    for (size_t i = 0; i < r.firstAt; ++i)
      ASSERT_EQ(bytesOf[list[i].path], FileText(target + list[i].path)) << "row " << round << " entry " << i;
    ++round;
  }
}

// A file and a folder whose names differ only in the case of a letter outside ASCII: the archive
// takes them for two names, the file system for one. The folder's file then fails after the file
// was written, as one entry after the other gives, also among many files.
TEST_P(SourceTest, AFolderNamedLikeAFileBeforeItFailsAfterTheFileIsWritten) {
  CMemoryArchiveTree tree;
  for (unsigned i = 0; i < 100; ++i) tree.AddFile("PackageFiles\\a\\f" + std::to_string(i) + ".txt", std::to_string(i));
  tree.AddFile("PackageFiles\\\xC9", "upper");       // E acute, capital
  tree.AddFile("PackageFiles\\\xE9\\in.txt", "in");  // e acute, small
  for (unsigned i = 0; i < 100; ++i) tree.AddFile("PackageFiles\\z\\f" + std::to_string(i) + ".txt", std::to_string(i));
  m_archive = PackTree(tree);
  CPackageArchive package(Source(m_archive));
  std::vector<CPackageEntry> list;
  ASSERT_EQ(Q_OK, package.ReadIndex(list));
  // 100 + 2 + 100: the archive kept the two spellings as separate names.
  ASSERT_EQ(202u, list.size());
  wchar_t upper[4] = {}, lower[16] = {};
  // What the bytes C9 and E9 mean depends on the system's ANSI code page, so the expected names
  // are converted the same way.
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, "\xC9", -1, upper, 4), 0);
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, "\xE9\\in.txt", -1, lower, 16), 0);
  // Starting past the end keeps a name that is not found from passing for entry 0.
  size_t file = list.size(), inside = list.size();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].path == L"\\PackageFiles\\" + std::wstring(upper)) file = i;
    if (list[i].path == L"\\PackageFiles\\" + std::wstring(lower)) inside = i;
  }
  ASSERT_LT(file, inside);

  const std::wstring target = m_target.Path() + L"\\";
  EXPECT_RESULT(ERROR_PATH_NOT_FOUND, package.Extract(list, L"", target.c_str()));
  EXPECT_EQ("upper", FileText(target + list[file].path));
  for (size_t i = 0; i < file; ++i) EXPECT_FALSE(FileText(target + list[i].path).empty()) << i;
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, SourceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "FileRegion" : "Memory";
                         });

// Whether an entry is a file or a folder must come from the archive, not from a dot in its name:
// LICENSE is a file and lib.d a folder.
TEST(PackageArchive, ExtractsFilesWithoutADotAsFilesAndDottedFoldersWhole) {
  CMemoryArchiveTree tree;
  tree.AddFile("PackageFiles\\a.txt", "a");
  tree.AddFile("PackageFiles\\LICENSE", "license");
  tree.AddFile("PackageFiles\\src\\Makefile", "make");
  tree.AddFile("PackageFiles\\lib.d\\README", "readme");
  tree.AddFolder("PackageFiles\\v1.2\\data.d");
  tree.AddFile("NOTICE", "notice");
  const std::string archive = PackTree(tree);
  CMemoryArchiveBytes bytes(archive.data(), (uint32_t)archive.size());
  CPackageArchive package(bytes);
  std::vector<CPackageEntry> list;
  ASSERT_EQ(Q_OK, package.ReadIndex(list));
  // Below a folder without a dot anywhere and below one with a dot.
  ScratchDir scratch(L"qpkn");
  for (const std::wstring& target : {scratch / L"plain", scratch / L"Setup.Files"}) {
    // Neither target exists yet; Extract makes it. The dot in Setup.Files must not make it pass
    // for a file.
    ASSERT_RESULT(Q_OK, package.Extract(list, L"", (target + L"\\").c_str())) << qtest::Utf8(target);
    const std::pair<const wchar_t*, const char*> files[] = {
        {L"PackageFiles\\a.txt", "a"},
        {L"PackageFiles\\LICENSE", "license"},
        {L"PackageFiles\\src\\Makefile", "make"},
        {L"PackageFiles\\lib.d\\README", "readme"},
        {L"NOTICE", "notice"},
    };
    for (const auto& f : files) {
      EXPECT_FALSE(IsFolder(target + L"\\" + f.first)) << qtest::Utf8(f.first);
      EXPECT_EQ(f.second, FileText(target + L"\\" + f.first));
    }
    EXPECT_TRUE(IsFolder(target + L"\\PackageFiles\\v1.2\\data.d"));
    EXPECT_TRUE(Children(target + L"\\PackageFiles\\v1.2\\data.d").empty());
  }
}

TEST(PackageArchive, ConvertsNamesFromTheAnsiCodePage) {
  CMemoryArchiveTree tree;
  tree.AddFile("PackageFiles\\caf\xe9.txt", "x");
  const std::string archive = PackTree(tree);
  CMemoryArchiveBytes bytes(archive.data(), (uint32_t)archive.size());
  CPackageArchive package(bytes);
  std::vector<CPackageEntry> list;
  ASSERT_EQ(Q_OK, package.ReadIndex(list));
  wchar_t expected[16] = {};
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, "caf\xe9.txt", -1, expected, 16), 0);
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(std::wstring(expected), list[0].name);
  EXPECT_EQ(L"\\PackageFiles\\" + std::wstring(expected), list[0].path);
}

TEST(PackageArchive, ExtractsNothingFromArchivesWithAnUnsafeOrOutOfRangeEntry) {
  // Each archive holds a sound first entry ("\PackageFiles\good.txt") and then a bad one.
  auto withSecond = [](uint32_t offset, uint32_t size, uint8_t flags, const std::string& name) {
    // The bytes good lie at offset 0 and evil at 4, four bytes each. Both entries sit inside the
    // folder PackageFiles, so ..\..\evil.txt would end up beside the target folder.
    RawArchive a;
    a.Bytes("good").Bytes("evil");
    a.Record(offset, size, flags, name).Record(0, 4, 0, "good.txt").Index(0, 2);
    // The folder's region runs from 0 to the end of its own index, which is why its record can
    // only be written after that index.
    const uint32_t end = a.Pos();
    return a.Record(0, end, 0x80, "PackageFiles").Index(0, 1).Close().Data();
  };
  struct Case {
    const char* what;
    std::string archive;
  };
  const Case cases[] = {
      {"parent name", withSecond(4, 4, 0, "..")},
      {"name with a backslash", withSecond(4, 4, 0, "..\\..\\evil.txt")},
      {"name with a slash", withSecond(4, 4, 0, "../evil.txt")},
      {"drive name", withSecond(4, 4, 0, "C:evil.txt")},
      {"stream name", withSecond(4, 4, 0, "good.txt:evil")},
      {"parent folder", withSecond(0, 8, 0x80, "..")},
      {"bytes past the archive", withSecond(4, 0x10000, 0, "big.txt")},
      {"bytes past the folder", withSecond(200, 4, 0, "far.txt")},
  };
  for (const Case& c : cases) {
    // The target is one level down, so a file written just outside it would show in outer.
    ScratchDir outer(L"qpkx");
    const std::wstring package = outer / L"pkg";
    ASSERT_TRUE(CreateDirectoryW(package.c_str(), nullptr));
    CMemoryArchiveBytes bytes(c.archive.data(), (uint32_t)c.archive.size());
    CPackageArchive archive(bytes);
    std::vector<CPackageEntry> list;
    // One bad entry refuses the whole index; good.txt is not listed either.
    EXPECT_RESULT(Q_E_MALFORMED, archive.ReadIndex(list)) << c.what;
    EXPECT_TRUE(list.empty()) << c.what;
    const std::wstring target = package + L"\\";
    EXPECT_RESULT(Q_OK, archive.Extract(list, L"", target.c_str())) << c.what;  // an empty list
    EXPECT_TRUE(Children(package).empty()) << c.what;
    EXPECT_EQ(std::vector<std::wstring>{L"pkg"}, Children(outer.Path())) << c.what;
  }
}

TEST(PackageArchive, RefusesWritesThatCannotBeRight) {
  ScratchDir dir(L"qpkw");
  const std::string archive = RawArchive().Bytes("abc").Record(0, 3, 0, "f.txt").Index(0, 1).Close().Data();
  CMemoryArchiveBytes bytes(archive.data(), (uint32_t)archive.size());
  CPackageArchive package(bytes);
  CPackageEntry entry;
  // The entry is made by hand and not taken from ReadIndex, so WriteEntry has to do its own
  // checks.
  entry.path = L"f.txt";
  entry.size = 3;
  const std::wstring path = dir / L"f.txt";
  EXPECT_RESULT(Q_OK, package.WriteEntry(entry, path.c_str()));
  EXPECT_EQ("abc", FileText(path));
  EXPECT_RESULT(Q_E_INVALIDARG, package.WriteEntry(entry, L""));
  CPackageEntry folder = entry;
  folder.flags = 0x80;
  EXPECT_RESULT(Q_E_INVALIDARG, package.WriteEntry(folder, path.c_str()));
  CPackageEntry outside = entry;
  // Three bytes starting at the last one run 2 past the end.
  outside.offset = (uint32_t)archive.size() - 1;
  EXPECT_RESULT(Q_E_MALFORMED, package.WriteEntry(outside, path.c_str()));
  CMemoryArchiveBytes none(archive.data(), 0);
  CPackageArchive empty(none);
  EXPECT_RESULT(Q_E_INVALIDARG, empty.WriteEntry(entry, path.c_str()));

  // A file in use stops the extraction with the system's error.
  const std::wstring blocked = dir / L"busy";
  ASSERT_TRUE(CreateDirectoryW(blocked.c_str(), nullptr));
  ASSERT_TRUE(qtest::WriteFileBytes(blocked + L"\\f.txt", "old"));
  std::vector<CPackageEntry> list;
  ASSERT_EQ(Q_OK, package.ReadIndex(list));
  {
    CFileHandle holder(
        CreateFileW((blocked + L"\\f.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    EXPECT_RESULT(ERROR_SHARING_VIOLATION, package.Extract(list, L"", (blocked + L"\\").c_str()));
  }
  // Read after the holder is closed, since it shared nothing. The old content shows that the file
  // was not truncated.
  EXPECT_EQ("old", FileText(blocked + L"\\f.txt"));

  // A target path of Q_PATH characters or more is refused before anything is made.
  std::wstring deep = dir.Path() + L"\\" + std::wstring(Q_PATH - dir.Path().size() - 6, L'd') + L"\\";
  // The folder path alone comes to Q_PATH - 4 characters; f.txt brings it to Q_PATH + 1.
  EXPECT_RESULT(ERROR_FILENAME_EXCED_RANGE, package.Extract(list, L"", deep.c_str()));
  EXPECT_EQ(2u, Children(dir.Path()).size());  // f.txt and busy
}

TEST(FileRegionBytes, ReadsLikeMemoryWhereverTheWindowIs) {
  ScratchDir dir(L"qpkr");
  // Larger than the reader's window, so that windows are replaced in both directions.
  const std::string data = Binary(2560 * 1024 + 7, 2);
  const std::wstring file = dir / L"data.bin";
  ASSERT_TRUE(qtest::WriteFileBytes(file, "prefix" + data + "suffix"));
  CFileRegionBytes region;
  ASSERT_EQ(Q_OK, region.Open(file.c_str(), 6, (uint32_t)data.size()));
  EXPECT_EQ(data.size(), region.Length());
  std::mt19937 gen(3);
  std::vector<char> out(300000);
  for (int i = 0; i < 2000; ++i) {
    // A third of the reads are long, up to 299999 bytes to stay within out; the others are below
    // 64 and can be 0.
    const uint32_t count = i % 3 == 0 ? gen() % 300000 : gen() % 64;
    // The + 1 lets a read end exactly at the region's end.
    const uint32_t pos = gen() % (uint32_t)(data.size() - count + 1);
    ASSERT_EQ(Q_OK, region.Read(pos, out.data(), count)) << pos << " " << count;
    ASSERT_EQ(0, memcmp(out.data(), data.data() + pos, count)) << pos << " " << count;
  }
  // Forwards in pieces of many sizes, as entries are extracted.
  for (uint32_t pos = 0, step = 1; pos < data.size(); pos += step, step = step * 7 % 70001 + 1) {
    // step goes 1, 8, 57, 400 and stays at 70001 or less; the last piece is cut to what is left.
    const uint32_t count = std::min<uint32_t>(step, (uint32_t)data.size() - pos);
    ASSERT_EQ(Q_OK, region.Read(pos, out.data(), count)) << pos << " " << count;
    ASSERT_EQ(0, memcmp(out.data(), data.data() + pos, count)) << pos << " " << count;
  }
  // Backwards in small steps from the end, as the index is read.
  for (uint32_t pos = (uint32_t)data.size(); pos >= 4; pos -= 4) {
    // The loop stops below 4 so that pos - 4 cannot wrap. 2621447 bytes leave a remainder of 3, so
    // the first three are not read here.
    ASSERT_EQ(Q_OK, region.Read(pos - 4, out.data(), 4));
    ASSERT_EQ(0, memcmp(out.data(), data.data() + pos - 4, 4)) << pos;
  }
  // One byte too many. The file goes on with suffix, so the limit is the region's and not the
  // file's.
  EXPECT_EQ(Q_E_MALFORMED, region.Read((uint32_t)data.size() - 3, out.data(), 4));
  // 1 + 0xFFFFFFFF wraps to 0 in 32 bits, so a check on the plain 32-bit sum would let this
  // through.
  EXPECT_EQ(Q_E_MALFORMED, region.Read(1, out.data(), 0xFFFFFFFF));

  CFileRegionBytes outside;
  // The file has 12 bytes besides the data, so from offset 13 the region ends one byte past it.
  EXPECT_EQ(Q_E_MALFORMED, outside.Open(file.c_str(), 13, (uint32_t)data.size()));
  // The low 32 bits of this offset are 0; cut to them it would look like the file's start.
  EXPECT_EQ(Q_E_MALFORMED, outside.Open(file.c_str(), 0x100000000ull, 0));
  EXPECT_EQ((uint32_t)ERROR_FILE_NOT_FOUND, outside.Open((dir / L"missing.bin").c_str(), 0, 0));
}

TEST(PackageSource, LocatesThePackageResourceInTheProgramFile) {
  ScratchDir dir(L"qpks");
  CMemoryArchiveTree tree = SampleTree();
  const std::string archive = PackTree(tree);
  const std::wstring exe = StubWithPackage(dir, archive);
  std::string file;
  ASSERT_TRUE(qtest::ReadFileBytes(exe, &file));

  for (const DWORD flags :
       {(DWORD)LOAD_LIBRARY_AS_DATAFILE, (DWORD)LOAD_LIBRARY_AS_IMAGE_RESOURCE, (DWORD)DONT_RESOLVE_DLL_REFERENCES}) {
    // The flags map the file differently, as a flat file or laid out as an image, so the place in
    // memory does not give the file offset directly.
    CLibrary module(LoadLibraryExW(exe.c_str(), nullptr, flags));
    ASSERT_TRUE(module) << flags << " error " << GetLastError();
    ResourceRegion region;
    ASSERT_RESULT(
        Q_OK, LocateModuleResource(module.Get(), exe.c_str(), MAKEINTRESOURCEW(256), MAKEINTRESOURCEW(170), &region))
        << flags;
    EXPECT_EQ(archive.size(), region.size) << flags;
    // Checked first because compare throws when the offset is past the end.
    ASSERT_LE(region.offset + region.size, file.size()) << flags;
    EXPECT_TRUE(file.compare((size_t)region.offset, region.size, archive) == 0) << flags;
    CFileRegionBytes bytes;
    ASSERT_RESULT(Q_OK, OpenResourceRegion(region, &bytes)) << flags;
    CPackageArchive package(bytes);
    std::vector<CPackageEntry> list;
    EXPECT_EQ(Q_OK, package.ReadIndex(list)) << flags;
    EXPECT_EQ(5u, list.size()) << flags;
    ResourceRegion none;
    EXPECT_RESULT(Q_E_NOTFOUND,
                  LocateModuleResource(module.Get(), exe.c_str(), MAKEINTRESOURCEW(256), MAKEINTRESOURCEW(171), &none));
  }
  // Loaded bytes that differ from the file's are refused.
  CLibrary module(LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ResourceRegion region;
  ASSERT_RESULT(Q_OK,
                LocateModuleResource(module.Get(), exe.c_str(), MAKEINTRESOURCEW(256), MAKEINTRESOURCEW(170), &region));
  std::string changed = archive;
  // One bit differs 30 bytes from the end while the size and the start agree, so the comparison
  // has to reach the last part.
  changed[changed.size() - 30] ^= 1;
  // The offset and size still describe the file; changed has to outlive the call that compares
  // them.
  region.mapped = reinterpret_cast<const uint8_t*>(changed.data());
  CFileRegionBytes bytes;
  EXPECT_RESULT(Q_E_MALFORMED, OpenResourceRegion(region, &bytes));
  // The loader does not name a data-file module.
  ResourceRegion unnamed;
  EXPECT_RESULT(Q_E_INVALIDARG,
                LocateModuleResource(module.Get(), nullptr, MAKEINTRESOURCEW(256), MAKEINTRESOURCEW(170), &unnamed));
}

TEST(PackageSource, TheRunningProgramReadsItsOwnPackageFromItsFile) {
  ScratchDir dir(L"qpkp");
  CMemoryArchiveTree tree = SampleTree();
  const std::string archive = PackTree(tree);
  const std::wstring exe = StubWithPackage(dir, archive);
  const std::wstring out = dir / L"out.txt";
  // cmd /c drops the outermost pair of quotes, which keeps the inner ones around the two paths.
  const std::wstring cmd = L"cmd.exe /c \"\"" + exe + L"\" > \"" + out + L"\"\"";
  EXPECT_EQ(0, qtest::RunAndWait(cmd));
  // One line for each entry with its size and path. The 30 is the length of the XML text and the 9
  // that of top level; the empty folder shows 8 although it holds no file.
  EXPECT_EQ(
      "716813 \\PackageFiles\\bin\\tool.dll\r\n0 \\PackageFiles\\bin\\zero.txt\r\n8 \\PackageFiles\\Empty\\\r\n"
      "30 \\PackageFiles\\SetupScript.xml\r\n9 readme.txt\r\n",
      FileText(out));
  // Without a package resource.
  EXPECT_EQ(2, qtest::RunAndWait(L"\"" + qtest::BinDir() + L"\\PackStub.exe\""));
}

}  // namespace
