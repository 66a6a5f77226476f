// Whether an opened file is the entry its path names, and not what a link at that path points to.
// Windows opens a symbolic link itself when asked to (FILE_FLAG_OPEN_REPARSE_POINT); Wine opens
// the target of a unix symbolic link whatever the flag, and lists the link with the target's
// attributes and identifier, so only the opened file's own name tells the two apart. Internal to
// sys/.
#pragma once
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sys/Handles.h"
#include "sys/NtFile.h"

// What an opened file or folder is, read with one request: its attributes, the file system's
// identifier, its number of names and its name on its volume ("\Program Files\Ferrow\a.dll", no
// drive). One object serves a whole walk: its buffer grows to the longest name seen and is kept,
// so a query allocates nothing after the first. The values are those of the last query that
// succeeded; a failed query leaves them empty.
class CEntryIdentity {
 public:
  CEntryIdentity() = default;
  CEntryIdentity(const CEntryIdentity&) = delete;
  CEntryIdentity& operator=(const CEntryIdentity&) = delete;

  // Everything (the handle needs FILE_READ_ATTRIBUTES). 0 or the system's error.
  [[nodiscard]] uint32_t Query(HANDLE handle);
  // Only the name (any access); attributes, identifier and number of names read 0.
  [[nodiscard]] uint32_t QueryName(HANDLE handle);

  uint32_t Attributes() const { return m_attributes; }
  uint64_t Id() const { return m_id; }
  uint32_t Links() const { return m_links; }
  // The name, without a closing "\" (the root of a volume is "\").
  std::wstring Name() const { return std::wstring(m_name, m_nameLength); }
  // Whether the name is that of the entry entry of the folder named folderName (ignoring case): a
  // link opened as itself is; the target a link at that name led to is not.
  bool IsEntryOf(const std::wstring& folderName, const std::wstring& entry) const;

 private:
  uint32_t Read(HANDLE handle, bool all);

  std::vector<LONGLONG> m_buffer;  // LONGLONG: aligned as the records need
  uint32_t m_attributes = 0;
  uint64_t m_id = 0;
  uint32_t m_links = 0;
  const wchar_t* m_name = nullptr;  // inside m_buffer
  size_t m_nameLength = 0;
};

// For a path: 0 when nothing is there, when it is a plain file or folder of that name, or a link
// opened as itself; kErrorStoppedOnLink when opening it leads to another file; the opening's error
// when it cannot be opened at all (a file in use without any sharing among them).
[[nodiscard]] uint32_t CheckNamedEntry(const wchar_t* path, bool* isLink);
