// quillon-portable
// Reads the package archive's index backwards into the flat list of files and empty folders.
#include "engine/ArchiveIndex.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "text/Result.h"

uint32_t CMemoryArchiveBytes::Read(uint32_t pos, void* dst, uint32_t count) {
  if (pos > m_length || count > m_length - pos) return Q_E_MALFORMED;
  if (count) memcpy(dst, m_data + pos, count);
  return Q_OK;
}

namespace {

unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c; }

bool EqualsNoCase(const char* a, size_t length, const char* b) {
  if (strlen(b) != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (FoldAscii((unsigned char)a[i]) != FoldAscii((unsigned char)b[i])) return false;
  return true;
}

// A digit of a numbered device: 1 to 9, or the superscripts one, two and three (0xB9, 0xB2,
// 0xB3 in the Western code page), which the system also takes for device numbers.
bool IsDeviceDigit(unsigned char c) { return (c >= '1' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3; }

}  // namespace

bool IsDeviceArchiveName(const char* name, size_t length) {
  // The system takes the part before the first dot, without trailing blanks, for the device:
  // "nul", "NUL.txt", "Com1 .log" and "aux.tar.gz" all name devices.
  size_t stem = 0;
  while (stem < length && name[stem] != '.') ++stem;
  while (stem > 0 && name[stem - 1] == ' ') --stem;
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (EqualsNoCase(name, stem, device)) return true;
  if (stem == 4 && IsDeviceDigit((unsigned char)name[3]))
    return EqualsNoCase(name, 3, "COM") || EqualsNoCase(name, 3, "LPT");
  return false;
}

bool IsSafeArchiveName(const char* name, size_t length) {
  if (!name || length == 0) return false;
  if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) return false;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || strchr("\\/:*?\"<>|", c) != nullptr) return false;
  }
  // The system drops a trailing dot or blank, so such a name would be another file's.
  if (name[length - 1] == '.' || name[length - 1] == ' ') return false;
  return !IsDeviceArchiveName(name, length);
}

int CompareArchiveNamesNoCase(const std::string& a, const std::string& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = FoldAscii((unsigned char)a[i]);
    const unsigned char y = FoldAscii((unsigned char)b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {

uint32_t LoadU32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

struct Record {
  uint32_t offset = 0;
  uint32_t size = 0;
  uint8_t flags = 0;
  std::string name;
};

// A directory's byte range [start, start + length) while its index is read: remaining counts the
// bytes of the range before the read position, so every take is a subtraction from it.
struct Window {
  uint32_t start;
  uint32_t remaining;
};

class CIndexReader {
 public:
  CIndexReader(CArchiveBytes& bytes, std::vector<ArchiveEntry>& out)
      : m_bytes(bytes), m_out(out), m_budget(bytes.Length()) {}

  uint32_t Run() {
    const uint32_t length = m_bytes.Length();
    Window root{0, length};
    uint32_t textLength = 0;
    QRETURN_IF(TakeU32(root, &textLength));
    if (textLength > kArchiveMaxName || textLength > root.remaining) return Q_E_MALFORMED;
    uint8_t text[kArchiveMaxName];
    QRETURN_IF(Take(root, text, textLength));
    if (textLength != kArchiveClosingLength || memcmp(text, kArchiveClosingText, kArchiveClosingLength) != 0)
      return Q_E_MALFORMED;

    std::vector<Record> records;
    uint32_t base = 0;
    QRETURN_IF(ReadDirectory(root, &records, &base));
    for (const Record& record : records) {
      uint32_t absolute = 0;
      QRETURN_IF(Locate(record, base, 0, length, &absolute));
      if (record.flags == kArchiveFolderFlag) {
        QRETURN_IF(WalkFolder("\\", record, absolute, 1));
      } else {
        Append(record, absolute, record.name);
      }
    }
    return Q_OK;
  }

 private:
  // Takes count bytes from the end of what remains of the window. Every byte the walk reads is
  // also taken from the budget: in a sound archive the index structures are disjoint, so more
  // than L bytes read means that directories share bytes (a loop or an exponential walk).
  uint32_t Take(Window& w, uint8_t* dst, uint32_t count) {
    if (count > w.remaining || count > m_budget) return Q_E_MALFORMED;
    w.remaining -= count;
    m_budget -= count;
    return m_bytes.Read(w.start + w.remaining, dst, count);
  }

  uint32_t TakeU32(Window& w, uint32_t* value) {
    uint8_t raw[4];
    QRETURN_IF(Take(w, raw, 4));
    *value = LoadU32(raw);
    return Q_OK;
  }

  // Reads the index that ends at the window's end: count, base, then count records backwards.
  uint32_t ReadDirectory(Window w, std::vector<Record>* records, uint32_t* base) {
    records->clear();
    if (w.remaining < 8) return Q_E_MALFORMED;
    uint32_t count = 0;
    QRETURN_IF(TakeU32(w, &count));
    QRETURN_IF(TakeU32(w, base));
    if (count > w.remaining / (kArchiveRecordFixed + 1)) return Q_E_MALFORMED;  // names are not empty
    records->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      Record record;
      uint32_t n = 0;
      QRETURN_IF(TakeU32(w, &n));
      if (n > kArchiveMaxName || n > w.remaining) return Q_E_MALFORMED;
      char name[kArchiveMaxName];
      QRETURN_IF(Take(w, reinterpret_cast<uint8_t*>(name), n));
      if (!IsSafeArchiveName(name, n)) return Q_E_MALFORMED;
      if (w.remaining < 9) return Q_E_MALFORMED;
      uint8_t fixed[9];
      QRETURN_IF(Take(w, fixed, 9));
      record.offset = LoadU32(fixed);
      record.size = LoadU32(fixed + 4);
      record.flags = fixed[8];
      record.name.assign(name, n);
      records->push_back(std::move(record));
    }
    return RefuseNamesTwice(*records);
  }

  // Two entries of one folder whose names differ only in letter case would be one file on the
  // system (the second would overwrite the first). Sorted copies keep this n log n.
  static uint32_t RefuseNamesTwice(const std::vector<Record>& records) {
    if (records.size() < 2) return Q_OK;
    std::vector<const std::string*> names;
    names.reserve(records.size());
    for (const Record& record : records) names.push_back(&record.name);
    std::sort(names.begin(), names.end(),
              [](const std::string* a, const std::string* b) { return CompareArchiveNamesNoCase(*a, *b) < 0; });
    for (size_t i = 1; i < names.size(); ++i)
      if (CompareArchiveNamesNoCase(*names[i - 1], *names[i]) == 0) return Q_E_MALFORMED;
    return Q_OK;
  }

  // The entry's absolute position, which with its size must lie inside [start, end).
  static uint32_t Locate(const Record& record, uint32_t base, uint32_t start, uint32_t end, uint32_t* absolute) {
    if (record.offset > UINT32_MAX - base) return Q_E_MALFORMED;
    const uint32_t position = record.offset + base;
    if (position < start || position > end || record.size > end - position) return Q_E_MALFORMED;
    *absolute = position;
    return Q_OK;
  }

  uint32_t WalkFolder(const std::string& parentPrefix, const Record& folder, uint32_t start, uint32_t depth) {
    if (depth > kArchiveMaxDepth) return Q_E_MALFORMED;
    std::string prefix = parentPrefix;
    if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
    prefix += folder.name;

    std::vector<Record> records;
    uint32_t base = 0;
    QRETURN_IF(ReadDirectory(Window{start, folder.size}, &records, &base));
    if (records.empty()) {
      Append(folder, start, prefix + "\\");
      return Q_OK;
    }
    const uint32_t end = start + folder.size;  // Locate kept start + size within the parent
    for (const Record& record : records) {
      uint32_t absolute = 0;
      QRETURN_IF(Locate(record, base, start, end, &absolute));
      if (record.flags & kArchiveFolderFlag) {
        QRETURN_IF(WalkFolder(prefix, record, absolute, depth + 1));
      } else {
        Append(record, absolute, prefix + "\\" + record.name);
      }
    }
    return Q_OK;
  }

  void Append(const Record& record, uint32_t absolute, std::string path) {
    ArchiveEntry entry;
    entry.name = record.name;
    entry.path = std::move(path);
    entry.size = record.size;
    entry.offset = absolute;
    entry.flags = record.flags;
    m_out.push_back(std::move(entry));
  }

  CArchiveBytes& m_bytes;
  std::vector<ArchiveEntry>& m_out;
  uint32_t m_budget;
};

}  // namespace

uint32_t ReadArchiveIndex(CArchiveBytes& bytes, std::vector<ArchiveEntry>* entries) {
  if (!entries) return Q_E_INVALIDARG;
  entries->clear();
  try {
    std::vector<ArchiveEntry> list;
    CIndexReader reader(bytes, list);
    QRETURN_IF(reader.Run());
    entries->swap(list);
    return Q_OK;
  } catch (const std::bad_alloc&) {
    entries->clear();
    return Q_E_NOMEM;
  }
}
