// A real folder walked with FindFirstFileW, files read with ReadFile, the archive written with
// WriteFile through a buffer.
#include "tools/FolderTree.h"

#include <algorithm>
#include <cstring>

#include "text/Result.h"

namespace {

// Lists folders and opens files of a directory tree on disk, and writes an archive file through a
// fixed buffer of this size. Tree names are printable ASCII and are widened again when a system
// path is composed from the root. The sink expects Create, then any number of Write calls, then
// Close. Destroying it without a successful Close removes the unfinished file.
constexpr size_t kSinkBuffer = 1024 * 1024;

class CHandleFileReader : public CArchiveFileReader {
 public:
  explicit CHandleFileReader(HANDLE file) : m_file(file) {}
  // At the end of the file ReadFile succeeds with a count of 0, so the caller sees Q_OK and *got
  // of 0. On failure *got is not written.
  uint32_t Read(void* dst, uint32_t capacity, uint32_t* got) override {
    DWORD n = 0;
    if (!ReadFile(m_file.Get(), dst, capacity, &n, nullptr)) return LastErrorOr(ERROR_READ_FAULT);
    *got = n;
    return Q_OK;
  }

 private:
  CFileHandle m_file;
};

}  // namespace

// The limit to 0x20..0x7E makes the cast to char lossless and lets WideFromTreeName reverse it
// character by character. On failure out holds the characters before the rejected one.
bool TreeNameFromWide(const wchar_t* name, std::string* out) {
  out->clear();
  for (const wchar_t* p = name; *p; ++p) {
    if (*p < 0x20 || *p > 0x7E) return false;
    out->push_back((char)*p);
  }
  return true;
}

std::wstring WideFromTreeName(const std::string& name) { return std::wstring(name.begin(), name.end()); }

std::wstring CFolderTree::FullPath(const std::string& path) const {
  return path.empty() ? m_root : m_root + L"\\" + WideFromTreeName(path);
}

uint32_t CFolderTree::ListFolder(const std::string& path, std::vector<Item>* items) {
  items->clear();
  // With a top name set, the root appears to contain that one folder, whatever else lies beside
  // it.
  if (path.empty() && !m_topName.empty()) {
    const DWORD attributes = GetFileAttributesW(FullPath(m_topName).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrorOr(ERROR_PATH_NOT_FOUND);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
    // Links and other reparse points are refused instead of followed, and m_linkedItem records
    // which path stopped the listing.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      m_linkedItem = FullPath(m_topName);
      return ERROR_NOT_SUPPORTED;
    }
    Item top;
    top.name = m_topName;
    top.folder = true;
    items->push_back(top);
    return Q_OK;
  }
  WIN32_FIND_DATAW found;
  CFindHandle find(FindFirstFileW((FullPath(path) + L"\\*").c_str(), &found));
  if (!find) return LastErrorOr(ERROR_PATH_NOT_FOUND);
  do {
    // In this do-while loop, continue still evaluates FindNextFileW, so skipping an entry moves on
    // to the next.
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
    Item item;
    // One name outside the accepted range fails the whole listing; items may already hold earlier
    // entries.
    if (!TreeNameFromWide(found.cFileName, &item.name)) return Q_E_MALFORMED;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      m_linkedItem = FullPath(path) + L"\\" + found.cFileName;
      return ERROR_NOT_SUPPORTED;
    }
    item.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The size arrives in two halves: high 1 and low 0 mean 4294967296 bytes.
    item.sizeHint = ((uint64_t)found.nFileSizeHigh << 32) | found.nFileSizeLow;
    items->push_back(std::move(item));
  } while (FindNextFileW(find.Get(), &found));
  // The loop also ends when FindNextFileW fails, so only ERROR_NO_MORE_FILES counts as a complete
  // listing.
  const DWORD error = GetLastError();
  return error == ERROR_NO_MORE_FILES ? Q_OK : LastErrorOr(ERROR_READ_FAULT);
}

uint32_t CFolderTree::OpenFile(const std::string& path, std::unique_ptr<CArchiveFileReader>* reader) {
  // Others may read the file while it is open here, but not open it for writing.
  HANDLE file = CreateFileW(FullPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastErrorOr(Q_E_OPENFILE);
  reader->reset(new CHandleFileReader(file));
  return Q_OK;
}

CFileArchiveSink::~CFileArchiveSink() {
  if (m_file && !m_closed) {
    // The file was opened without sharing, so the handle has to be released before the delete can
    // succeed.
    m_file.Reset();
    DeleteFileW(m_path.c_str());
  }
}

uint32_t CFileArchiveSink::Create(const wchar_t* path) {
  m_file.Reset(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!m_file) return LastErrorOr(Q_E_OPENFILE);
  m_path = path;
  m_buffer.resize(kSinkBuffer);
  m_used = 0;
  m_closed = false;
  return Q_OK;
}

// WriteFile may accept fewer bytes than asked, so the loop continues with the rest. A write of 0
// bytes is an error, since the loop would otherwise never end.
uint32_t CFileArchiveSink::Flush() {
  const uint8_t* p = m_buffer.data();
  while (m_used > 0) {
    DWORD written = 0;
    if (!WriteFile(m_file.Get(), p, (DWORD)m_used, &written, nullptr)) return LastErrorOr(ERROR_WRITE_FAULT);
    if (written == 0) return ERROR_WRITE_FAULT;
    p += written;
    m_used -= written;
  }
  return Q_OK;
}

uint32_t CFileArchiveSink::Write(const void* data, uint32_t count) {
  if (!m_file || m_closed) return Q_E_INVALIDARG;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (count > 0) {
    // With 1048570 bytes buffered, a write of 10 copies 6, flushes the full buffer and then stores
    // the other 4. Flushing as soon as the buffer fills guarantees room on the next pass.
    const size_t n = std::min<size_t>(count, m_buffer.size() - m_used);
    memcpy(m_buffer.data() + m_used, p, n);
    m_used += n;
    p += n;
    count -= (uint32_t)n;
    if (m_used == m_buffer.size()) QRETURN_IF(Flush());
  }
  return Q_OK;
}

uint32_t CFileArchiveSink::Close() {
  if (!m_file || m_closed) return Q_E_INVALIDARG;
  // A failed flush returns before m_closed is set, so the destructor still deletes the incomplete
  // file.
  QRETURN_IF(Flush());
  m_file.Reset();
  m_closed = true;
  return Q_OK;
}
