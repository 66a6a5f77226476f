// Paths opened component by component from the volume, relative to held folders, links refused.
#include "sys/HeldPath.h"

#include <winternl.h>

#include <cwchar>
#include <cwctype>
#include <new>

#include "sys/FileOps.h"
#include "sys/SystemDll.h"
#include "text/Result.h"

namespace {

constexpr NTSTATUS kNameCollision = (NTSTATUS)0xC0000035L;  // STATUS_OBJECT_NAME_COLLISION
constexpr NTSTATUS kNameNotFound = (NTSTATUS)0xC0000034L;   // STATUS_OBJECT_NAME_NOT_FOUND
constexpr ULONG kFileInternalInformation = 6;
constexpr ULONG kFileStandardInformation = 5;
constexpr ULONG kFileBasicInformation = 4;
// The folder rights a held folder of the way needs: list it, go through it, read its descriptor.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;

struct NtApi {
  decltype(&::NtCreateFile) create;
  decltype(&::NtQueryInformationFile) query;
  decltype(&::RtlNtStatusToDosError) toError;
};

const NtApi* Nt() {
  static const NtApi api = {SystemProc<decltype(&::NtCreateFile)>(L"ntdll.dll", "NtCreateFile"),
                            SystemProc<decltype(&::NtQueryInformationFile)>(L"ntdll.dll", "NtQueryInformationFile"),
                            SystemProc<decltype(&::RtlNtStatusToDosError)>(L"ntdll.dll", "RtlNtStatusToDosError")};
  return api.create && api.query && api.toError ? &api : nullptr;
}

uint32_t ErrorOf(NTSTATUS status) {
  const ULONG error = Nt()->toError(status);
  return error ? error : Q_E_GENERAL;
}

uint32_t LastError() {
  const DWORD error = GetLastError();
  return error ? error : Q_E_GENERAL;
}

// Opens or creates name relative to the held folder parent, as itself (FILE_OPEN_REPARSE_POINT).
// *status is the system's status (for telling a missing name or a collision apart).
uint32_t OpenRelative(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                      ULONG options, CHandle* out, NTSTATUS* status) {
  out->Reset();
  *status = 0;
  const NtApi* nt = Nt();
  if (!nt) return Q_E_GENERAL;
  if (name.empty() || name.size() * sizeof(wchar_t) > 0xFFFE) return ERROR_FILENAME_EXCED_RANGE;
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = text.MaximumLength = (USHORT)(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io = {};
  HANDLE handle = nullptr;
  *status = nt->create(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                       disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (*status < 0) return ErrorOf(*status);
  out->Reset(handle);
  return Q_OK;
}

// A second handle of the held folder, for one listing: a handle lists its folder as it was at its
// first listing (so under Wine), and each look-up must see the folder as it is now.
uint32_t ReopenForListing(HANDLE folder, CHandle* out) {
  out->Reset();
  const NtApi* nt = Nt();
  if (!nt) return Q_E_GENERAL;
  UNICODE_STRING text = {0, 0, const_cast<wchar_t*>(L"")};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, 0, folder, nullptr);
  IO_STATUS_BLOCK io = {};
  HANDLE handle = nullptr;
  const NTSTATUS status = nt->create(&handle, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                     FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT,
                                     nullptr, 0);
  if (status < 0) return ErrorOf(status);
  out->Reset(handle);
  return Q_OK;
}

// Calls visit(info) for each entry of the held folder's listing (without "." and ".."), read
// through a handle of its own, until visit returns true.
template <class Visit>
uint32_t ForEachListed(HANDLE held, Visit visit) {
  CHandle listing;
  QRETURN_IF(ReopenForListing(held, &listing));
  std::vector<LONGLONG> buffer(8 * 1024);  // 64 KB, aligned as the records need
  const DWORD bytes = (DWORD)(buffer.size() * sizeof(LONGLONG));
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(listing.Get(), kind, buffer.data(), bytes)) {
      const DWORD error = GetLastError();
      return error == ERROR_NO_MORE_FILES ? Q_OK : (error ? error : Q_E_GENERAL);
    }
    kind = FileIdBothDirectoryInfo;
    const BYTE* record = reinterpret_cast<const BYTE*>(buffer.data());
    const BYTE* const end = record + bytes;
    for (;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(record);
      const size_t nameOffset = offsetof(FILE_ID_BOTH_DIR_INFO, FileName);
      if (record + nameOffset + info->FileNameLength > end) return Q_E_MALFORMED;
      const size_t length = info->FileNameLength / sizeof(wchar_t);
      const bool dots = (length == 1 && info->FileName[0] == L'.') ||
                        (length == 2 && info->FileName[0] == L'.' && info->FileName[1] == L'.');
      if (!dots && visit(*info)) return Q_OK;
      if (info->NextEntryOffset == 0) break;
      if (info->NextEntryOffset > (size_t)(end - record)) return Q_E_MALFORMED;
      record += info->NextEntryOffset;
    }
  }
}

// What the held folder's listing shows for name (its long or its short name): attributes and the
// file system's identifier. ERROR_FILE_NOT_FOUND when it lists no such entry.
uint32_t ListedEntry(HANDLE held, const std::wstring& name, DWORD* attributes, uint64_t* id) {
  bool found = false;
  QRETURN_IF(ForEachListed(held, [&](const FILE_ID_BOTH_DIR_INFO& info) {
    const int length = (int)(info.FileNameLength / sizeof(wchar_t));
    const int shortLength = (int)(info.ShortNameLength / sizeof(wchar_t));
    if (CompareStringOrdinal(info.FileName, length, name.c_str(), (int)name.size(), TRUE) == CSTR_EQUAL ||
        (shortLength > 0 && shortLength <= 12 &&
         CompareStringOrdinal(info.ShortName, shortLength, name.c_str(), (int)name.size(), TRUE) == CSTR_EQUAL)) {
      *attributes = info.FileAttributes;
      *id = (uint64_t)info.FileId.QuadPart;
      found = true;
    }
    return found;
  }));
  return found ? Q_OK : ERROR_FILE_NOT_FOUND;
}

// Checks the entry just opened as name of the held folder parent: the handle holds the entry
// itself (no link, no device), it is what the listing shows under that name (a link that the
// opening followed shows there as a link), and it is of the kind asked for.
uint32_t CheckOpened(HANDLE parent, const std::wstring& name, HANDLE opened, bool folder) {
  if (GetFileType(opened) != FILE_TYPE_DISK) return ERROR_CANT_ACCESS_FILE;
  HeldEntryInfo held;
  QRETURN_IF(QueryHeldEntry(opened, &held));
  DWORD listedAttributes = 0;
  uint64_t listedId = 0;
  const uint32_t listed = ListedEntry(parent, name, &listedAttributes, &listedId);
  if (listed == ERROR_FILE_NOT_FOUND) return ERROR_CANT_ACCESS_FILE;  // opened, yet not listed: not this entry
  QRETURN_IF(listed);
  if (held.attributes & FILE_ATTRIBUTE_REPARSE_POINT) return ERROR_CANT_ACCESS_FILE;
  const TreeEntryStep step = DecideTreeEntry(listedAttributes, listedId, held.attributes, held.id);
  if (step == TreeEntryStep::kLeaveToRestart) return ERROR_CANT_ACCESS_FILE;
  const bool isFolder = step == TreeEntryStep::kWalk;
  if (isFolder != folder) return folder ? ERROR_DIRECTORY : ERROR_CANT_ACCESS_FILE;
  if (!folder && held.links > 1) return ERROR_CANT_ACCESS_FILE;  // another name of it may lie anywhere
  return Q_OK;
}

bool IsDeviceName(const std::wstring& name) {
  // The part before the first dot decides: "nul.txt" is the device as much as "nul".
  std::wstring base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& c : base) c = (wchar_t)towupper(c);
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};
  for (const wchar_t* device : kDevices)
    if (base == device) return true;
  if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0)) {
    const wchar_t digit = base[3];
    // COM1 to COM9 and LPT1 to LPT9, also with the superscript digits the system takes for them.
    return (digit >= L'1' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
  }
  return false;
}

// Marks the held entry for deletion at its close (a read-only one loses that attribute first).
uint32_t DeleteThroughHandle(HANDLE handle, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) return LastError();
  }
  FILE_DISPOSITION_INFO disposition = {TRUE};
  if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) return LastError();
  return Q_OK;
}

// Whether the user may delete the held entry of the held folder parent: delete access on the
// entry, or the right to delete the folder's children.
uint32_t MayDelete(const CUserAccess& access, HANDLE parent, HANDLE entry, bool* granted) {
  QRETURN_IF(access.Check(entry, DELETE, granted));
  if (*granted) return Q_OK;
  return access.Check(parent, FILE_DELETE_CHILD, granted);
}

// Removes the entry name of the held folder parent, listed with those attributes and identifier,
// with everything in it: each entry opened relative to its held folder, as itself, and deleted
// through its handle only when it is what the listing showed (DecideTreeEntry) and the user may
// delete it. An entry that is not, or that fails, is left in place with its folders; the first
// failure is the result.
uint32_t RemoveListedTree(HANDLE parent, const std::wstring& name, DWORD listedAttributes, uint64_t listedId,
                          const CUserAccess& access, size_t depth) {
  if (depth > kMaxTreeDepth) return ERROR_FILENAME_EXCED_RANGE;
  CHandle entry;
  NTSTATUS status = 0;
  // Without delete sharing: nobody renames or replaces the entry while it is removed.
  const ACCESS_MASK rights = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL |
                             ((listedAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FILE_LIST_DIRECTORY : 0);
  const uint32_t opened = OpenRelative(parent, name, rights, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
                                       FILE_OPEN_FOR_BACKUP_INTENT, &entry, &status);
  if (opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND) return Q_OK;
  QRETURN_IF(opened);
  HeldEntryInfo held;
  QRETURN_IF(QueryHeldEntry(entry.Get(), &held));
  const TreeEntryStep step = DecideTreeEntry(listedAttributes, listedId, held.attributes, held.id);
  if (step == TreeEntryStep::kLeaveToRestart) return ERROR_CANT_ACCESS_FILE;
  bool granted = false;
  QRETURN_IF(MayDelete(access, parent, entry.Get(), &granted));
  if (!granted) return ERROR_ACCESS_DENIED;
  if (step == TreeEntryStep::kWalk) {
    std::vector<std::pair<std::wstring, std::pair<DWORD, uint64_t>>> children;
    QRETURN_IF(ForEachListed(entry.Get(), [&](const FILE_ID_BOTH_DIR_INFO& info) {
      children.push_back({std::wstring(info.FileName, info.FileNameLength / sizeof(wchar_t)),
                          {info.FileAttributes, (uint64_t)info.FileId.QuadPart}});
      return false;
    }));
    uint32_t first = Q_OK;
    for (const auto& child : children) {
      const uint32_t removed = RemoveListedTree(entry.Get(), child.first, child.second.first, child.second.second,
                                                access, depth + 1);
      if (first == Q_OK) first = removed;
    }
    QRETURN_IF(first);  // a folder that keeps an entry stays
  }
  // A link (opened as itself) goes itself, never what it points to.
  return DeleteThroughHandle(entry.Get(), held.attributes);
}

}  // namespace

bool IsPlainName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  for (const wchar_t c : name) {
    if (c < 0x20 || wcschr(L"\\/:*?\"<>|", c)) return false;
  }
  if (name.back() == L'.' || name.back() == L' ') return false;
  return !IsDeviceName(name);
}

namespace {

uint32_t SplitInto(const wchar_t* path, std::wstring* root, std::vector<std::wstring>* components) {
  try {
    std::wstring rest;
    const std::wstring text(path);
    if (text.size() >= 3 && iswalpha(text[0]) && text[1] == L':' && text[2] == L'\\') {
      *root = std::wstring(L"\\\\?\\") + text.substr(0, 3);
      rest = text.substr(3);
    } else if (text.size() > 2 && text[0] == L'\\' && text[1] == L'\\' && text[2] != L'?' && text[2] != L'.') {
      // \\server\share: both are part of the root.
      const size_t server = text.find(L'\\', 2);
      if (server == std::wstring::npos || server == 2) return Q_E_INVALIDARG;
      size_t share = text.find(L'\\', server + 1);
      if (share == server + 1) return Q_E_INVALIDARG;
      if (share == std::wstring::npos) share = text.size();
      const std::wstring serverName = text.substr(2, server - 2), shareName = text.substr(server + 1, share - server - 1);
      if (!IsPlainName(serverName) || !IsPlainName(shareName)) return Q_E_INVALIDARG;
      *root = L"\\\\?\\UNC\\" + serverName + L"\\" + shareName + L"\\";
      rest = share < text.size() ? text.substr(share + 1) : std::wstring();
    } else {
      return Q_E_INVALIDARG;
    }
    size_t at = 0;
    while (at < rest.size()) {
      size_t next = rest.find(L'\\', at);
      if (next == std::wstring::npos) next = rest.size();
      const std::wstring name = rest.substr(at, next - at);
      // A closing "\" is allowed; an empty component inside is not.
      if (name.empty() && next != rest.size() - 1 && next != rest.size()) return Q_E_INVALIDARG;
      if (!name.empty()) {
        if (!IsPlainName(name)) return Q_E_INVALIDARG;
        components->push_back(name);
      }
      at = next + 1;
    }
    return Q_OK;
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

}  // namespace

uint32_t SplitFullPath(const wchar_t* path, std::wstring* root, std::vector<std::wstring>* components) {
  if (!path || !root || !components) return Q_E_INVALIDARG;
  root->clear();
  components->clear();
  const uint32_t result = SplitInto(path, root, components);
  if (result != Q_OK) {
    root->clear();
    components->clear();
  }
  return result;
}

uint32_t QueryHeldEntry(HANDLE handle, HeldEntryInfo* info) {
  if (!info) return Q_E_INVALIDARG;
  *info = HeldEntryInfo();
  const NtApi* nt = Nt();
  if (!nt) return Q_E_GENERAL;
  IO_STATUS_BLOCK io = {};
  struct {
    LARGE_INTEGER creation, access, write, change;
    ULONG attributes;
  } basic = {};
  NTSTATUS status = nt->query(handle, &io, &basic, sizeof basic, (FILE_INFORMATION_CLASS)kFileBasicInformation);
  if (status < 0) return ErrorOf(status);
  struct {
    LARGE_INTEGER allocation, size;
    ULONG links;
    BOOLEAN deletePending, directory;
  } standard = {};
  status = nt->query(handle, &io, &standard, sizeof standard, (FILE_INFORMATION_CLASS)kFileStandardInformation);
  if (status < 0) return ErrorOf(status);
  LARGE_INTEGER index = {};
  status = nt->query(handle, &io, &index, sizeof index, (FILE_INFORMATION_CLASS)kFileInternalInformation);
  if (status < 0) return ErrorOf(status);
  info->attributes = basic.attributes;
  info->links = standard.links;
  info->id = (uint64_t)index.QuadPart;
  return Q_OK;
}

uint32_t CHeldPath::OpenFolder(const wchar_t* path, bool create, bool keepInPlace, const CUserAccess& access) {
  m_chain.clear();
  m_path.clear();
  try {
    std::wstring root;
    std::vector<std::wstring> components;
    QRETURN_IF(SplitFullPath(path, &root, &components));
    CHandle volume(CreateFileW(root.c_str(), kFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
    if (volume.Get() == INVALID_HANDLE_VALUE) {
      (void)volume.Detach();
      return LastError();
    }
    m_chain.push_back(std::move(volume));
    std::wstring built = root.substr(4);  // "X:\" or "UNC\server\share\"
    if (built.compare(0, 4, L"UNC\\") == 0) built = L"\\\\" + built.substr(4);
    for (const std::wstring& name : components) {
      const HANDLE parent = m_chain.back().Get();
      const ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | (keepInPlace ? 0 : FILE_SHARE_DELETE);
      CHandle folder;
      NTSTATUS status = 0;
      uint32_t opened = OpenRelative(parent, name, kFolderAccess, share, FILE_OPEN, FILE_DIRECTORY_FILE, &folder, &status);
      if (opened != Q_OK && create && status == kNameNotFound) {
        bool granted = false;
        QRETURN_IF(access.Check(parent, FILE_ADD_SUBDIRECTORY, &granted));
        if (!granted) return ERROR_ACCESS_DENIED;
        opened = OpenRelative(parent, name, kFolderAccess, share, FILE_CREATE, FILE_DIRECTORY_FILE, &folder, &status);
        // Made by someone else in between: opened as it is, and checked as any other.
        if (opened != Q_OK && status == kNameCollision)
          opened = OpenRelative(parent, name, kFolderAccess, share, FILE_OPEN, FILE_DIRECTORY_FILE, &folder, &status);
      }
      if (opened == ERROR_DIRECTORY || opened == ERROR_INVALID_PARAMETER) {
        // Not a folder: a file, or a link the system would not open as a folder.
        CHandle entry;
        if (OpenRelative(parent, name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         FILE_OPEN, 0, &entry, &status) == Q_OK) {
          HeldEntryInfo held;
          if (QueryHeldEntry(entry.Get(), &held) == Q_OK && (held.attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return ERROR_CANT_ACCESS_FILE;
        }
        return ERROR_DIRECTORY;
      }
      QRETURN_IF(opened);
      QRETURN_IF(CheckOpened(parent, name, folder.Get(), true));
      m_chain.push_back(std::move(folder));
      if (built.back() != L'\\') built += L'\\';
      built += name;
    }
    while (built.size() > 3 && built.back() == L'\\') built.pop_back();
    m_path = built;
    return Q_OK;
  } catch (const std::bad_alloc&) {
    m_chain.clear();
    return Q_E_NOMEM;
  }
}

uint32_t CHeldPath::OpenEntry(const wchar_t* name, bool folder, ACCESS_MASK access, ULONG share, CHandle* out) const {
  if (!out) return Q_E_INVALIDARG;
  out->Reset();
  if (!Folder()) return Q_E_INVALIDARG;
  try {
    const std::wstring entryName(name ? name : L"");
    if (!IsPlainName(entryName)) return Q_E_INVALIDARG;
    CHandle entry;
    NTSTATUS status = 0;
    const uint32_t opened = OpenRelative(Folder(), entryName, access | FILE_READ_ATTRIBUTES, share, FILE_OPEN,
                                         folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE, &entry, &status);
    if (opened == ERROR_PATH_NOT_FOUND) return ERROR_FILE_NOT_FOUND;
    QRETURN_IF(opened);
    QRETURN_IF(CheckOpened(Folder(), entryName, entry.Get(), folder));
    *out = std::move(entry);
    return Q_OK;
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

uint32_t CHeldPath::OpenFileForAppend(const wchar_t* name, const CUserAccess& access, CHandle* out) const {
  if (!out) return Q_E_INVALIDARG;
  out->Reset();
  if (!Folder()) return Q_E_INVALIDARG;
  try {
    const std::wstring fileName(name ? name : L"");
    if (!IsPlainName(fileName)) return Q_E_INVALIDARG;
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file.
    const ACCESS_MASK rights = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL;
    const ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // A file made or removed by someone else between the two attempts is tried once more.
    for (int attempt = 0; attempt < 3; ++attempt) {
      CHandle file;
      NTSTATUS status = 0;
      uint32_t opened = OpenRelative(Folder(), fileName, rights, share, FILE_OPEN, FILE_NON_DIRECTORY_FILE, &file, &status);
      if (opened == Q_OK) {
        QRETURN_IF(CheckOpened(Folder(), fileName, file.Get(), false));
        bool granted = false;
        QRETURN_IF(access.Check(file.Get(), FILE_APPEND_DATA, &granted));
        if (!granted) return ERROR_ACCESS_DENIED;
        *out = std::move(file);
        return Q_OK;
      }
      if (status != kNameNotFound) return opened == ERROR_FILE_NOT_FOUND ? ERROR_CANT_ACCESS_FILE : opened;
      bool granted = false;
      QRETURN_IF(access.Check(Folder(), FILE_ADD_FILE, &granted));
      if (!granted) return ERROR_ACCESS_DENIED;
      opened = OpenRelative(Folder(), fileName, rights, share, FILE_CREATE, FILE_NON_DIRECTORY_FILE, &file, &status);
      if (opened == Q_OK) {
        QRETURN_IF(CheckOpened(Folder(), fileName, file.Get(), false));
        *out = std::move(file);
        return Q_OK;
      }
      if (status != kNameCollision) return opened;
    }
    return ERROR_CANT_ACCESS_FILE;
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

uint32_t CHeldPath::RemoveTree(const wchar_t* name, const CUserAccess& access) const {
  if (!Folder()) return Q_E_INVALIDARG;
  try {
    const std::wstring entryName(name ? name : L"");
    if (!IsPlainName(entryName)) return Q_E_INVALIDARG;
    DWORD attributes = 0;
    uint64_t id = 0;
    const uint32_t listed = ListedEntry(Folder(), entryName, &attributes, &id);
    if (listed == ERROR_FILE_NOT_FOUND) return Q_OK;
    QRETURN_IF(listed);
    return RemoveListedTree(Folder(), entryName, attributes, id, access, 0);
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}
