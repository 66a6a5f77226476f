// Writes a program file as a copy of a stub program with a resource section of its own: the
// resource directory and the small resources built in memory, one large resource copied from a
// file in pieces, so that nothing ever holds the whole program in memory.
//
// The resource section is the program's last. Where the stub's resource section is its last
// section, or is followed only by the base relocation section, the new one takes its place (the
// relocations move behind it); otherwise it is added behind the stub's last section and the old
// one is left unused (and renamed ".oldrsrc", so that one section is named ".rsrc"). A symbol
// table behind the stub's sections moves behind the program; other bytes there (a certificate
// table) are not copied: the written file has no security directory entry and a checksum of 0.
//
//   resource section:  | directories | data entries | name texts | small data ... | large data |
//
// Every directory lists its named entries first, in ascending upper-case order of their texts,
// then its numbered ones in ascending order, as the system's loader looks them up.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// A resource type or name: a number or a text.
struct ResourceId {
  WORD number = 0;
  std::wstring text;
  explicit ResourceId(LPCWSTR id);
  LPCWSTR Get() const { return text.empty() ? MAKEINTRESOURCEW(number) : text.c_str(); }
  bool Is(WORD n) const { return text.empty() && number == n; }
};

struct ResourceItem {
  ResourceId type;
  ResourceId name;
  WORD language;
  std::vector<uint8_t> data;
};

// The large resource: size bytes of a file from offset on.
struct StreamedResource {
  ResourceId type;
  ResourceId name;
  WORD language;
  std::wstring file;
  uint64_t offset = 0;
  uint32_t size = 0;
};

// Writes output (replacing it) as the stub with exactly the items and the streamed resource as
// its resources; *streamedAt receives the file position of the streamed resource's bytes. 0;
// Q_E_MALFORMED for a stub that is not a 32-bit PE program or leaves no room for a section;
// ERROR_FILE_TOO_LARGE when the program would not fit 32-bit positions; or the failing read's or
// write's error (output is then incomplete: the caller deletes it).
[[nodiscard]] uint32_t WriteProgramWithResources(const wchar_t* stub, const wchar_t* output,
                                                 const std::vector<ResourceItem>& items,
                                                 const StreamedResource& streamed, uint64_t* streamedAt);

// Computes the PE checksum of a program file (sys/PeChecksum.h), reading it in pieces, and writes
// it into the file's header. 0, Q_E_MALFORMED for a file that is not a PE program, or the error
// of reading or writing.
[[nodiscard]] uint32_t WriteImageChecksum(const wchar_t* program);
