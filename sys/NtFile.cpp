// The NT-level file calls (sys/NtFile.h).
#include "sys/NtFile.h"

#include <new>

#include "sys/SystemDll.h"
#include "text/Result.h"

namespace {

constexpr NTSTATUS kStatusObjectNameCollision = (NTSTATUS)0xC0000035L;  // STATUS_OBJECT_NAME_COLLISION

template <class F>
F NtdllProc(const char* name) {
  return SystemProc<F>(L"ntdll.dll", name);
}

}  // namespace

const NtdllCalls& Ntdll() {
  static const NtdllCalls calls = {
      NtdllProc<decltype(NtdllCalls::createFile)>("NtCreateFile"),
      NtdllProc<decltype(NtdllCalls::queryInformationFile)>("NtQueryInformationFile"),
      NtdllProc<decltype(NtdllCalls::queryFullAttributesFile)>("NtQueryFullAttributesFile"),
      NtdllProc<decltype(NtdllCalls::statusToDosError)>("RtlNtStatusToDosError"),
      NtdllProc<decltype(NtdllCalls::dosPathToNtPath)>("RtlDosPathNameToNtPathName_U"),
      NtdllProc<decltype(NtdllCalls::freeUnicodeString)>("RtlFreeUnicodeString"),
      NtdllProc<decltype(NtdllCalls::deleteKey)>("NtDeleteKey"),
      NtdllProc<decltype(NtdllCalls::getNtVersionNumbers)>("RtlGetNtVersionNumbers"),
  };
  return calls;
}

namespace {

// Looked up at the program's start: SystemProc loads by the system folder's path, which leads to
// the 64-bit folder on a thread that has its file system redirection off.
const NtdllCalls& g_ntdllAtStart = Ntdll();

}  // namespace

uint32_t ErrorFromNtStatus(NTSTATUS status) {
  if (status >= 0) return Q_OK;
  const auto convert = Ntdll().statusToDosError;
  const ULONG error = convert ? convert(status) : 0;
  return error != 0 ? (uint32_t)error : Q_E_GENERAL;
}

uint32_t CreateHeldFolder(const wchar_t* path, PSECURITY_DESCRIPTOR descriptor, CFileHandle* held) {
  held->Reset();
  const NtdllCalls& nt = Ntdll();
  if (!nt.createFile || !nt.dosPathToNtPath || !nt.freeUnicodeString) return ERROR_PROC_NOT_FOUND;
  if (!path || !path[0]) return ERROR_BAD_PATHNAME;
  UNICODE_STRING name = {};
  if (!nt.dosPathToNtPath(path, &name, nullptr, nullptr)) return ERROR_BAD_PATHNAME;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, descriptor);
  IO_STATUS_BLOCK io = {};
  HANDLE folder = INVALID_HANDLE_VALUE;
  // FILE_CREATE fails on any name that exists, a link included; FILE_OPEN_REPARSE_POINT keeps the
  // call from ever following one.
  const NTSTATUS status = nt.createFile(
      &folder, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE, &attributes,
      &io, nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
      FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_OPEN_REPARSE_POINT,
      nullptr, 0);
  nt.freeUnicodeString(&name);
  if (status == kStatusObjectNameCollision) return ERROR_ALREADY_EXISTS;
  if (status < 0) return ErrorFromNtStatus(status);
  held->Reset(folder);
  return Q_OK;
}

uint32_t HoldAncestors(const wchar_t* path, HANDLE folder, std::vector<CFileHandle>* ancestors) {
  if (!path) return ERROR_BAD_PATHNAME;
  try {
    const std::wstring text = path;
    size_t start = 0;                        // the first backslash that ends a folder to hold
    if (text.compare(0, 2, L"\\\\") == 0) {  // \\server\share\: the share's root first
      const size_t server = text.find(L'\\', 2);
      start = server == std::wstring::npos ? std::wstring::npos : text.find(L'\\', server + 1);
    } else {
      start = text.find(L'\\');
    }
    if (start == std::wstring::npos) return ERROR_BAD_PATHNAME;
    const size_t last = text.size() - 1;  // the folder's own closing backslash
    for (size_t end = start; end != std::wstring::npos && end < last; end = text.find(L'\\', end + 1)) {
      const std::wstring ancestor = text.substr(0, end + 1);
      // Listing access: an open with attribute access alone takes no part in the sharing checks.
      CFileHandle handle(CreateFileW(ancestor.c_str(),
                                     FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (!handle) return LastErrorOr(ERROR_PATH_NOT_FOUND);
      BY_HANDLE_FILE_INFORMATION info;
      if (!GetFileInformationByHandle(handle.Get(), &info)) return LastErrorOr(ERROR_PATH_NOT_FOUND);
      if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return ERROR_CANT_RESOLVE_FILENAME;
      ancestors->push_back(std::move(handle));
    }
    wchar_t now[Q_PATH];
    if (!ResolvedFolderPath(folder, now) || CompareNoCaseW(now, path) != 0) return ERROR_CANT_RESOLVE_FILENAME;
    return Q_OK;
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

bool ResolvedPath(HANDLE handle, std::wstring* path, size_t units) {
  path->clear();
  static const auto finalPath =
      SystemProc<decltype(&::GetFinalPathNameByHandleW)>(L"kernel32.dll", "GetFinalPathNameByHandleW");
  if (!finalPath || units == 0) return false;
  try {
    // Room for the "\\?\UNC\" the system puts before what fits in units.
    std::wstring raw(units + 8, L'\0');
    const DWORD n = finalPath(handle, &raw[0], (DWORD)raw.size(), 0 /* FILE_NAME_NORMALIZED | VOLUME_NAME_DOS */);
    if (n == 0 || n >= raw.size()) return false;
    raw.resize(n);
    std::wstring text;
    if (raw.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
      text = L"\\\\" + raw.substr(8);
    } else if (raw.compare(0, 4, L"\\\\?\\") == 0) {
      text = raw.substr(4);
    } else {
      text = raw;
    }
    if (text.empty() || text.size() >= units) return false;
    *path = std::move(text);
    return true;
  } catch (const std::bad_alloc&) {
    path->clear();
    return false;
  }
}

bool ResolvedFolderPath(HANDLE folder, wchar_t (&path)[Q_PATH]) {
  path[0] = 0;
  std::wstring text;
  if (!ResolvedPath(folder, &text)) return false;
  if (text.back() != L'\\') {
    if (text.size() + 1 >= Q_PATH) return false;
    text += L'\\';
  }
  return CopyInto(path, text.c_str());
}

uint32_t QueryFileState(const std::wstring& path, FileState* state) {
  const auto query = Ntdll().queryFullAttributesFile;
  if (!query) return ERROR_PROC_NOT_FOUND;
  if (path.size() < 3 || path[1] != L':' || path[2] != L'\\') return ERROR_BAD_PATHNAME;
  try {
    std::wstring nt = L"\\??\\" + path;
    if (nt.size() * sizeof(wchar_t) >= 0xFFFF) return ERROR_FILENAME_EXCED_RANGE;
    UNICODE_STRING name;
    name.Buffer = &nt[0];
    name.Length = (USHORT)(nt.size() * sizeof(wchar_t));
    name.MaximumLength = name.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    FILE_NETWORK_OPEN_INFORMATION info = {};
    const NTSTATUS status = query(&attributes, &info);
    if (status < 0) return ErrorFromNtStatus(status);
    state->creation = (uint64_t)info.CreationTime.QuadPart;
    state->lastWrite = (uint64_t)info.LastWriteTime.QuadPart;
    state->change = (uint64_t)info.ChangeTime.QuadPart;
    state->size = (uint64_t)info.EndOfFile.QuadPart;
    state->attributes = info.FileAttributes;
    return Q_OK;
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (!GetFileInformationByHandle(a, &ia) || !GetFileInformationByHandle(b, &ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

uint32_t OpenRelativeEntry(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                           ULONG options, CHandle* out, NTSTATUS* status) {
  out->Reset();
  if (status) *status = 0;
  const NtdllCalls& nt = Ntdll();
  if (!nt.createFile) return ERROR_PROC_NOT_FOUND;
  if (name.size() * sizeof(wchar_t) > 0xFFFE) return ERROR_FILENAME_EXCED_RANGE;
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = text.MaximumLength = (USHORT)(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io = {};
  HANDLE handle = nullptr;
  const NTSTATUS result =
      nt.createFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                    options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status) *status = result;
  if (result < 0) return ErrorFromNtStatus(result);
  out->Reset(handle);
  return Q_OK;
}
