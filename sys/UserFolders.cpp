// The user's own folders, from the profile.
#include "sys/UserFolders.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <cwchar>

#include "sys/ComLibrary.h"
#include "sys/Handles.h"
#include "sys/SystemDll.h"
#include "text/Result.h"

namespace {

// A "." or ".." component, or a "/", which would make the text say less than it names.
bool HasRelativePart(const wchar_t* path) {
  if (wcschr(path, L'/')) return true;
  for (const wchar_t* at = path; *at;) {
    const wchar_t* end = wcschr(at, L'\\');
    const size_t length = end ? (size_t)(end - at) : wcslen(at);
    if ((length == 1 && at[0] == L'.') || (length == 2 && at[0] == L'.' && at[1] == L'.')) return true;
    if (!end) break;
    at = end + 1;
  }
  return false;
}

// Frees a block of the shell's allocator.
struct CoTaskMemTraits {
  using Type = PWSTR;
  static Type Empty() { return nullptr; }
  static void Close(Type p) { ComTaskMemFree(p); }
};

}  // namespace

bool LiesInsideFolder(const wchar_t* path, const wchar_t* folder) {
  if (!path || !folder || !folder[0] || HasRelativePart(path) || HasRelativePart(folder)) return false;
  size_t folderLength = wcslen(folder);
  while (folderLength > 0 && folder[folderLength - 1] == L'\\') --folderLength;
  const size_t pathLength = wcslen(path);
  if (folderLength == 0 || pathLength < folderLength + 2 || path[folderLength] != L'\\') return false;
  return CompareStringOrdinal(path, (int)folderLength, folder, (int)folderLength, TRUE) == CSTR_EQUAL;
}

uint32_t ResolveUserAppData(HANDLE token, wchar_t (&out)[Q_PATH]) {
  out[0] = 0;
  CHandle own;
  if (!token) {
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, own.Put())) {
      return LastErrorOr();
    }
    token = own.Get();
  }
  CUniqueHandle<CoTaskMemTraits> known;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DONT_VERIFY, token, known.Put());
  if (FAILED(hr)) return (uint32_t)hr;
  // The profile folder as the system's list of profiles has it.
  using ProfileDirectory = BOOL(WINAPI*)(HANDLE, LPWSTR, LPDWORD);
  const auto profileDirectory = SystemProc<ProfileDirectory>(L"userenv.dll", "GetUserProfileDirectoryW");
  if (!profileDirectory) return ERROR_PROC_NOT_FOUND;
  wchar_t profile[Q_PATH] = {};
  DWORD size = Q_PATH;
  if (!profileDirectory(token, profile, &size)) {
    return LastErrorOr();
  }
  wchar_t path[Q_PATH] = {};
  if (!BoundedCopyW(path, Q_PATH, known.Get())) return Q_E_SMALLBUF;
  size_t length = wcslen(path);
  while (length > 3 && path[length - 1] == L'\\') path[--length] = 0;
  if (!LiesInsideFolder(path, profile)) return ERROR_BAD_PATHNAME;
  BoundedCopyW(out, Q_PATH, path);  // fits: the same size
  return Q_OK;
}
