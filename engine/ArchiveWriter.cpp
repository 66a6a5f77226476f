// quillon-portable
// Writes the package archive: each folder's entry bytes, then its index, the root index last and
// the closing text after it.
#include "engine/ArchiveWriter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/ArchiveIndex.h"
#include "text/Result.h"

namespace {

// EmitFile reads and writes a file in pieces of at most this size, so memory use does not grow
// with the file.
constexpr uint32_t kChunk = 64 * 1024;
constexpr uint32_t kProgressChunks = 64;  // progress inside a large file every 4 MB

unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c; }

// Bytes compare as unsigned values, so those from 0x80 up sort after all ASCII. Folding to lower
// case puts "_" (0x5F) before letters: "a_" comes before "AB". A name that is a prefix of another
// comes first.
int CompareNamesNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = FoldAscii((unsigned char)a[i]);
    const unsigned char y = FoldAscii((unsigned char)b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

std::string JoinArchivePath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "\\" + name;
}

// Scan's snapshot of one entry. Both the emitting of bytes and the index work from it, so order
// and count agree without listing the tree again. Files leave children empty.
struct CArchiveWriter::Node {
  std::string name;
  bool folder = false;
  std::vector<Node> children;
};

// Where an entry's bytes landed, held in a vector parallel to the Node vector by index. The
// position is absolute, and a folder's size includes its own index.
struct CArchiveWriter::Placed {
  uint32_t position = 0;
  uint32_t size = 0;
};

uint32_t CArchiveWriter::Write() {
  m_progress = ArchiveWriteProgress();
  m_position = 0;
  m_failedPath.clear();
  try {
    std::vector<Node> root;
    // The whole tree is listed and checked before the first Put, so a refused name or nesting
    // depth leaves the sink untouched.
    QRETURN_IF(Scan("", 0, &root));
    std::vector<Placed> placed(root.size());
    for (size_t i = 0; i < root.size(); ++i) {
      const std::string path = root[i].name;
      if (root[i].folder) {
        QRETURN_IF(EmitFolder(path, root[i].children, &placed[i]));
      } else {
        QRETURN_IF(EmitFile(path, &placed[i]));
      }
    }
    // With base 0 the root records hold absolute positions. An empty tree gives 8 index bytes, 21
    // of closing text and 4 of its length: 33 in all.
    QRETURN_IF(EmitIndex(root, placed, 0));
    QRETURN_IF(Put(kArchiveClosingText, kArchiveClosingLength));
    return PutU32(kArchiveClosingLength);
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

// Lists a folder (depth: its own nesting, the top folder being 0) into nodes in reading order,
// refusing what the reader would refuse.
uint32_t CArchiveWriter::Scan(const std::string& path, uint32_t depth, std::vector<Node>* children) {
  std::vector<CArchiveTree::Item> items;
  const uint32_t listed = m_tree.ListFolder(path, &items);
  if (listed != Q_OK) {
    m_failedPath = path;
    return listed;
  }
  // The exact comparison breaks ties, so the result does not depend on the tree's listing order.
  // Names equal but for case end up side by side, which is what lets the duplicate check look only
  // at the previous item.
  std::sort(items.begin(), items.end(), [](const CArchiveTree::Item& a, const CArchiveTree::Item& b) {
    const int c = CompareNamesNoCase(a.name, b.name);
    return c != 0 ? c < 0 : a.name < b.name;
  });
  // Sized once before the recursion, so the node references and child pointers passed down stay
  // valid.
  children->resize(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const CArchiveTree::Item& item = items[i];
    const std::string childPath = JoinArchivePath(path, item.name);
    const bool duplicate = i > 0 && CompareNamesNoCase(items[i - 1].name, item.name) == 0;
    // A name of 259 bytes passes and one of 260 fails. The top folder's own folders count as depth
    // 1, so a folder listed at depth 64 may hold files but no further folder.
    if (item.name.size() > kArchiveMaxName || !IsSafeArchiveName(item.name.data(), item.name.size()) || duplicate ||
        (item.folder && depth + 1 > kArchiveMaxDepth)) {
      m_failedPath = childPath;
      return Q_E_MALFORMED;
    }
    Node& node = (*children)[i];
    node.name = item.name;
    node.folder = item.folder;
    if (item.folder) {
      QRETURN_IF(Scan(childPath, depth + 1, &node.children));
    } else {
      ++m_progress.filesTotal;
      m_progress.bytesTotal += item.sizeHint;
    }
  }
  return Q_OK;
}

// Children go out first, since the index needs their final positions. A folder starting at 100
// with one 5-byte file "a" writes 5 bytes, a 14-byte record (offset 0) and 8 bytes of base (100)
// and count (1), so its size is 27.
uint32_t CArchiveWriter::EmitFolder(const std::string& path, const std::vector<Node>& children, Placed* placed) {
  const uint32_t start = (uint32_t)m_position;
  std::vector<Placed> inner(children.size());
  for (size_t i = 0; i < children.size(); ++i) {
    const std::string childPath = JoinArchivePath(path, children[i].name);
    if (children[i].folder) {
      QRETURN_IF(EmitFolder(childPath, children[i].children, &inner[i]));
    } else {
      QRETURN_IF(EmitFile(childPath, &inner[i]));
    }
  }
  QRETURN_IF(EmitIndex(children, inner, start));
  placed->position = start;
  placed->size = (uint32_t)(m_position - start);
  return Q_OK;
}

uint32_t CArchiveWriter::EmitFile(const std::string& path, Placed* placed) {
  placed->position = (uint32_t)m_position;
  std::unique_ptr<CArchiveFileReader> reader;
  uint32_t status = m_tree.OpenFile(path, &reader);
  // A reader that is null despite a success code counts as a failed open, because the loop below
  // dereferences it.
  if (status == Q_OK && !reader) status = Q_E_OPENFILE;
  std::vector<uint8_t> buffer;
  if (status == Q_OK) buffer.resize(kChunk);
  uint64_t size = 0;
  // Counting from 1 puts the first report inside a file after 64 reads. An empty file leaves at
  // its first read, with size 0 and a valid position.
  for (uint32_t chunks = 1; status == Q_OK; ++chunks) {
    uint32_t got = 0;
    status = reader->Read(buffer.data(), kChunk, &got);
    if (status != Q_OK || got == 0) break;
    // Checked before Put, which would otherwise read past the end of the buffer.
    if (got > kChunk) {
      status = Q_E_MALFORMED;
      break;
    }
    status = Put(buffer.data(), got);
    size += got;
    m_progress.bytesDone += got;
    if (status == Q_OK && m_progressFn && chunks % kProgressChunks == 0) {
      m_progress.path = &path;
      m_progressFn(m_progress, m_progressContext);
    }
  }
  if (status != Q_OK) {
    // Set for sink and size-limit errors too, so the caller learns which file was being written.
    m_failedPath = path;
    return status;
  }
  placed->size = (uint32_t)size;  // Put kept the whole archive within 32 bits
  ++m_progress.filesDone;
  if (m_progressFn) {
    m_progress.path = &path;
    m_progressFn(m_progress, m_progressContext);
  }
  return Q_OK;
}

// The index of a folder whose entries were placed: records in the reverse of reading order (the
// reader meets the last one stored first), then base and count.
uint32_t CArchiveWriter::EmitIndex(const std::vector<Node>& children, const std::vector<Placed>& placed,
                                   uint32_t base) {
  for (size_t i = children.size(); i-- > 0;) {
    const Node& node = children[i];
    QRETURN_IF(PutU32(placed[i].position - base));
    QRETURN_IF(PutU32(placed[i].size));
    const uint8_t flags = node.folder ? kArchiveFolderFlag : 0;
    QRETURN_IF(Put(&flags, 1));
    QRETURN_IF(Put(node.name.data(), (uint32_t)node.name.size()));
    QRETURN_IF(PutU32((uint32_t)node.name.size()));
  }
  QRETURN_IF(PutU32(base));
  return PutU32((uint32_t)children.size());
}

uint32_t CArchiveWriter::Put(const void* data, uint32_t count) {
  // m_position never exceeds UINT32_MAX, so the subtraction cannot wrap. At position 4294967290 a
  // write of 5 bytes passes and one of 6 is refused.
  if (count > UINT32_MAX - m_position) return Q_E_MALFORMED;  // past 32-bit positions
  if (count == 0) return Q_OK;
  QRETURN_IF(m_sink.Write(data, count));
  // Advances only once the sink has accepted the bytes, as offsets and sizes are computed from it.
  m_position += count;
  return Q_OK;
}

uint32_t CArchiveWriter::PutU32(uint32_t value) {
  // Shifts give little-endian order on any host: 0x01020304 is stored as 04 03 02 01.
  const uint8_t raw[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
  return Put(raw, 4);
}

namespace {

class CStringFileReader : public CArchiveFileReader {
 public:
  // Keeps a reference, not a copy: the string must outlive the reader and stay unchanged while it
  // is read.
  explicit CStringFileReader(const std::string& bytes) : m_bytes(bytes) {}
  uint32_t Read(void* dst, uint32_t capacity, uint32_t* got) override {
    // m_at never passes the string's size, so the difference cannot wrap; at the end it is 0,
    // which signals end of file.
    const size_t n = std::min<size_t>(capacity, m_bytes.size() - m_at);
    if (n) memcpy(dst, m_bytes.data() + m_at, n);
    m_at += n;
    *got = (uint32_t)n;
    return Q_OK;
  }

 private:
  const std::string& m_bytes;
  size_t m_at = 0;
};

// "a\b\c" gives "a\b", and a name without a backslash gives "", the top folder.
std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

void CMemoryArchiveTree::AddFolder(const std::string& path) {
  if (path.empty()) return;
  // Recurses up to the empty path, so every ancestor has a folder node and can be listed.
  AddFolder(ParentOf(path));
  m_nodes[path].folder = true;
}

void CMemoryArchiveTree::AddFile(const std::string& path, const std::string& bytes) {
  AddFolder(ParentOf(path));
  Node& node = m_nodes[path];
  node.folder = false;
  node.bytes = bytes;
}

uint32_t CMemoryArchiveTree::ListFolder(const std::string& path, std::vector<Item>* items) {
  items->clear();
  // The top folder has no node of its own, so listing it succeeds even when the tree is empty.
  if (!path.empty()) {
    const auto it = m_nodes.find(path);
    if (it == m_nodes.end() || !it->second.folder) return Q_E_NOTFOUND;
  }
  for (const auto& [childPath, node] : m_nodes) {
    // Keeps direct children only; deeper descendants have another parent.
    if (childPath.empty() || ParentOf(childPath) != path) continue;
    Item item;
    // Skips the folder's path and one backslash: for "a\b", the child "a\b\c" gives "c".
    item.name = path.empty() ? childPath : childPath.substr(path.size() + 1);
    item.folder = node.folder;
    item.sizeHint = node.bytes.size();
    items->push_back(std::move(item));
  }
  return Q_OK;
}

uint32_t CMemoryArchiveTree::OpenFile(const std::string& path, std::unique_ptr<CArchiveFileReader>* reader) {
  const auto it = m_nodes.find(path);
  if (it == m_nodes.end() || it->second.folder) return Q_E_OPENFILE;
  // The reader borrows the node's bytes, so the tree must outlive it.
  reader->reset(new CStringFileReader(it->second.bytes));
  return Q_OK;
}
