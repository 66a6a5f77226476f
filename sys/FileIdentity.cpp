// Whether an opened file is the entry its path names (sys/FileIdentity.h).
#include "sys/FileIdentity.h"

#include <cstddef>
#include <new>

#include "sys/FileOps.h"
#include "sys/NtFile.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

constexpr FILE_INFORMATION_CLASS kFileNameInformation = (FILE_INFORMATION_CLASS)9;
constexpr FILE_INFORMATION_CLASS kFileAllInformation = (FILE_INFORMATION_CLASS)18;
constexpr NTSTATUS kBufferOverflow = (NTSTATUS)0x80000005L;  // STATUS_BUFFER_OVERFLOW
// Room for most names at once (4 KB); a longer one grows the buffer to the longest name there is.
constexpr size_t kFirstBufferBytes = 4096;
constexpr size_t kLongestNameBytes = 32767 * sizeof(wchar_t);

bool SameNoCase(const wchar_t* a, size_t aLength, const wchar_t* b, size_t bLength) {
  return aLength == bLength &&
         (aLength == 0 || CompareStringOrdinal(a, (int)aLength, b, (int)bLength, TRUE) == CSTR_EQUAL);
}

// The last component of path as the folder lists it (a short name made long).
std::wstring LastComponent(const wchar_t* path) {
  std::wstring text(path);
  const DWORD size = GetLongPathNameW(path, nullptr, 0);
  if (size != 0) {
    std::wstring longPath(size, L'\0');
    const DWORD n = GetLongPathNameW(path, &longPath[0], size);
    if (n != 0 && n < size) text = longPath.substr(0, n);
  }
  while (!text.empty() && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  const size_t slash = text.find_last_of(L"\\/");
  return slash == std::wstring::npos ? text : text.substr(slash + 1);
}

}  // namespace

uint32_t CEntryIdentity::Query(HANDLE handle) { return Read(handle, true); }

uint32_t CEntryIdentity::QueryName(HANDLE handle) { return Read(handle, false); }

uint32_t CEntryIdentity::Read(HANDLE handle, bool all) {
  m_attributes = 0;
  m_id = 0;
  m_links = 0;
  m_name = nullptr;
  m_nameLength = 0;
  const NtdllCalls& nt = Ntdll();
  if (!nt.queryInformationFile) return ERROR_PROC_NOT_FOUND;
  const size_t nameOffset = all ? offsetof(FILE_ALL_INFORMATION, NameInformation) : 0;
  try {
    if (m_buffer.empty()) m_buffer.resize(kFirstBufferBytes / sizeof(LONGLONG));
    for (;;) {
      const ULONG bytes = (ULONG)(m_buffer.size() * sizeof(LONGLONG));
      IO_STATUS_BLOCK io = {};
      const NTSTATUS status = nt.queryInformationFile(handle, &io, m_buffer.data(), bytes,
                                                      all ? kFileAllInformation : kFileNameInformation);
      const bool longer =
          status == kBufferOverflow && bytes < nameOffset + sizeof(FILE_NAME_INFORMATION) + kLongestNameBytes;
      if (longer) {
        m_buffer.resize((nameOffset + sizeof(FILE_NAME_INFORMATION) + kLongestNameBytes) / sizeof(LONGLONG) + 1);
        continue;
      }
      if (status != 0) return status == kBufferOverflow ? Q_E_MALFORMED : ErrorFromNtStatus(status);
      const BYTE* base = reinterpret_cast<const BYTE*>(m_buffer.data());
      const FILE_NAME_INFORMATION* name = reinterpret_cast<const FILE_NAME_INFORMATION*>(base + nameOffset);
      const size_t room = bytes - nameOffset - offsetof(FILE_NAME_INFORMATION, FileName);
      if (name->FileNameLength > room) return Q_E_MALFORMED;
      m_name = name->FileName;
      m_nameLength = name->FileNameLength / sizeof(wchar_t);
      while (m_nameLength > 1 && m_name[m_nameLength - 1] == L'\\') --m_nameLength;
      if (all) {
        const FILE_ALL_INFORMATION* info = reinterpret_cast<const FILE_ALL_INFORMATION*>(base);
        m_attributes = info->BasicInformation.FileAttributes;
        m_id = (uint64_t)info->InternalInformation.IndexNumber.QuadPart;
        m_links = info->StandardInformation.NumberOfLinks;
      }
      return Q_OK;
    }
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

bool CEntryIdentity::IsEntryOf(const std::wstring& folderName, const std::wstring& entry) const {
  size_t folderLength = folderName.size();
  while (folderLength > 0 && folderName[folderLength - 1] == L'\\') --folderLength;
  // folderName + "\" + entry, compared in place.
  if (m_nameLength != folderLength + 1 + entry.size() || m_name[folderLength] != L'\\') return false;
  return SameNoCase(m_name, folderLength, folderName.c_str(), folderLength) &&
         SameNoCase(m_name + folderLength + 1, entry.size(), entry.c_str(), entry.size());
}

uint32_t CheckNamedEntry(const wchar_t* path, bool* isLink) {
  *isLink = false;
  try {
    CFileHandle entry(CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
    if (!entry) {
      const uint32_t error = LastErrorOr();
      return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? Q_OK : error;
    }
    CEntryIdentity identity;
    QRETURN_IF(identity.Query(entry.Get()));
    if (identity.Attributes() & FILE_ATTRIBUTE_REPARSE_POINT) {
      *isLink = true;
      return Q_OK;
    }
    // The folder the path names, opened as it is (whatever leads there), and its name.
    std::wstring folder(path);
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    const size_t slash = folder.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
      folder = L".";
    else
      folder.resize(slash + 1);
    CFileHandle parent(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!parent) return LastErrorOr();
    CEntryIdentity folderIdentity;
    QRETURN_IF(folderIdentity.QueryName(parent.Get()));
    return identity.IsEntryOf(folderIdentity.Name(), LastComponent(path)) ? Q_OK : kErrorStoppedOnLink;
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}
