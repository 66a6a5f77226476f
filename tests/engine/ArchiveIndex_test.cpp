// quillon-test: native
// The archive index reader: closing text, record layout, reading order, paths, and the refusal of
// archives whose names or byte ranges would reach outside the package.
#include "engine/ArchiveIndex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/RawArchive.h"
#include "text/Result.h"

namespace {

struct Listed {
  uint32_t result;
  std::vector<ArchiveEntry> entries;
};

Listed Read(const std::string& bytes) {
  CMemoryArchiveBytes source(bytes.data(), (uint32_t)bytes.size());
  Listed listed;
  listed.entries.push_back(ArchiveEntry());  // the reader must clear what was there
  listed.result = ReadArchiveIndex(source, &listed.entries);
  return listed;
}

std::vector<std::string> Paths(const std::vector<ArchiveEntry>& entries) {
  std::vector<std::string> paths;
  for (const ArchiveEntry& e : entries) paths.push_back(e.path);
  return paths;
}

// A folder "PackageFiles" at the root holding the given files (stored in the given order), base
// at the folder's start.
std::string PackageWithFiles(const std::vector<std::pair<std::string, std::string>>& files) {
  RawArchive a;
  std::vector<uint32_t> at;
  for (const auto& f : files) {
    at.push_back(a.Pos());
    a.Bytes(f.second);
  }
  for (size_t i = 0; i < files.size(); ++i) a.Record(at[i], (uint32_t)files[i].second.size(), 0, files[i].first);
  a.Index(0, (uint32_t)files.size());
  const uint32_t folderSize = a.Pos();
  return a.Record(0, folderSize, 0x80, "PackageFiles").Index(0, 1).Close().Data();
}

TEST(ArchiveIndex, ReadsTheClosingBytesOfTheProductPackage) {
  // The product's package ends with these bytes; its PackageFiles range A[0, 0x2EEA76) ends with
  // an index of count 10 and base 0.
  const uint32_t folderSize = 0x002EEA76;
  RawArchive folder;
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("file" + std::to_string(i) + ".bin");
  uint32_t indexSize = 8;
  for (const std::string& n : names) indexSize += kArchiveRecordFixed + (uint32_t)n.size();
  const uint32_t contentSize = folderSize - indexSize;
  const uint32_t each = contentSize / 10;
  std::string content(contentSize, '\0');
  for (uint32_t i = 0; i < contentSize; ++i) content[i] = (char)(i * 131u >> 3);
  folder.Bytes(content);
  for (int i = 0; i < 10; ++i) {
    const uint32_t size = i == 9 ? contentSize - 9 * each : each;
    folder.Record(i * each, size, 0, names[i]);
  }
  folder.Index(0, 10);
  ASSERT_EQ(folderSize, folder.Pos());

  static const unsigned char kClosing[] = {0x00, 0x00, 0x00, 0x00, 0x76, 0xea, 0x2e, 0x00, 0x80, 0x50, 0x61,
                                           0x63, 0x6b, 0x61, 0x67, 0x65, 0x46, 0x69, 0x6c, 0x65, 0x73, 0x0c,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  std::string archive = folder.Data();
  archive.append(reinterpret_cast<const char*>(kClosing), sizeof kClosing);
  archive += "This is a file list .";
  archive.append("\x15\x00\x00\x00", 4);
  ASSERT_EQ(3074736u, archive.size());

  const Listed listed = Read(archive);
  ASSERT_EQ(Q_OK, listed.result);
  ASSERT_EQ(10u, listed.entries.size());
  for (int i = 0; i < 10; ++i) {
    const ArchiveEntry& e = listed.entries[i];
    // Reading order is the reverse of storage order.
    const int stored = 9 - i;
    EXPECT_EQ(names[stored], e.name);
    EXPECT_EQ("\\PackageFiles\\" + names[stored], e.path);
    EXPECT_EQ(stored * each, e.offset);
    EXPECT_EQ(stored == 9 ? contentSize - 9 * each : each, e.size);
    EXPECT_EQ(0, e.flags);
  }
}

TEST(ArchiveIndex, AcceptsAnEmptyRootAndHighBitNames) {
  const Listed empty = Read(RawArchive().Index(0, 0).Close().Data());
  EXPECT_EQ(Q_OK, empty.result);
  EXPECT_TRUE(empty.entries.empty());

  const Listed high = Read(PackageWithFiles({{"\xb0\xb2\xd7\xb0.txt", "x"}, {"a b~!.txt", ""}}));
  ASSERT_EQ(Q_OK, high.result);
  EXPECT_EQ((std::vector<std::string>{"\\PackageFiles\\a b~!.txt", "\\PackageFiles\\\xb0\xb2\xd7\xb0.txt"}),
            Paths(high.entries));
}

TEST(ArchiveIndex, RefusesAClosingTextOfWrongLengthOrCase) {
  const std::string good = RawArchive().Index(0, 0).Close().Data();  // 8 + 21 + 4 bytes
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::string index = RawArchive().Index(0, 0).Data();
  const Case cases[] = {
      {"length 260", std::string(300, 'p') + index + std::string(kArchiveClosingText) + RawArchive().U32(260).Data()},
      {"length 0xFFFFFFFF", index + std::string(kArchiveClosingText) + RawArchive().U32(0xFFFFFFFF).Data()},
      {"length above the bytes before it", std::string(kArchiveClosingText) + RawArchive().U32(22).Data()},
      {"lower-case text", index + "this is a file list ." + RawArchive().U32(21).Data()},
      {"title-case text", index + "This Is A File List ." + RawArchive().U32(21).Data()},
      {"text without its last character", index + "This is a file list " + RawArchive().U32(20).Data()},
      {"text with a terminating zero", index + std::string(kArchiveClosingText, 22) + RawArchive().U32(22).Data()},
      {"only the length", RawArchive().U32(21).Data()},
      {"three bytes", "\x15\x00\x00"},
      {"nothing", ""},
      {"closing text but no root index", std::string(kArchiveClosingText) + RawArchive().U32(21).Data()},
      {"a root index of 7 bytes", index.substr(1) + std::string(kArchiveClosingText) + RawArchive().U32(21).Data()},
  };
  EXPECT_EQ(Q_OK, Read(good).result);
  for (const Case& c : cases) {
    const Listed listed = Read(c.bytes);
    EXPECT_EQ(Q_E_MALFORMED, listed.result) << c.what;
    EXPECT_TRUE(listed.entries.empty()) << c.what;
  }
}

TEST(ArchiveIndex, ListsAFolderInTheReverseOfStorageOrder) {
  const Listed listed = Read(PackageWithFiles({{"a.txt", "AA"}, {"b.txt", "B"}, {"c.txt", ""}}));
  ASSERT_EQ(Q_OK, listed.result);
  EXPECT_EQ((std::vector<std::string>{"\\PackageFiles\\c.txt", "\\PackageFiles\\b.txt", "\\PackageFiles\\a.txt"}),
            Paths(listed.entries));
  // "AA" at 0, "B" at 2, "" at 3.
  const uint32_t offsets[] = {3, 2, 0};
  const uint32_t sizes[] = {0, 1, 2};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(offsets[i], listed.entries[i].offset) << i;
    EXPECT_EQ(sizes[i], listed.entries[i].size) << i;
  }
}

TEST(ArchiveIndex, WalksFoldersDepthFirstWithAbsoluteOffsets) {
  // Root: PackageFiles { sub { x, y }, z } and a root file r.txt; sub's base is its own start.
  RawArchive a;
  a.Bytes("pad");              // 0..3
  const uint32_t x = a.Pos();  // 3
  a.Bytes("xx");
  const uint32_t y = a.Pos();  // 5
  a.Bytes("yyy");
  const uint32_t subStart = 3;
  a.Record(y - subStart, 3, 0, "y").Record(x - subStart, 2, 0, "x").Index(subStart, 2);  // x read first
  const uint32_t subEnd = a.Pos();
  const uint32_t z = a.Pos();
  a.Bytes("zzzz");
  const uint32_t pkgStart = 0;
  // Stored: z then sub; read: sub then z.
  a.Record(z - pkgStart, 4, 0, "z").Record(subStart - pkgStart, subEnd - subStart, 0x80, "sub").Index(pkgStart, 2);
  const uint32_t pkgEnd = a.Pos();
  const uint32_t r = a.Pos();
  a.Bytes("R");
  // Stored: r.txt then PackageFiles; read: PackageFiles then r.txt.
  a.Record(r, 1, 0, "r.txt").Record(0, pkgEnd, 0x80, "PackageFiles").Index(0, 2).Close();

  const Listed listed = Read(a.Data());
  ASSERT_EQ(Q_OK, listed.result);
  EXPECT_EQ(
      (std::vector<std::string>{"\\PackageFiles\\sub\\x", "\\PackageFiles\\sub\\y", "\\PackageFiles\\z", "r.txt"}),
      Paths(listed.entries));
  const uint32_t offsets[] = {x, y, z, r};
  const uint32_t sizes[] = {2, 3, 4, 1};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(offsets[i], listed.entries[i].offset) << i;
    EXPECT_EQ(sizes[i], listed.entries[i].size) << i;
    EXPECT_EQ(std::string(1, "xyzR"[i]), a.Data().substr(listed.entries[i].offset, 1)) << i;
  }
  EXPECT_EQ("r.txt", listed.entries[3].name);
}

TEST(ArchiveIndex, ListsAnEmptyFolderWithATrailingBackslashAndAFilledFolderNot) {
  RawArchive a;
  const uint32_t emptyStart = a.Pos();
  a.Index(emptyStart, 0);  // an empty folder is an 8-byte index
  const uint32_t f = a.Pos();
  a.Bytes("f");
  a.Record(f, 1, 0, "f.txt").Record(emptyStart, 8, 0x80, "Empty").Index(0, 2);
  const uint32_t pkgEnd = a.Pos();
  const uint32_t topEmpty = a.Pos();
  a.Index(topEmpty, 0);
  a.Record(topEmpty, 8, 0x80, "Top").Record(0, pkgEnd, 0x80, "PackageFiles").Index(0, 2).Close();

  const Listed listed = Read(a.Data());
  ASSERT_EQ(Q_OK, listed.result);
  EXPECT_EQ((std::vector<std::string>{"\\PackageFiles\\Empty\\", "\\PackageFiles\\f.txt", "\\Top\\"}),
            Paths(listed.entries));
  EXPECT_EQ("Empty", listed.entries[0].name);
  EXPECT_EQ(0x80, listed.entries[0].flags);
  EXPECT_TRUE(listed.entries[0].IsFolder());
  EXPECT_FALSE(listed.entries[1].IsFolder());
}

TEST(ArchiveIndex, TakesOnlyFlags0x80AsAFolderAtTheRootButBit7BelowIt) {
  // Root record with flags 0x81: a file (its bytes are the 8-byte index, listed under its name).
  RawArchive root;
  root.Index(0, 0).Record(0, 8, 0x81, "odd").Index(0, 1).Close();
  const Listed atRoot = Read(root.Data());
  ASSERT_EQ(Q_OK, atRoot.result);
  ASSERT_EQ(1u, atRoot.entries.size());
  EXPECT_EQ("odd", atRoot.entries[0].path);
  EXPECT_EQ(0x81, atRoot.entries[0].flags);
  EXPECT_EQ(8u, atRoot.entries[0].size);

  // Below the root, 0x81 and 0xFF are folders.
  for (const uint8_t flags : {(uint8_t)0x81, (uint8_t)0xFF, (uint8_t)0x80}) {
    RawArchive a;
    a.Index(0, 0).Record(0, 8, flags, "dir").Index(0, 1);
    const uint32_t pkgEnd = a.Pos();
    a.Record(0, pkgEnd, 0x80, "PackageFiles").Index(0, 1).Close();
    const Listed listed = Read(a.Data());
    ASSERT_EQ(Q_OK, listed.result) << (int)flags;
    ASSERT_EQ(1u, listed.entries.size());
    EXPECT_EQ("\\PackageFiles\\dir\\", listed.entries[0].path);
    EXPECT_EQ(flags, listed.entries[0].flags);
  }
  // A root record with flags 0x00 whose bytes hold an index is still a file.
  RawArchive plain;
  plain.Index(0, 0).Record(0, 8, 0x00, "data.bin").Index(0, 1).Close();
  EXPECT_EQ((std::vector<std::string>{"data.bin"}), Paths(Read(plain.Data()).entries));
}

TEST(ArchiveIndex, RefusesNamesThatLeaveTheirFolder) {
  const std::vector<std::string> names = {
      "",     ".",      "..",           "..\\evil.dll", "a\\b",      "a/b",
      "/abs", "C:evil", "x.txt:stream", "tab\tname",    "new\nline", std::string("nul\0x", 5),
      "\x1f", "\x01",   "trail\\"};
  for (const std::string& name : names) {
    // Below the root.
    const Listed below = Read(PackageWithFiles({{"ok.txt", "1"}, {name, "2"}}));
    EXPECT_EQ(Q_E_MALFORMED, below.result) << name;
    EXPECT_TRUE(below.entries.empty()) << name;
    // At the root, as a file and as a folder.
    RawArchive file;
    file.Bytes("x").Record(0, 1, 0, name).Index(0, 1).Close();
    EXPECT_EQ(Q_E_MALFORMED, Read(file.Data()).result) << name;
    RawArchive folder;
    folder.Index(0, 0).Record(0, 8, 0x80, name).Index(0, 1).Close();
    EXPECT_EQ(Q_E_MALFORMED, Read(folder.Data()).result) << name;
  }
  // Dots inside a name are fine.
  EXPECT_EQ(Q_OK, Read(PackageWithFiles({{"..a", "1"}, {"a..b", "2"}, {".b", "3"}})).result);
}

// Names a Windows folder cannot hold as they are: device names (the system opens the device
// instead), a trailing dot or blank (dropped, so the name is another file's), the characters the
// system refuses in names, and two names of one folder that differ only in case (one file).
TEST(ArchiveIndex, RefusesNamesAWindowsFolderCannotHold) {
  const std::vector<std::string> refused = {
      "CON",         "con",  "Prn",  "aux",      "NUL",  "nul.txt", "NUL.tar.gz", "nul .txt", "Con ",      "CONIN$",
      "conout$.log", "COM1", "Com1", "com9.log", "LPT1", "lpt9",    "LPT5.dat",   "COM\xb9",  "lpt\xb2.x", "a.",
      "file.txt.",   "...",  "a ",   "b. ",      "x*",   "what?",   "q\"uote",    "<in",      "out>",      "pi|pe"};
  for (const std::string& name : refused) {
    const Listed below = Read(PackageWithFiles({{"ok.txt", "1"}, {name, "2"}}));
    EXPECT_EQ(Q_E_MALFORMED, below.result) << name;
    EXPECT_TRUE(below.entries.empty()) << name;
    RawArchive folder;
    folder.Index(0, 0).Record(0, 8, 0x80, name).Index(0, 1).Close();
    EXPECT_EQ(Q_E_MALFORMED, Read(folder.Data()).result) << name;
  }
  // Names that only look like devices, or hold a dot or blank inside, are ordinary.
  const std::vector<std::string> accepted = {"COM0",     "COM10", "LPT",   "CONSOLE", "console.txt", "nul_x", "xnul",
                                             "AUXX.txt", "a.b",   " lead", "a b",     "COM1x.txt",   "_con"};
  for (const std::string& name : accepted) EXPECT_EQ(Q_OK, Read(PackageWithFiles({{name, "1"}})).result) << name;

  // Two names of one folder equal but for case, as files, as folders, or one of each; the same
  // names in different folders are fine.
  const std::vector<std::pair<std::string, std::string>> twice = {
      {"SetupScript.xml", "setupscript.XML"}, {"a", "A"}, {"Data~1", "dATA~1"}, {"x", "x"}};
  for (const auto& pair : twice) {
    EXPECT_EQ(Q_E_MALFORMED, Read(PackageWithFiles({{pair.first, "1"}, {"other", "2"}, {pair.second, "3"}})).result)
        << pair.first;
    RawArchive mixed;  // a file and an empty folder of one name at the root
    mixed.Index(0, 0);
    const uint32_t file = mixed.Pos();
    mixed.Bytes("f").Record(0, 8, 0x80, pair.first).Record(file, 1, 0, pair.second).Index(0, 2).Close();
    const Listed both = Read(mixed.Data());
    EXPECT_EQ(Q_E_MALFORMED, both.result) << pair.first;
    EXPECT_TRUE(both.entries.empty()) << pair.first;
  }
  RawArchive apart;
  const uint32_t aStart = apart.Pos();
  apart.Bytes("1").Record(0, 1, 0, "Same.txt").Index(aStart, 1);
  const uint32_t aEnd = apart.Pos();
  apart.Bytes("2").Record(aEnd, 1, 0, "same.TXT").Record(aStart, aEnd - aStart, 0x80, "Sub").Index(0, 2);
  const uint32_t pkgEnd = apart.Pos();
  apart.Record(0, pkgEnd, 0x80, "PackageFiles").Index(0, 1).Close();
  const Listed listed = Read(apart.Data());
  ASSERT_EQ(Q_OK, listed.result);
  EXPECT_EQ((std::vector<std::string>{"\\PackageFiles\\Sub\\Same.txt", "\\PackageFiles\\same.TXT"}),
            Paths(listed.entries));
}

TEST(ArchiveIndex, RefusesNameLengthsOf260OrBeyondTheBytes) {
  EXPECT_EQ(Q_OK, Read(PackageWithFiles({{std::string(259, 'n'), "1"}})).result);
  EXPECT_EQ(Q_E_MALFORMED, Read(PackageWithFiles({{std::string(260, 'n'), "1"}})).result);
  // A name length larger than the bytes before it.
  RawArchive a;
  a.Bytes("ab").U32(0x100).Index(0, 1).Close();
  EXPECT_EQ(Q_E_MALFORMED, Read(a.Data()).result);
  // Fewer than 9 bytes before the name.
  RawArchive b;
  b.Bytes(std::string(8, 'z')).Bytes("n").U32(1).Index(0, 1).Close();
  EXPECT_EQ(Q_E_MALFORMED, Read(b.Data()).result);
  // A count that the bytes cannot hold.
  RawArchive c;
  c.Record(0, 0, 0, "a").Index(0, 2).Close();
  EXPECT_EQ(Q_E_MALFORMED, Read(c.Data()).result);
  RawArchive d;
  d.Record(0, 0, 0, "a").Index(0, 0xFFFFFFFF).Close();
  EXPECT_EQ(Q_E_MALFORMED, Read(d.Data()).result);
}

TEST(ArchiveIndex, RefusesEntriesOutsideTheArchiveOrTheirFolder) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  {
    RawArchive a;  // a root file that ends past the archive
    a.Bytes("abc").Record(0, 1000, 0, "f").Index(0, 1).Close();
    cases.push_back({"root file past the end", a.Data()});
  }
  {
    RawArchive a;  // offset + base wraps around 32 bits onto position 0
    a.Bytes("abc").Record(0xFFFFFFF0, 3, 0, "f").Index(0x10, 1).Close();
    cases.push_back({"offset + base overflows", a.Data()});
  }
  {
    RawArchive a;  // a root file that starts past the archive
    a.Bytes("abc").Record(0x7FFFFFFF, 0, 0, "f").Index(0, 1).Close();
    cases.push_back({"root file starts past the end", a.Data()});
  }
  {
    RawArchive a;  // a root folder larger than the archive
    a.Index(0, 0).Record(0, 0x10000, 0x80, "PackageFiles").Index(0, 1).Close();
    cases.push_back({"root folder past the end", a.Data()});
  }
  {
    // A file of PackageFiles that lies after PackageFiles' range (inside the archive).
    RawArchive a;
    a.Record(40, 1, 0, "f").Index(0, 1);
    const uint32_t end = a.Pos();
    a.Bytes(std::string(40, 'q')).Record(0, end, 0x80, "PackageFiles").Index(0, 1).Close();
    cases.push_back({"file after its folder", a.Data()});
  }
  {
    // A file of a sub-folder that lies before the sub-folder's range.
    RawArchive a;
    a.Bytes("before");
    const uint32_t sub = a.Pos();
    a.Record(0, 3, 0, "f").Index(0, 1);  // base 0: the file would be at 0, before sub
    const uint32_t subEnd = a.Pos();
    a.Record(sub, subEnd - sub, 0x80, "sub").Index(0, 1);
    const uint32_t end = a.Pos();
    a.Record(0, end, 0x80, "PackageFiles").Index(0, 1).Close();
    cases.push_back({"file before its folder", a.Data()});
  }
  {
    // A sub-folder whose range is larger than its parent's.
    RawArchive a;
    a.Index(0, 0);
    const uint32_t pkgStart = a.Pos();
    a.Record(0, 8, 0x80, "inner").Index(0, 1);  // inner at 0 lies before PackageFiles
    const uint32_t end = a.Pos();
    a.Record(pkgStart, end - pkgStart, 0x80, "PackageFiles").Index(0, 1).Close();
    cases.push_back({"sub-folder before its parent", a.Data()});
  }
  {
    // A folder too small to hold an index.
    RawArchive a;
    a.Bytes("1234").Record(0, 4, 0x80, "PackageFiles").Index(0, 1).Close();
    cases.push_back({"folder of 4 bytes", a.Data()});
  }
  {
    // A folder whose range is its own parent's: the walk would repeat itself.
    RawArchive a;
    const uint32_t end = 17 + 8;  // one record named "loop" and the index
    a.Record(0, end, 0x80, "loop").Index(0, 1);
    EXPECT_EQ(end, a.Pos());
    a.Record(0, end, 0x80, "PackageFiles").Index(0, 1).Close();
    cases.push_back({"folder that contains itself", a.Data()});
  }
  for (const Case& c : cases) {
    const Listed listed = Read(c.bytes);
    EXPECT_EQ(Q_E_MALFORMED, listed.result) << c.what;
    EXPECT_TRUE(listed.entries.empty()) << c.what;
  }
  // A zero-length file exactly at its folder's end is inside.
  RawArchive edge;
  edge.Bytes("x").Record(1, 0, 0, "empty.txt").Index(0, 1).Close();
  const Listed inside = Read(edge.Data());
  ASSERT_EQ(Q_OK, inside.result);
  EXPECT_EQ(1u, inside.entries[0].offset);
}

// Folders nested depth levels below the root, the innermost one empty.
std::string Nested(uint32_t depth) {
  RawArchive a;
  a.Index(0, 0);
  uint32_t size = 8;
  for (uint32_t level = depth; level > 1; --level) {
    a.Record(0, size, 0x80, "d" + std::to_string(level)).Index(0, 1);
    size = a.Pos();
  }
  return a.Record(0, size, 0x80, "d1").Index(0, 1).Close().Data();
}

TEST(ArchiveIndex, LimitsFolderNesting) {
  const Listed deepest = Read(Nested(kArchiveMaxDepth));
  ASSERT_EQ(Q_OK, deepest.result);
  ASSERT_EQ(1u, deepest.entries.size());
  EXPECT_EQ(0u, deepest.entries[0].path.find("\\d1\\d2\\d3\\"));
  EXPECT_EQ("d64", deepest.entries[0].name);
  const Listed tooDeep = Read(Nested(kArchiveMaxDepth + 1));
  EXPECT_EQ(Q_E_MALFORMED, tooDeep.result);
  EXPECT_TRUE(tooDeep.entries.empty());
}

TEST(ArchiveIndex, RefusesFoldersThatShareTheirIndex) {
  // Ten sibling folders all pointing at the same range, nested: a walk over them would take
  // 10^depth steps. Index bytes read twice exceed the archive and stop it.
  RawArchive a;
  a.Index(0, 0);
  uint32_t size = 8;
  for (int level = 0; level < 20; ++level) {
    for (int i = 0; i < 10; ++i) a.Record(0, size, 0x80, "s" + std::to_string(i));
    a.Index(0, 10);
    size = a.Pos();
  }
  a.Record(0, size, 0x80, "PackageFiles").Index(0, 1).Close();
  EXPECT_EQ(Q_E_MALFORMED, Read(a.Data()).result);
}

TEST(ArchiveIndex, MemoryBytesRefuseReadsOutsideThem) {
  const char data[4] = {1, 2, 3, 4};
  CMemoryArchiveBytes bytes(data, 4);
  char out[4] = {};
  EXPECT_EQ(Q_OK, bytes.Read(1, out, 3));
  EXPECT_EQ(0, memcmp(out, data + 1, 3));
  EXPECT_EQ(Q_E_MALFORMED, bytes.Read(2, out, 3));
  EXPECT_EQ(Q_E_MALFORMED, bytes.Read(5, out, 0));
  EXPECT_EQ(Q_E_MALFORMED, bytes.Read(1, out, 0xFFFFFFFF));
  EXPECT_EQ(Q_OK, bytes.Read(4, out, 0));
}

}  // namespace
