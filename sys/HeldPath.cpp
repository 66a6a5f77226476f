// Paths opened component by component from the volume, relative to held folders, links refused.
#include "sys/HeldPath.h"

#include <cwchar>
#include <cwctype>
#include <new>

#include "sys/FileIdentity.h"
#include "sys/FileOps.h"
#include "sys/FileTreeRemoval.h"
#include "text/Result.h"

namespace {

constexpr NTSTATUS kNameCollision = (NTSTATUS)0xC0000035L;  // STATUS_OBJECT_NAME_COLLISION
constexpr NTSTATUS kNameNotFound = (NTSTATUS)0xC0000034L;   // STATUS_OBJECT_NAME_NOT_FOUND
// The folder rights a held folder of the way needs: list it, go through it, read its descriptor.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;

// What the held folder's listing shows for name (its long or its short name). ERROR_FILE_NOT_FOUND
// when it lists no such entry. The listing is read through a handle of its own: a handle lists its
// folder as it was at its first listing (so under Wine), and each look-up must see the folder as
// it is now.
uint32_t ListedEntry(HANDLE held, const std::wstring& name, TreeEntry* found) {
  CHandle listing;
  QRETURN_IF(OpenRelativeEntry(held, std::wstring(), FILE_LIST_DIRECTORY,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, FILE_DIRECTORY_FILE,
                               &listing));
  std::vector<TreeEntry> entries;
  QRETURN_IF(ListHeldFolder(listing.Get(), &entries));
  const auto same = [&](const std::wstring& listed) {
    return !listed.empty() &&
           CompareStringOrdinal(listed.c_str(), (int)listed.size(), name.c_str(), (int)name.size(), TRUE) == CSTR_EQUAL;
  };
  for (TreeEntry& entry : entries) {
    if (same(entry.name) || same(entry.shortName)) {
      *found = std::move(entry);
      return Q_OK;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

// Checks the entry just opened as name of the held folder parent: the handle holds the entry
// itself (no link, no device), it is what the listing shows under that name (a link that the
// opening followed shows there as a link), and it is of the kind asked for.
uint32_t CheckOpened(HANDLE parent, const std::wstring& name, HANDLE opened, bool folder) {
  if (GetFileType(opened) != FILE_TYPE_DISK) return ERROR_CANT_ACCESS_FILE;
  CEntryIdentity held;
  QRETURN_IF(held.Query(opened));
  TreeEntry listed;
  const uint32_t found = ListedEntry(parent, name, &listed);
  if (found == ERROR_FILE_NOT_FOUND) return ERROR_CANT_ACCESS_FILE;  // opened, yet not listed: not this entry
  QRETURN_IF(found);
  if (held.Attributes() & FILE_ATTRIBUTE_REPARSE_POINT) return ERROR_CANT_ACCESS_FILE;
  const TreeEntryStep step = DecideTreeEntry(listed.attributes, listed.id, held.Attributes(), held.Id());
  if (step == TreeEntryStep::kLeaveToRestart) return ERROR_CANT_ACCESS_FILE;
  const bool isFolder = step == TreeEntryStep::kWalk;
  if (isFolder != folder) return folder ? ERROR_DIRECTORY : ERROR_CANT_ACCESS_FILE;
  if (!folder && held.Links() > 1) return ERROR_CANT_ACCESS_FILE;  // another name of it may lie anywhere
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
      const std::wstring serverName = text.substr(2, server - 2),
                         shareName = text.substr(server + 1, share - server - 1);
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
      return LastErrorOr();
    }
    m_chain.push_back(std::move(volume));
    std::wstring built = root.substr(4);  // "X:\" or "UNC\server\share\"
    if (built.compare(0, 4, L"UNC\\") == 0) built = L"\\\\" + built.substr(4);
    for (const std::wstring& name : components) {
      const HANDLE parent = m_chain.back().Get();
      const ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | (keepInPlace ? 0 : FILE_SHARE_DELETE);
      CHandle folder;
      NTSTATUS status = 0;
      uint32_t opened =
          OpenRelativeEntry(parent, name, kFolderAccess, share, FILE_OPEN, FILE_DIRECTORY_FILE, &folder, &status);
      if (opened != Q_OK && create && status == kNameNotFound) {
        bool granted = false;
        QRETURN_IF(access.Check(parent, FILE_ADD_SUBDIRECTORY, &granted));
        if (!granted) return ERROR_ACCESS_DENIED;
        opened =
            OpenRelativeEntry(parent, name, kFolderAccess, share, FILE_CREATE, FILE_DIRECTORY_FILE, &folder, &status);
        // Made by someone else in between: opened as it is, and checked as any other.
        if (opened != Q_OK && status == kNameCollision)
          opened =
              OpenRelativeEntry(parent, name, kFolderAccess, share, FILE_OPEN, FILE_DIRECTORY_FILE, &folder, &status);
      }
      if (opened == ERROR_DIRECTORY || opened == ERROR_INVALID_PARAMETER) {
        // Not a folder: a file, or a link the system would not open as a folder.
        CHandle entry;
        if (OpenRelativeEntry(parent, name, FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0, &entry,
                              &status) == Q_OK) {
          CEntryIdentity held;
          if (held.Query(entry.Get()) == Q_OK && (held.Attributes() & FILE_ATTRIBUTE_REPARSE_POINT))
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
    const uint32_t opened = OpenRelativeEntry(Folder(), entryName, access | FILE_READ_ATTRIBUTES, share, FILE_OPEN,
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
      uint32_t opened =
          OpenRelativeEntry(Folder(), fileName, rights, share, FILE_OPEN, FILE_NON_DIRECTORY_FILE, &file, &status);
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
      opened =
          OpenRelativeEntry(Folder(), fileName, rights, share, FILE_CREATE, FILE_NON_DIRECTORY_FILE, &file, &status);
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
    TreeEntry entry;
    const uint32_t listed = ListedEntry(Folder(), entryName, &entry);
    if (listed == ERROR_FILE_NOT_FOUND) return Q_OK;
    QRETURN_IF(listed);
    return RemoveHeldTree(Folder(), m_path, entry, access);
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}
