// The package archive's index reader: a nested directory whose index sits at the end of each
// directory's byte range and is read backwards. No Windows API.
//
// Archive A of length L; all integers are unsigned 32-bit little-endian, positions count from 0:
//
//   0                                                                                        L
//   | folder ranges and file bytes ... | root records | base | count | closing text | 21 |
//                                                                    L-25           L-4
//   A directory's range [S, E) ends with its index:
//   | entry bytes ... | record[count-1] ... record[1] | record[0] | base | count |
//                                                                  E-8    E-4
//   Record (in byte order): offset u32 | size u32 | flags u8 | name (n bytes) | n u32
//
// record[0], the one that ends at E-8, is the first entry in reading order, so the list is the
// reverse of the storage order. An entry's bytes are A[offset + base, offset + base + size), base
// being the holding directory's base (an absolute position); a sub-directory's range is that
// interval and its index ends at its end. At the root a record is a directory only when its flags
// are exactly 0x80; below the root any flags with bit 7 set make one. A directory with count 0 (an
// 8-byte index) is an empty folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr char kArchiveClosingText[] = "This is a file list .";
constexpr uint32_t kArchiveClosingLength = 21;
constexpr uint32_t kArchiveMaxName = 259;  // names are shorter than 260 bytes
constexpr uint32_t kArchiveMaxDepth = 64;  // folder nesting the reader accepts (the root's folders are depth 1)
constexpr uint8_t kArchiveFolderFlag = 0x80;
constexpr uint32_t kArchiveRecordFixed = 13;  // offset + size + flags + name length

// Random access to the archive's bytes (memory or a region of a file).
class CArchiveBytes {
 public:
  virtual ~CArchiveBytes() = default;
  virtual uint32_t Length() const = 0;
  // Copies count bytes from position pos; callers keep [pos, pos + count) within Length().
  // 0, or the error of the failing read.
  [[nodiscard]] virtual uint32_t Read(uint32_t pos, void* dst, uint32_t count) = 0;
  // All Length() bytes when they are held in memory, else null.
  virtual const uint8_t* Data() const { return nullptr; }
};

// Bytes held by the caller; not owned.
class CMemoryArchiveBytes : public CArchiveBytes {
 public:
  CMemoryArchiveBytes(const void* data, uint32_t length)
      : m_data(static_cast<const uint8_t*>(data)), m_length(length) {}
  uint32_t Length() const override { return m_length; }
  [[nodiscard]] uint32_t Read(uint32_t pos, void* dst, uint32_t count) override;
  const uint8_t* Data() const override { return m_data; }

 private:
  const uint8_t* m_data;
  uint32_t m_length;
};

// One entry of the flat list: a file, or an empty folder (path ending in "\").
struct ArchiveEntry {
  std::string name;  // 8-bit, as stored
  std::string path;  // relative to the extraction folder: "\PackageFiles\x.dll", or "x.txt" at the root
  uint32_t size = 0;
  uint32_t offset = 0;  // absolute position of the bytes in A
  uint8_t flags = 0;    // as stored
  bool IsFolder() const { return (flags & kArchiveFolderFlag) != 0; }
};

// Builds the flat list: depth first, each folder in reading order. The whole archive is refused
// (Q_E_MALFORMED, empty list) when the closing text or any index field is out of bounds, a name is
// 260 bytes or longer or not a plain name (IsSafeArchiveName), two names of one folder differ only
// in ASCII letter case, an entry's bytes or a sub-directory
// lie outside its directory's range, folders nest deeper than kArchiveMaxDepth, or the walk would
// read more index bytes than the archive holds (index structures that overlap). Also Q_E_NOMEM, or
// the source's read error. The list is cleared first.
[[nodiscard]] uint32_t ReadArchiveIndex(CArchiveBytes& bytes, std::vector<ArchiveEntry>* entries);

// A name that stays inside its folder and that a Windows folder can hold as it is: not empty, not
// "." or "..", without a character below 0x20 or any of \ / : * ? " < > |, not ending in a dot or
// a blank, and not a device name (IsDeviceArchiveName).
bool IsSafeArchiveName(const char* name, size_t length);
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9 and LPT1-LPT9 (also with the superscript digits
// one to three) in any letter case, alone or followed by blanks or by an extension ("nul.txt").
bool IsDeviceArchiveName(const char* name, size_t length);
// Compares two names ignoring the case of ASCII letters (other bytes compare as they are).
int CompareArchiveNamesNoCase(const std::string& a, const std::string& b);
