// Writes a package archive (the layout drawn in engine/ArchiveIndex.h) from a tree of folders and
// files, streaming each file's bytes from its source to the sink. No Windows API: the folder walk
// and the output are behind the two interfaces below.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One open file of the tree.
class CArchiveFileReader {
 public:
  virtual ~CArchiveFileReader() = default;
  // Up to capacity bytes; *got is 0 at the end of the file. 0 or the read's error.
  [[nodiscard]] virtual uint32_t Read(void* dst, uint32_t capacity, uint32_t* got) = 0;
};

// The tree to pack. Paths are relative: "" is the top folder, below it names joined by "\".
class CArchiveTree {
 public:
  struct Item {
    std::string name;  // 8-bit, as it is to be stored
    bool folder = false;
    uint64_t sizeHint = 0;  // a file's size when listed (progress only; the bytes read count)
  };
  virtual ~CArchiveTree() = default;
  // The folder's children in any order. 0 or an error.
  [[nodiscard]] virtual uint32_t ListFolder(const std::string& path, std::vector<Item>* items) = 0;
  [[nodiscard]] virtual uint32_t OpenFile(const std::string& path, std::unique_ptr<CArchiveFileReader>* reader) = 0;
};

// Where the archive's bytes go, in order.
class CArchiveSink {
 public:
  virtual ~CArchiveSink() = default;
  [[nodiscard]] virtual uint32_t Write(const void* data, uint32_t count) = 0;
};

struct ArchiveWriteProgress {
  uint32_t filesDone = 0;
  uint32_t filesTotal = 0;
  uint64_t bytesDone = 0;             // file bytes written so far
  uint64_t bytesTotal = 0;            // the sum of the listed file sizes
  const std::string* path = nullptr;  // the file being written; valid during the call only
};
using ArchiveProgressFn = void (*)(const ArchiveWriteProgress& progress, void* context);

// The top folder's children become the root entries. Within each folder the entries are listed
// (read) in ascending name order, compared without regard to ASCII case; their records are stored
// in the reverse of that order, each folder's bytes before its index, bases being the absolute
// start of their folder. Write returns 0; Q_E_MALFORMED when a name is not a plain name
// (IsSafeArchiveName), is 260 bytes or longer, occurs twice in a folder (ignoring case), folders
// nest deeper than kArchiveMaxDepth, or the archive would not fit 32-bit positions; or the tree's
// or the sink's error. FailedPath then names the item concerned (when there is one).
class CArchiveWriter {
 public:
  CArchiveWriter(CArchiveTree& tree, CArchiveSink& sink) : m_tree(tree), m_sink(sink) {}
  CArchiveWriter(const CArchiveWriter&) = delete;
  CArchiveWriter& operator=(const CArchiveWriter&) = delete;

  void SetProgress(ArchiveProgressFn fn, void* context) {
    m_progressFn = fn;
    m_progressContext = context;
  }
  [[nodiscard]] uint32_t Write();
  // The archive's length after a successful Write.
  uint32_t Length() const { return (uint32_t)m_position; }
  const std::string& FailedPath() const { return m_failedPath; }
  uint32_t FileCount() const { return m_progress.filesTotal; }

 private:
  struct Node;
  struct Placed;
  [[nodiscard]] uint32_t Scan(const std::string& path, uint32_t depth, std::vector<Node>* children);
  [[nodiscard]] uint32_t EmitFolder(const std::string& path, const std::vector<Node>& children, Placed* placed);
  [[nodiscard]] uint32_t EmitFile(const std::string& path, Placed* placed);
  [[nodiscard]] uint32_t EmitIndex(const std::vector<Node>& children, const std::vector<Placed>& placed, uint32_t base);
  [[nodiscard]] uint32_t Put(const void* data, uint32_t count);
  uint32_t PutU32(uint32_t value);

  CArchiveTree& m_tree;
  CArchiveSink& m_sink;
  ArchiveProgressFn m_progressFn = nullptr;
  void* m_progressContext = nullptr;
  ArchiveWriteProgress m_progress;
  uint64_t m_position = 0;
  std::string m_failedPath;
};

// Joins a relative tree path and a name with "\" ("" + name = name).
std::string JoinArchivePath(const std::string& folder, const std::string& name);

// A tree held in memory (small products built by tools and tests). Adding a file or folder adds
// its missing parent folders.
class CMemoryArchiveTree : public CArchiveTree {
 public:
  void AddFile(const std::string& path, const std::string& bytes);
  void AddFolder(const std::string& path);
  [[nodiscard]] uint32_t ListFolder(const std::string& path, std::vector<Item>* items) override;
  [[nodiscard]] uint32_t OpenFile(const std::string& path, std::unique_ptr<CArchiveFileReader>* reader) override;

 private:
  struct Node {
    bool folder = false;
    std::string bytes;
  };
  std::map<std::string, Node> m_nodes;  // by path
};

// Collects the archive in a string.
class CStringArchiveSink : public CArchiveSink {
 public:
  [[nodiscard]] uint32_t Write(const void* data, uint32_t count) override {
    m_bytes.append(static_cast<const char*>(data), count);
    return 0;
  }
  const std::string& Bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
};
