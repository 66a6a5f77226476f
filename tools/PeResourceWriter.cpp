// A program's resource section written by the packer itself, the large resource streamed.
#include "tools/PeResourceWriter.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "sys/Handles.h"
#include "sys/ImageDigest.h"
#include "sys/PeChecksum.h"
#include "text/Result.h"

ResourceId::ResourceId(LPCWSTR id) {
  if (IS_INTRESOURCE(id)) {
    number = (WORD)(ULONG_PTR)id;
  } else {
    text = id;
  }
}

namespace {

constexpr DWORD kPiece = 1024 * 1024;  // the bytes copied at a time
constexpr uint32_t kDataAlignment = 8;

uint32_t AlignUp(uint64_t value, uint32_t alignment, uint32_t* aligned) {
  const uint64_t up = (value + alignment - 1) / alignment * alignment;
  if (up > 0xFFFFFFFFull) return ERROR_FILE_TOO_LARGE;
  *aligned = (uint32_t)up;
  return Q_OK;
}

// Named ids before numbered ones; texts in upper-case order, numbers ascending.
bool IdLess(const ResourceId& a, const ResourceId& b) {
  if (a.text.empty() != b.text.empty()) return !a.text.empty();
  if (a.text.empty()) return a.number < b.number;
  const size_t n = std::min(a.text.size(), b.text.size());
  for (size_t i = 0; i < n; ++i) {
    const wchar_t x = (wchar_t)towupper(a.text[i]), y = (wchar_t)towupper(b.text[i]);
    if (x != y) return x < y;
  }
  return a.text.size() < b.text.size();
}

struct IdOrder {
  bool operator()(const ResourceId& a, const ResourceId& b) const { return IdLess(a, b); }
};

// One resource of the section: its bytes in memory, or (data null) the streamed one.
struct Leaf {
  const std::vector<uint8_t>* data = nullptr;
  uint32_t size = 0;
  uint32_t at = 0;  // position in the section
};
using LanguageMap = std::map<WORD, Leaf>;
using NameMap = std::map<ResourceId, LanguageMap, IdOrder>;
using TypeMap = std::map<ResourceId, NameMap, IdOrder>;

void Put16(std::vector<uint8_t>* out, size_t at, uint16_t v) {
  (*out)[at] = (uint8_t)v;
  (*out)[at + 1] = (uint8_t)(v >> 8);
}
void Put32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  Put16(out, at, (uint16_t)v);
  Put16(out, at + 2, (uint16_t)(v >> 16));
}

// The section's head: every directory, data entry and name text, and the places of the data
// behind it. rva: the section's address.
class CResourceSection {
 public:
  explicit CResourceSection(TypeMap& types) : m_types(types) {}

  uint32_t Build(uint32_t rva) {
    // Sizes first: directories, then data entries, then texts.
    size_t directories = 16 + 8 * m_types.size(), entries = 0, texts = 0;
    for (auto& type : m_types) {
      directories += 16 + 8 * type.second.size();
      if (!type.first.text.empty()) texts += 2 + 2 * type.first.text.size();
      for (auto& name : type.second) {
        directories += 16 + 8 * name.second.size();
        entries += 16 * name.second.size();
        if (!name.first.text.empty()) texts += 2 + 2 * name.first.text.size();
      }
    }
    m_entriesAt = directories;
    m_textsAt = directories + entries;
    const uint64_t headSize = (m_textsAt + texts + kDataAlignment - 1) / kDataAlignment * kDataAlignment;
    m_head.assign((size_t)headSize, 0);
    uint64_t at = headSize;
    Leaf* streamed = nullptr;
    for (auto& type : m_types)
      for (auto& name : type.second)
        for (auto& language : name.second) {
          Leaf& leaf = language.second;
          if (!leaf.data) {
            streamed = &leaf;
            continue;
          }
          leaf.at = (uint32_t)at;
          at = (at + leaf.size + kDataAlignment - 1) / kDataAlignment * kDataAlignment;
          if (at > 0xFFFFFFFFull) return ERROR_FILE_TOO_LARGE;
        }
    m_smallEnd = at;
    if (streamed) {
      streamed->at = (uint32_t)at;
      at += streamed->size;
    }
    if (at > 0xFFFFFFFFull - rva) return ERROR_FILE_TOO_LARGE;
    m_size = (uint32_t)at;

    m_nextDirectory = 0;
    m_nextEntry = m_entriesAt;
    m_nextText = m_textsAt;
    WriteDirectory(rva);
    return Q_OK;
  }

  const std::vector<uint8_t>& Head() const { return m_head; }
  uint64_t SmallEnd() const { return m_smallEnd; }
  uint32_t Size() const { return m_size; }

 private:
  // A directory table with count entries (named ones first); returns its position.
  size_t Table(size_t named, size_t numbered) {
    const size_t at = m_nextDirectory;
    m_nextDirectory += 16 + 8 * (named + numbered);
    Put16(&m_head, at + 12, (uint16_t)named);
    Put16(&m_head, at + 14, (uint16_t)numbered);
    return at;
  }
  uint32_t IdField(const ResourceId& id) {
    if (id.text.empty()) return id.number;
    const size_t at = m_nextText;
    Put16(&m_head, at, (uint16_t)id.text.size());
    for (size_t i = 0; i < id.text.size(); ++i) Put16(&m_head, at + 2 + 2 * i, (uint16_t)id.text[i]);
    m_nextText += 2 + 2 * id.text.size();
    return 0x80000000u | (uint32_t)at;
  }
  template <typename M>
  static size_t Named(const M& map) {
    size_t n = 0;
    for (const auto& e : map) n += e.first.text.empty() ? 0 : 1;
    return n;
  }

  // The tables are laid out breadth first: the root, every type's table, every name's table.
  void WriteDirectory(uint32_t rva) {
    const size_t root = Table(Named(m_types), m_types.size() - Named(m_types));
    std::vector<size_t> typeTables;
    size_t slot = root + 16;
    for (auto& type : m_types) {
      const size_t table = Table(Named(type.second), type.second.size() - Named(type.second));
      typeTables.push_back(table);
      Put32(&m_head, slot, IdField(type.first));
      Put32(&m_head, slot + 4, 0x80000000u | (uint32_t)table);
      slot += 8;
    }
    size_t t = 0;
    for (auto& type : m_types) {
      size_t nameSlot = typeTables[t++] + 16;
      for (auto& name : type.second) {
        const size_t table = Table(0, name.second.size());
        Put32(&m_head, nameSlot, IdField(name.first));
        Put32(&m_head, nameSlot + 4, 0x80000000u | (uint32_t)table);
        nameSlot += 8;
        size_t languageSlot = table + 16;
        for (auto& language : name.second) {
          const size_t entry = m_nextEntry;
          m_nextEntry += 16;
          Put32(&m_head, languageSlot, language.first);
          Put32(&m_head, languageSlot + 4, (uint32_t)entry);
          languageSlot += 8;
          Put32(&m_head, entry, rva + language.second.at);  // IMAGE_RESOURCE_DATA_ENTRY
          Put32(&m_head, entry + 4, language.second.size);
        }
      }
    }
  }

  TypeMap& m_types;
  std::vector<uint8_t> m_head;
  size_t m_entriesAt = 0, m_textsAt = 0;
  size_t m_nextDirectory = 0, m_nextEntry = 0, m_nextText = 0;
  uint64_t m_smallEnd = 0;
  uint32_t m_size = 0;
};

// The stub's headers and where its sections lie.
struct StubLayout {
  std::vector<uint8_t> headers;  // SizeOfHeaders bytes
  IMAGE_NT_HEADERS32* nt = nullptr;
  IMAGE_SECTION_HEADER* sections = nullptr;
  WORD count = 0;
  uint32_t Read(HANDLE file, uint64_t fileSize) {
    std::vector<uint8_t> first(4096);
    DWORD got = 0;
    if (!ReadFile(file, first.data(), (DWORD)first.size(), &got, nullptr)) return LastErrorOr(ERROR_READ_FAULT);
    first.resize(got);
    if (got < sizeof(IMAGE_DOS_HEADER)) return Q_E_MALFORMED;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(first.data());
    const uint32_t pe = (uint32_t)dos->e_lfanew;
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || pe > got || got - pe < sizeof(IMAGE_NT_HEADERS32)) return Q_E_MALFORMED;
    const auto* probe = reinterpret_cast<const IMAGE_NT_HEADERS32*>(first.data() + pe);
    if (probe->Signature != IMAGE_NT_SIGNATURE || probe->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC ||
        probe->FileHeader.SizeOfOptionalHeader <
            offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) +
                (IMAGE_DIRECTORY_ENTRY_BASERELOC + 1) * sizeof(IMAGE_DATA_DIRECTORY) ||
        probe->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_BASERELOC)
      return Q_E_MALFORMED;
    const uint32_t headerSize = probe->OptionalHeader.SizeOfHeaders;
    if (headerSize < pe + sizeof(IMAGE_NT_HEADERS32) || headerSize > 64 * 1024 || headerSize > fileSize)
      return Q_E_MALFORMED;
    if (headerSize < first.size()) first.resize(headerSize);
    headers.assign(headerSize, 0);
    memcpy(headers.data(), first.data(), std::min<size_t>(first.size(), headerSize));
    if (headerSize > first.size()) {
      OVERLAPPED at = {};
      at.Offset = (DWORD)first.size();
      if (!ReadFile(file, headers.data() + first.size(), headerSize - (DWORD)first.size(), &got, &at) ||
          got != headerSize - first.size())
        return LastErrorOr(ERROR_READ_FAULT);
    }
    nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(headers.data() + pe);
    count = nt->FileHeader.NumberOfSections;
    const size_t table = pe + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader;
    if (table > headerSize || (headerSize - table) / sizeof(IMAGE_SECTION_HEADER) < count) return Q_E_MALFORMED;
    sections = reinterpret_cast<IMAGE_SECTION_HEADER*>(headers.data() + table);
    for (WORD i = 0; i < count; ++i) {
      const IMAGE_SECTION_HEADER& s = sections[i];
      if (s.SizeOfRawData && (s.PointerToRawData < headerSize || s.PointerToRawData > fileSize ||
                              s.SizeOfRawData > fileSize - s.PointerToRawData))
        return Q_E_MALFORMED;
      if (i > 0 && s.VirtualAddress < sections[i - 1].VirtualAddress) return Q_E_MALFORMED;
    }
    return Q_OK;
  }
  IMAGE_DATA_DIRECTORY& Directory(int index) { return nt->OptionalHeader.DataDirectory[index]; }
  // The section holding the start of the directory, or -1.
  int SectionOf(int index) {
    const DWORD rva = Directory(index).VirtualAddress;
    if (rva == 0) return -1;
    for (WORD i = 0; i < count; ++i) {
      const DWORD extent = std::max(sections[i].Misc.VirtualSize, sections[i].SizeOfRawData);
      if (rva >= sections[i].VirtualAddress && rva - sections[i].VirtualAddress < extent) return i;
    }
    return -1;
  }
};

uint32_t WriteAll(HANDLE file, const void* data, DWORD count) {
  DWORD put = 0;
  if (!WriteFile(file, data, count, &put, nullptr)) return LastErrorOr(ERROR_WRITE_FAULT);
  return put == count ? Q_OK : (uint32_t)ERROR_WRITE_FAULT;
}

uint32_t WriteZeros(HANDLE file, uint64_t count) {
  static const uint8_t zeros[4096] = {};
  while (count > 0) {
    const DWORD n = count < sizeof zeros ? (DWORD)count : (DWORD)sizeof zeros;
    QRETURN_IF(WriteAll(file, zeros, n));
    count -= n;
  }
  return Q_OK;
}

// Copies count bytes of source from position on to the end of target.
uint32_t CopyBytes(HANDLE source, uint64_t position, uint64_t count, HANDLE target, std::vector<uint8_t>* buffer) {
  while (count > 0) {
    const DWORD n = count < buffer->size() ? (DWORD)count : (DWORD)buffer->size();
    OVERLAPPED at = {};
    at.Offset = (DWORD)position;
    at.OffsetHigh = (DWORD)(position >> 32);
    DWORD got = 0;
    if (!ReadFile(source, buffer->data(), n, &got, &at)) return LastErrorOr(ERROR_READ_FAULT);
    if (got != n) return ERROR_HANDLE_EOF;
    QRETURN_IF(WriteAll(target, buffer->data(), n));
    position += n;
    count -= n;
  }
  return Q_OK;
}

uint32_t FileSize(HANDLE file, uint64_t* size) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(file, &length)) return LastErrorOr(ERROR_READ_FAULT);
  *size = (uint64_t)length.QuadPart;
  return Q_OK;
}

uint32_t WriteProgram(const wchar_t* stubPath, const wchar_t* output, const std::vector<ResourceItem>& items,
                      const StreamedResource& streamed, uint64_t* streamedAt) {
  CFileHandle stub(
      CreateFileW(stubPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!stub) return LastErrorOr(Q_E_OPENFILE);
  uint64_t stubSize = 0;
  QRETURN_IF(FileSize(stub.Get(), &stubSize));
  StubLayout layout;
  QRETURN_IF(layout.Read(stub.Get(), stubSize));
  CFileHandle source(CreateFileW(streamed.file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!source) return LastErrorOr(Q_E_OPENFILE);
  uint64_t sourceSize = 0;
  QRETURN_IF(FileSize(source.Get(), &sourceSize));
  if (streamed.offset > sourceSize || streamed.size > sourceSize - streamed.offset) return Q_E_MALFORMED;

  IMAGE_OPTIONAL_HEADER32& optional = layout.nt->OptionalHeader;
  const uint32_t sectionAlignment = optional.SectionAlignment, fileAlignment = optional.FileAlignment;
  if (sectionAlignment == 0 || fileAlignment == 0) return Q_E_MALFORMED;

  // Where the new section goes: in the old one's place when nothing but the relocations follow
  // it (they move behind it), else behind the last section.
  const int resources = layout.SectionOf(IMAGE_DIRECTORY_ENTRY_RESOURCE);
  const int relocations = layout.SectionOf(IMAGE_DIRECTORY_ENTRY_BASERELOC);
  int slot = layout.count;  // the new section's header
  int moved = -1;           // the relocation section moved behind it
  if (resources >= 0 && resources == layout.count - 1) {
    slot = resources;
  } else if (resources >= 0 && resources == layout.count - 2 && relocations == layout.count - 1) {
    slot = resources;
    moved = relocations;
  }
  uint64_t keptEnd = layout.headers.size();  // the stub's bytes copied as they are
  uint64_t nextVirtual = optional.SizeOfHeaders;
  for (int i = 0; i < slot; ++i) {
    const IMAGE_SECTION_HEADER& s = layout.sections[i];
    if (s.SizeOfRawData) keptEnd = std::max<uint64_t>(keptEnd, (uint64_t)s.PointerToRawData + s.SizeOfRawData);
    nextVirtual =
        std::max<uint64_t>(nextVirtual, (uint64_t)s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData));
  }
  if (slot == layout.count) {
    const size_t tableEnd = (size_t)((const uint8_t*)(layout.sections + layout.count + 1) - layout.headers.data());
    for (int i = 0; i < layout.count; ++i)
      if (layout.sections[i].SizeOfRawData && layout.sections[i].PointerToRawData < tableEnd) return Q_E_MALFORMED;
    if (tableEnd > layout.headers.size() || layout.count == 0xFFFF) return Q_E_MALFORMED;
  }
  uint32_t sectionRva = 0, sectionRaw = 0;
  QRETURN_IF(AlignUp(nextVirtual, sectionAlignment, &sectionRva));
  QRETURN_IF(AlignUp(keptEnd, fileAlignment, &sectionRaw));

  TypeMap types;
  for (const ResourceItem& item : items) {
    Leaf& leaf = types[item.type][item.name][item.language];
    leaf.data = &item.data;
    leaf.size = (uint32_t)item.data.size();
  }
  Leaf& big = types[streamed.type][streamed.name][streamed.language];
  if (big.data) return Q_E_INVALIDARG;
  big.size = streamed.size;
  CResourceSection section(types);
  QRETURN_IF(section.Build(sectionRva));
  uint32_t sectionRawSize = 0, sectionVirtualEnd = 0;
  QRETURN_IF(AlignUp(section.Size(), fileAlignment, &sectionRawSize));
  QRETURN_IF(AlignUp((uint64_t)sectionRva + section.Size(), sectionAlignment, &sectionVirtualEnd));
  if ((uint64_t)sectionRaw + sectionRawSize > 0xFFFFFFFFull) return ERROR_FILE_TOO_LARGE;

  // The headers of the written program.
  IMAGE_SECTION_HEADER relocationHeader = {};
  if (moved >= 0) relocationHeader = layout.sections[moved];
  IMAGE_SECTION_HEADER& header = layout.sections[slot];
  memset(&header, 0, sizeof header);
  memcpy(header.Name, ".rsrc", 5);
  header.Misc.VirtualSize = section.Size();
  header.VirtualAddress = sectionRva;
  header.SizeOfRawData = sectionRawSize;
  header.PointerToRawData = sectionRaw;
  header.Characteristics = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ;
  uint32_t imageEnd = sectionVirtualEnd;
  uint32_t relocationRaw = sectionRaw + sectionRawSize;
  if (moved >= 0) {
    IMAGE_SECTION_HEADER& r = layout.sections[slot + 1];
    r = relocationHeader;
    const uint32_t oldRva = relocationHeader.VirtualAddress;
    r.VirtualAddress = sectionVirtualEnd;
    r.PointerToRawData = relocationRaw;
    layout.Directory(IMAGE_DIRECTORY_ENTRY_BASERELOC).VirtualAddress += r.VirtualAddress - oldRva;
    uint32_t rawSize = 0;
    QRETURN_IF(AlignUp(r.SizeOfRawData, fileAlignment, &rawSize));
    r.SizeOfRawData = rawSize;
    if ((uint64_t)relocationRaw + rawSize > 0xFFFFFFFFull) return ERROR_FILE_TOO_LARGE;
    QRETURN_IF(AlignUp((uint64_t)r.VirtualAddress + std::max(r.Misc.VirtualSize, r.SizeOfRawData), sectionAlignment,
                       &imageEnd));
  }
  const WORD sections = (WORD)(slot + 1 + (moved >= 0 ? 1 : 0));
  layout.nt->FileHeader.NumberOfSections = sections;
  // A stub's symbol table (with the string table that names its debug sections) moves behind the
  // program when it lay behind the stub's sections.
  uint64_t symbolsAt = 0, symbolsSize = 0;
  const uint32_t programEnd =
      (moved >= 0 ? relocationRaw + layout.sections[slot + 1].SizeOfRawData : sectionRaw + sectionRawSize);
  IMAGE_FILE_HEADER& file = layout.nt->FileHeader;
  if (file.PointerToSymbolTable >= keptEnd) {
    const uint64_t table = (uint64_t)file.PointerToSymbolTable + (uint64_t)file.NumberOfSymbols * IMAGE_SIZEOF_SYMBOL;
    uint8_t stringsSize[4] = {};
    DWORD got = 0;
    OVERLAPPED at = {};
    at.Offset = (DWORD)table;
    if (file.PointerToSymbolTable != 0 && table + 4 <= stubSize && ReadFile(stub.Get(), stringsSize, 4, &got, &at) &&
        got == 4) {
      const uint32_t strings = (uint32_t)stringsSize[0] | ((uint32_t)stringsSize[1] << 8) |
                               ((uint32_t)stringsSize[2] << 16) | ((uint32_t)stringsSize[3] << 24);
      if (strings >= 4 && strings <= stubSize - table) {
        symbolsAt = file.PointerToSymbolTable;
        symbolsSize = table + strings - symbolsAt;
      }
    }
    file.PointerToSymbolTable = symbolsSize ? programEnd : 0;
    if (!symbolsSize) file.NumberOfSymbols = 0;
  }
  // A resource section left in the middle keeps its bytes but loses its name: there is one
  // ".rsrc", the one the directory names (tools that update resources look for it by name).
  if (slot == layout.count && resources >= 0) memcpy(layout.sections[resources].Name, ".oldrsrc", 8);
  optional.SizeOfImage = imageEnd;
  optional.CheckSum = 0;
  uint32_t initialized = 0;
  for (WORD i = 0; i < sections; ++i)
    if (layout.sections[i].Characteristics & IMAGE_SCN_CNT_INITIALIZED_DATA)
      initialized += layout.sections[i].SizeOfRawData;
  optional.SizeOfInitializedData = initialized;
  layout.Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE).VirtualAddress = sectionRva;
  layout.Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE).Size = section.Size();
  if (optional.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_SECURITY) {
    layout.Directory(IMAGE_DIRECTORY_ENTRY_SECURITY).VirtualAddress = 0;
    layout.Directory(IMAGE_DIRECTORY_ENTRY_SECURITY).Size = 0;
  }
  // The unused table slots after the last section header are zero.
  for (int i = sections; i < layout.count; ++i) memset(&layout.sections[i], 0, sizeof(IMAGE_SECTION_HEADER));

  CFileHandle out(CreateFileW(output, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return LastErrorOr(Q_E_OPENFILE);
  std::vector<uint8_t> buffer(kPiece);
  QRETURN_IF(WriteAll(out.Get(), layout.headers.data(), (DWORD)layout.headers.size()));
  QRETURN_IF(CopyBytes(stub.Get(), layout.headers.size(), keptEnd - layout.headers.size(), out.Get(), &buffer));
  QRETURN_IF(WriteZeros(out.Get(), sectionRaw - keptEnd));
  // The section: its head, the small resources each at its place, the streamed one last.
  QRETURN_IF(WriteAll(out.Get(), section.Head().data(), (DWORD)section.Head().size()));
  uint64_t written = section.Head().size();
  for (const auto& type : types)
    for (const auto& name : type.second)
      for (const auto& language : name.second) {
        const Leaf& leaf = language.second;
        if (!leaf.data) continue;
        QRETURN_IF(WriteZeros(out.Get(), leaf.at - written));
        if (leaf.size) QRETURN_IF(WriteAll(out.Get(), leaf.data->data(), leaf.size));
        written = (uint64_t)leaf.at + leaf.size;
      }
  QRETURN_IF(WriteZeros(out.Get(), section.SmallEnd() - written));
  QRETURN_IF(CopyBytes(source.Get(), streamed.offset, streamed.size, out.Get(), &buffer));
  QRETURN_IF(WriteZeros(out.Get(), (uint64_t)sectionRawSize - section.Size()));
  if (moved >= 0) {
    QRETURN_IF(
        CopyBytes(stub.Get(), relocationHeader.PointerToRawData, relocationHeader.SizeOfRawData, out.Get(), &buffer));
    QRETURN_IF(
        WriteZeros(out.Get(), (uint64_t)layout.sections[slot + 1].SizeOfRawData - relocationHeader.SizeOfRawData));
  }
  if (symbolsSize) QRETURN_IF(CopyBytes(stub.Get(), symbolsAt, symbolsSize, out.Get(), &buffer));
  if (!FlushFileBuffers(out.Get())) return LastErrorOr(ERROR_WRITE_FAULT);
  *streamedAt = (uint64_t)sectionRaw + section.SmallEnd();
  return Q_OK;
}

}  // namespace

uint32_t WriteProgramWithResources(const wchar_t* stub, const wchar_t* output, const std::vector<ResourceItem>& items,
                                   const StreamedResource& streamed, uint64_t* streamedAt) {
  if (!stub || !output || !streamedAt) return Q_E_INVALIDARG;
  *streamedAt = 0;
  try {
    return WriteProgram(stub, output, items, streamed, streamedAt);
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

uint32_t WriteImageChecksum(const wchar_t* program) {
  if (!program || !program[0]) return Q_E_INVALIDARG;
  CFileHandle file(
      CreateFileW(program, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastErrorOr(Q_E_OPENFILE);
  uint64_t length = 0;
  QRETURN_IF(FileSize(file.Get(), &length));
  if (length > 0xFFFFFFFFull) return Q_E_MALFORMED;
  std::vector<uint8_t> buffer(kPiece);
  DWORD got = 0;
  if (!ReadFile(file.Get(), buffer.data(), 4096, &got, nullptr)) return LastErrorOr(ERROR_READ_FAULT);
  ImageSignatureFields fields;
  QRETURN_IF(ReadImageSignatureFields(buffer.data(), got, &fields));
  CPeChecksum checksum(fields.checksumAt);
  for (uint64_t position = 0; position < length;) {
    const DWORD n = length - position < buffer.size() ? (DWORD)(length - position) : (DWORD)buffer.size();
    OVERLAPPED at = {};
    at.Offset = (DWORD)position;
    if (!ReadFile(file.Get(), buffer.data(), n, &got, &at)) return LastErrorOr(ERROR_READ_FAULT);
    if (got != n) return ERROR_HANDLE_EOF;
    checksum.Update(buffer.data(), n);
    position += n;
  }
  const uint32_t sum = checksum.Finish();
  uint8_t field[4] = {(uint8_t)sum, (uint8_t)(sum >> 8), (uint8_t)(sum >> 16), (uint8_t)(sum >> 24)};
  OVERLAPPED at = {};
  at.Offset = fields.checksumAt;
  DWORD put = 0;
  if (!WriteFile(file.Get(), field, sizeof field, &put, &at)) return LastErrorOr(ERROR_WRITE_FAULT);
  if (put != sizeof field) return ERROR_WRITE_FAULT;
  if (!FlushFileBuffers(file.Get())) return LastErrorOr(ERROR_WRITE_FAULT);
  return Q_OK;
}
