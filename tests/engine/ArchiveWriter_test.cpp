// quillon-test: native
// The archive writer: the exact layout (storage order, bases, empty folders, closing text), round
// trips through the reader, streaming, progress, and what it refuses to write.
#include "engine/ArchiveWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ArchiveIndex.h"
#include "tests/engine/RawArchive.h"
#include "text/Result.h"

namespace {

// Returns the bytes that reached the sink even when the write failed, and compares Length() with
// them only after a success. A test that expects a refusal passes result to get the code.
std::string Pack(CArchiveTree& tree, uint32_t* result = nullptr) {
  CStringArchiveSink sink;
  CArchiveWriter writer(tree, sink);
  const uint32_t r = writer.Write();
  if (result) *result = r;
  EXPECT_TRUE(r != Q_OK || writer.Length() == sink.Bytes().size());
  return sink.Bytes();
}

std::vector<ArchiveEntry> List(const std::string& archive) {
  CMemoryArchiveBytes bytes(archive.data(), (uint32_t)archive.size());
  std::vector<ArchiveEntry> entries;
  // EXPECT rather than ASSERT, because ASSERT can only leave a function that returns void. Callers
  // check the number of entries before they index into the list.
  EXPECT_EQ(Q_OK, ReadArchiveIndex(bytes, &entries));
  return entries;
}

TEST(ArchiveWriter, WritesTheExactLayout) {
  // Root: PackageFiles { b.txt "BB", a.txt "A", sub { } }, then r.txt "R".
  CMemoryArchiveTree tree;
  // b.txt is added before a.txt, so the comparison also shows that the order of adding does not
  // reach the archive.
  tree.AddFile("PackageFiles\\b.txt", "BB");
  tree.AddFile("PackageFiles\\a.txt", "A");
  tree.AddFolder("PackageFiles\\sub");
  tree.AddFile("r.txt", "R");

  // Reading order is by name (a.txt, b.txt, sub); records are stored in reverse.
  RawArchive expected;
  expected.Bytes("A").Bytes("BB");  // a.txt at 0, b.txt at 1
  expected.Index(3, 0);             // sub: an 8-byte index at 3, base 3
  expected.Record(3, 8, 0x80, "sub").Record(1, 2, 0, "b.txt").Record(0, 1, 0, "a.txt").Index(0, 3);
  // The contents and sub's index fill bytes 0 to 11, the three records add 16, 18 and 18 bytes (13
  // fixed plus the name) and the folder's own index 8, so the folder ends at 71 and "R" is stored
  // there.
  const uint32_t packageEnd = expected.Pos();
  expected.Bytes("R");
  // PackageFiles is read before r.txt, so its record is stored last, directly before the root
  // index.
  expected.Record(packageEnd, 1, 0, "r.txt").Record(0, packageEnd, 0x80, "PackageFiles").Index(0, 2).Close();
  EXPECT_EQ(expected.Data(), Pack(tree));
}

TEST(ArchiveWriter, GivesEachFolderItsAbsoluteStartAsBase) {
  CMemoryArchiveTree tree;
  tree.AddFile("PackageFiles\\a\\x.bin", "xxxx");
  tree.AddFile("PackageFiles\\a\\y.bin", "yy");
  tree.AddFile("PackageFiles\\b.bin", "b");
  RawArchive expected;
  // The files of folder a come first, then its records and index, and only then b.bin: a folder is
  // one closed range that its parent's record can describe by start and size. Here a covers bytes
  // 0 to 50, and b.bin's content is at 50.
  expected.Bytes("xxxx").Bytes("yy").Record(4, 2, 0, "y.bin").Record(0, 4, 0, "x.bin").Index(0, 2);
  const uint32_t aEnd = expected.Pos();
  expected.Bytes("b");
  expected.Record(aEnd, 1, 0, "b.bin").Record(0, aEnd, 0x80, "a").Index(0, 2);
  const uint32_t packageEnd = expected.Pos();
  expected.Record(0, packageEnd, 0x80, "PackageFiles").Index(0, 1).Close();
  EXPECT_EQ(expected.Data(), Pack(tree));

  // A folder that does not start at 0: its base is its position, its records relative to it.
  CMemoryArchiveTree later;
  // Five bytes ahead of folder z move its start away from 0. In the first tree every folder starts
  // at 0, where a relative and an absolute offset look the same.
  later.AddFile("a.txt", "12345");
  later.AddFile("z\\q.txt", "Q");
  RawArchive second;
  // q.txt has offset 0 and base 5, which puts its content at 0 + 5 = 5. The record of z holds 5 as
  // well, since the root's base is 0.
  second.Bytes("12345").Bytes("Q").Record(0, 1, 0, "q.txt").Index(5, 1);
  const uint32_t zEnd = second.Pos();
  second.Record(5, zEnd - 5, 0x80, "z").Record(0, 5, 0, "a.txt").Index(0, 2).Close();
  EXPECT_EQ(second.Data(), Pack(later));
}

TEST(ArchiveWriter, EndsLikeTheProductPackage) {
  // One root folder PackageFiles of 10 files whose range is 0x2EEA76 bytes, as in the product's
  // package of 3 074 736 bytes.
  CMemoryArchiveTree tree;
  const uint32_t folderSize = 0x002EEA76;
  uint32_t indexSize = 8;
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) {
    names.push_back("part" + std::to_string(i) + ".dat");
    indexSize += kArchiveRecordFixed + (uint32_t)names.back().size();
  }
  // Works back from the wanted range: ten records of 13 + 9 bytes and the 8-byte index take 228,
  // which leaves 3074678 - 228 = 3074450 bytes of content.
  const uint32_t content = folderSize - indexSize;
  for (int i = 0; i < 10; ++i) {
    // The last file takes whatever the division leaves over, so the sum stays exact if the names
    // change length. With these names each file gets 307445 bytes.
    const uint32_t size = i < 9 ? content / 10 : content - 9 * (content / 10);
    // Each file is filled with its own letter, so a wrong offset shows up as the wrong letter.
    tree.AddFile("PackageFiles\\" + names[i], std::string(size, (char)('a' + i)));
  }
  const std::string archive = Pack(tree);
  // The folder's 3074678 bytes plus the 58 of kEnd.
  ASSERT_EQ(3074736u, archive.size());
  static const unsigned char kEnd[] = {0x00, 0x00, 0x00, 0x00, 0x76, 0xea, 0x2e, 0x00, 0x80, 0x50, 0x61, 0x63,
                                       0x6b, 0x61, 0x67, 0x65, 0x46, 0x69, 0x6c, 0x65, 0x73, 0x0c, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'T',  'h',  'i',
                                       's',  ' ',  'i',  's',  ' ',  'a',  ' ',  'f',  'i',  'l',  'e',  ' ',
                                       'l',  'i',  's',  't',  ' ',  '.',  0x15, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kEnd), sizeof kEnd),
            archive.substr(archive.size() - sizeof kEnd));
  // PackageFiles' own index at its end: count 10, base 0.
  EXPECT_EQ(std::string("\0\0\0\0\x0a\0\0\0", 8), archive.substr(folderSize - 8, 8));
  const std::vector<ArchiveEntry> entries = List(archive);
  ASSERT_EQ(10u, entries.size());
  EXPECT_EQ("\\PackageFiles\\part0.dat", entries[0].path);
  EXPECT_EQ("\\PackageFiles\\part9.dat", entries[9].path);
  // The tenth file was filled with 'a' + 9 = 'j'. The entry's offset is absolute, so it cuts
  // straight into the archive.
  EXPECT_EQ(std::string(entries[9].size, 'j'), archive.substr(entries[9].offset, entries[9].size));
}

TEST(ArchiveWriter, RoundTripsATreeThroughTheReader) {
  CMemoryArchiveTree tree;
  std::string binary;
  // The low byte of i * 7 repeats every 256 bytes; adding i >> 9 shifts the pattern after each
  // 512, so that a block copied to the wrong place is likely to differ.
  for (int i = 0; i < 200000; ++i) binary.push_back((char)(i * 7 + (i >> 9)));
  tree.AddFile("PackageFiles\\SetupScript.xml", "<?xml version=\"1.0\"?><Config/>");
  tree.AddFile("PackageFiles\\bin\\x64\\tool.dll", binary);
  // Same name as the x64 file but other bytes and another size, so mixing up the two folders
  // cannot pass.
  tree.AddFile("PackageFiles\\bin\\x86\\tool.dll", binary.substr(1000));
  tree.AddFile("PackageFiles\\bin\\Empty.txt", "");
  tree.AddFolder("PackageFiles\\Logs");
  // Creates deep and er. Only er is empty, so only er is listed as a folder below; deep shows up
  // just as part of its path.
  tree.AddFolder("PackageFiles\\bin\\x64\\deep\\er");
  tree.AddFile("PackageFiles\\Certs\\Root CA.cer", "cert");
  tree.AddFile("README.txt", "top");

  const std::string archive = Pack(tree);
  const std::vector<ArchiveEntry> entries = List(archive);
  struct Want {
    const char* path;
    std::string bytes;
    bool folder;
  };
  // The order is by name without regard to case, with files and folders mixed: bin comes before
  // Certs, which plain byte order would turn round.
  const Want want[] = {
      {"\\PackageFiles\\bin\\Empty.txt", "", false},
      {"\\PackageFiles\\bin\\x64\\deep\\er\\", "", true},
      {"\\PackageFiles\\bin\\x64\\tool.dll", binary, false},
      {"\\PackageFiles\\bin\\x86\\tool.dll", binary.substr(1000), false},
      {"\\PackageFiles\\Certs\\Root CA.cer", "cert", false},
      {"\\PackageFiles\\Logs\\", "", true},
      {"\\PackageFiles\\SetupScript.xml", "<?xml version=\"1.0\"?><Config/>", false},
      {"README.txt", "top", false},
  };
  ASSERT_EQ(sizeof want / sizeof want[0], entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(want[i].path, entries[i].path) << i;
    EXPECT_EQ(want[i].folder, entries[i].IsFolder()) << i;
    // An empty folder's range holds its 8-byte index, not content, so there are no bytes to
    // compare.
    if (!want[i].folder) {
      // EXPECT_TRUE on == keeps the 200000 bytes out of the message when the comparison fails.
      EXPECT_TRUE(want[i].bytes == archive.substr(entries[i].offset, entries[i].size)) << i;
    }
  }
  // The same tree gives the same bytes.
  EXPECT_EQ(archive, Pack(tree));
}

TEST(ArchiveWriter, RefusesWhatTheReaderWouldRefuse) {
  struct Case {
    const char* what;
    std::string path;
    // The path of the item that is refused, which can be shorter than the path added: a bad folder
    // name is reported as the folder, without the file in it. Where two names clash by case, it is
    // the spelling a.txt.
    std::string failed;
  };
  const Case cases[] = {
      {"name of 260 bytes", "PackageFiles\\" + std::string(260, 'n'), "PackageFiles\\" + std::string(260, 'n')},
      {"colon", "PackageFiles\\a:b", "PackageFiles\\a:b"},
      {"slash", "PackageFiles\\a/b", "PackageFiles\\a/b"},
      {"dot dot", "PackageFiles\\..", "PackageFiles\\.."},
      {"control character", "PackageFiles\\a\x07", "PackageFiles\\a\x07"},
      {"empty name", "PackageFiles\\\\x", "PackageFiles\\"},
      {"same name in another case", "PackageFiles\\A.TXT", "PackageFiles\\a.txt"},
      {"folder and file in another case", "PackageFiles\\A.txt\\x", "PackageFiles\\a.txt"},
      {"device name", "PackageFiles\\NUL", "PackageFiles\\NUL"},
      {"device name with an extension", "PackageFiles\\nul.txt", "PackageFiles\\nul.txt"},
      {"numbered device in mixed case", "PackageFiles\\Com1", "PackageFiles\\Com1"},
      {"device name as a folder", "PackageFiles\\lpt9.d\\x", "PackageFiles\\lpt9.d"},
      {"trailing dot", "PackageFiles\\a.", "PackageFiles\\a."},
      {"trailing blank", "PackageFiles\\b ", "PackageFiles\\b "},
      {"wildcard", "PackageFiles\\b*", "PackageFiles\\b*"},
  };
  for (const Case& c : cases) {
    CMemoryArchiveTree tree;
    // The partner for the rows that clash by case; in the other rows it is a valid neighbour that
    // must not rescue the tree.
    tree.AddFile("PackageFiles\\a.txt", "a");
    tree.AddFile(c.path, "x");
    CStringArchiveSink sink;
    CArchiveWriter writer(tree, sink);
    EXPECT_EQ(Q_E_MALFORMED, writer.Write()) << c.what;
    EXPECT_EQ(c.failed, writer.FailedPath()) << c.what;
    EXPECT_TRUE(sink.Bytes().empty()) << c.what;  // names are checked before any byte is written
  }
  // 259 bytes and 64 levels are fine; 65 levels are not.
  CMemoryArchiveTree longest;
  longest.AddFile(std::string(259, 'n'), "x");
  uint32_t result = 0;
  Pack(longest, &result);
  EXPECT_EQ(Q_OK, result);
  std::string path;
  for (uint32_t level = 1; level <= kArchiveMaxDepth; ++level)
    path += (level > 1 ? "\\d" : "d") + std::to_string(level);
  CMemoryArchiveTree deep;
  deep.AddFolder(path);
  const std::vector<ArchiveEntry> entries = List(Pack(deep, &result));
  EXPECT_EQ(Q_OK, result);
  // Each outer folder holds the next one, so only the innermost is empty and gets an entry.
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ("\\" + path + "\\", entries[0].path);
  CMemoryArchiveTree deeper;
  deeper.AddFolder(path + "\\d65");
  Pack(deeper, &result);
  EXPECT_EQ(Q_E_MALFORMED, result);
}

// Files made up on the fly: a counting reader, a sink that checks the size of each write.
class CGeneratedTree : public CArchiveTree {
 public:
  // failAfter is the number of reads of each file that succeed before one fails; 0 means reading
  // does not fail.
  CGeneratedTree(uint64_t fileSize, uint32_t files, uint32_t failAfter = 0)
      : m_fileSize(fileSize), m_files(files), m_failAfter(failAfter) {}
  uint32_t ListFolder(const std::string& path, std::vector<Item>* items) override {
    items->clear();
    // Only the root has items; any other folder is empty.
    if (!path.empty()) return Q_OK;
    for (uint32_t i = 0; i < m_files; ++i) items->push_back({"f" + std::to_string(i), false, m_fileSize});
    return Q_OK;
  }
  uint32_t OpenFile(const std::string& path, std::unique_ptr<CArchiveFileReader>* reader) override {
    reader->reset(new Reader(m_fileSize, m_failAfter));
    return Q_OK;
  }

 private:
  class Reader : public CArchiveFileReader {
   public:
    Reader(uint64_t size, uint32_t failAfter) : m_left(size), m_failAfter(failAfter) {}
    // Delivers at most capacity bytes, and 0 once the file is used up. The minimum is taken in 64
    // bits, because 0x100000000 bytes left would become 0 if cut to 32 bits first.
    uint32_t Read(void* dst, uint32_t capacity, uint32_t* got) override {
      if (m_failAfter && ++m_reads > m_failAfter) return 0x0000001E;  // ERROR_READ_FAULT
      *got = (uint32_t)std::min<uint64_t>(capacity, m_left);
      memset(dst, 0x5A, *got);
      m_left -= *got;
      return Q_OK;
    }

   private:
    uint64_t m_left;
    uint32_t m_failAfter;
    uint32_t m_reads = 0;
  };
  uint64_t m_fileSize;
  uint32_t m_files;
  uint32_t m_failAfter;
};

class CCountingSink : public CArchiveSink {
 public:
  explicit CCountingSink(uint64_t failAt = UINT64_MAX) : m_failAt(failAt) {}
  uint32_t Write(const void* data, uint32_t count) override {
    // A write that would cross the limit is refused whole: no part of it is counted or kept.
    if (m_total + count > m_failAt) return 0x00000070;  // ERROR_DISK_FULL
    m_total += count;
    m_largest = std::max(m_largest, count);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_tail.append(reinterpret_cast<const char*>(p), count);
    // Only the last 64 bytes are kept, so the sink can take archives of many megabytes and still
    // show how they end.
    if (m_tail.size() > 64) m_tail.erase(0, m_tail.size() - 64);
    return 0;
  }
  uint64_t m_total = 0;
  uint32_t m_largest = 0;
  std::string m_tail;
  uint64_t m_failAt;
};

TEST(ArchiveWriter, StreamsFilesInPiecesAndReportsProgress) {
  CGeneratedTree tree(40u * 1024 * 1024 + 3, 3);
  CCountingSink sink;
  CArchiveWriter writer(tree, sink);
  std::vector<ArchiveWriteProgress> seen;
  std::vector<std::string> paths;
  // The callback is a plain function with one void pointer and can capture nothing, so both
  // vectors travel in this pair. It has to outlive Write().
  std::pair<std::vector<ArchiveWriteProgress>*, std::vector<std::string>*> record(&seen, &paths);
  writer.SetProgress(
      [](const ArchiveWriteProgress& p, void* c) {
        auto* r = static_cast<std::pair<std::vector<ArchiveWriteProgress>*, std::vector<std::string>*>*>(c);
        r->first->push_back(p);
        r->second->push_back(*p.path);  // the path is valid during the call only
      },
      &record);
  ASSERT_EQ(Q_OK, writer.Write());
  EXPECT_EQ(sink.m_total, writer.Length());
  EXPECT_LE(sink.m_largest, 64u * 1024);  // no file is held whole
  // Three contents, three records with two-character names, one root index of 8 bytes, and 21 + 4
  // bytes of closing text and length.
  EXPECT_EQ(3u * (40u * 1024 * 1024 + 3) + 3 * (kArchiveRecordFixed + 2) + 8 + 25, sink.m_total);
  // The explicit length 25 is needed because the text holds zero bytes, at which a plain C string
  // would end.
  EXPECT_EQ(std::string("This is a file list .\x15\0\0\0", 25), sink.m_tail.substr(sink.m_tail.size() - 25));
  ASSERT_FALSE(seen.empty());
  EXPECT_GT(seen.size(), 3u);  // inside the large files too
  EXPECT_EQ(3u, seen.back().filesDone);
  EXPECT_EQ(3u, seen.back().filesTotal);
  EXPECT_EQ(seen.back().bytesTotal, seen.back().bytesDone);
  EXPECT_EQ("f2", paths.back());
  EXPECT_EQ("f0", paths.front());
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].bytesDone, seen[i - 1].bytesDone);
}

TEST(ArchiveWriter, PassesOnReadAndWriteFailures) {
  // Three reads of f0 succeed and the fourth fails. The reader's code must come back from Write()
  // unchanged.
  CGeneratedTree failing(1024 * 1024, 2, 3);
  CCountingSink sink;
  CArchiveWriter writer(failing, sink);
  EXPECT_EQ(0x1Eu, writer.Write());
  EXPECT_EQ("f0", writer.FailedPath());

  CGeneratedTree tree(1024 * 1024, 2);
  // Room for all of f0 and 10 bytes more, so the sink fails while f1 is being written and f1 is
  // the path reported.
  CCountingSink full(1024 * 1024 + 10);
  CArchiveWriter second(tree, full);
  EXPECT_EQ(0x70u, second.Write());
  EXPECT_EQ("f1", second.FailedPath());
}

TEST(ArchiveWriter, StopsAtTheLimitOf32BitPositions) {
  // One byte more than the largest 32-bit value, so neither the size field nor any position after
  // the file could hold it.
  CGeneratedTree huge(0x100000000ull, 1);  // one file of 4 GB
  CCountingSink sink;
  CArchiveWriter writer(huge, sink);
  EXPECT_EQ(Q_E_MALFORMED, writer.Write());
  // Leaves open whether the writer refuses at once or partway, as long as the output stays within
  // 32-bit positions.
  EXPECT_LE(sink.m_total, 0xFFFFFFFFull);
  EXPECT_EQ("f0", writer.FailedPath());
}

}  // namespace
