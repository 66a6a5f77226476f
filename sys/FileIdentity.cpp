// Whether an opened file is the entry its path names (sys/FileIdentity.h).
#include "sys/FileIdentity.h"

#include <new>
#include <vector>

#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

bool SameNameNoCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && CompareNoCaseW(a.c_str(), b.c_str()) == 0;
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

uint32_t HeldName(HANDLE handle, std::wstring* name) {
  name->clear();
  std::vector<LONGLONG> buffer(8 * 1024 + 1);  // a name of up to 32767 characters
  const DWORD bytes = (DWORD)(buffer.size() * sizeof(LONGLONG));
  FILE_NAME_INFO* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, bytes)) return LastErrorOr();
  if (info->FileNameLength > bytes - offsetof(FILE_NAME_INFO, FileName)) return Q_E_MALFORMED;
  name->assign(info->FileName, info->FileNameLength / sizeof(wchar_t));
  while (name->size() > 1 && name->back() == L'\\') name->pop_back();
  return Q_OK;
}

uint32_t CheckHeldEntry(HANDLE handle, const std::wstring& folderName, const std::wstring& name) {
  // A link opened as itself has its own name.
  std::wstring held;
  QRETURN_IF(HeldName(handle, &held));
  std::wstring expected = folderName;
  if (expected.empty() || expected.back() != L'\\') expected += L'\\';
  expected += name;
  return SameNameNoCase(held, expected) ? Q_OK : kErrorStoppedOnLink;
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
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(entry.Get(), FileBasicInfo, &basic, sizeof basic)) return LastErrorOr();
    if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      *isLink = true;
      return Q_OK;
    }
    // The folder the path names, opened as it is (whatever leads there), and its name.
    std::wstring folder(path);
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    const size_t slash = folder.find_last_of(L"\\/");
    if (slash == std::wstring::npos) folder = L".";
    else folder.resize(slash + 1);
    CFileHandle parent(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!parent) return LastErrorOr();
    std::wstring parentName;
    QRETURN_IF(HeldName(parent.Get(), &parentName));
    return CheckHeldEntry(entry.Get(), parentName, LastComponent(path));
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}
