// The machine's folders an install folder from the command line may not be, and the check of the
// uninstall launcher against the product's registration.
#include "engine/InstallFolder.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>
#include <initializer_list>

#include "engine/InstalledProduct.h"
#include "text/Result.h"

namespace {

struct KnownFolder {
  int csidl;
  const wchar_t* name;
};

const KnownFolder kSystemFolders[] = {
    {CSIDL_WINDOWS, L"the Windows folder"},
    {CSIDL_SYSTEM, L"the system folder"},
    {CSIDL_SYSTEMX86, L"the 32-bit system folder"},
    {CSIDL_PROGRAM_FILES, L"the program files folder"},
    {CSIDL_PROGRAM_FILESX86, L"the 32-bit program files folder"},
    {CSIDL_PROGRAM_FILES_COMMON, L"the common files folder"},
    {CSIDL_PROGRAM_FILES_COMMONX86, L"the 32-bit common files folder"},
    {CSIDL_COMMON_APPDATA, L"the all-users application data folder"},
    {CSIDL_PROFILE, L"the user's profile"},
    {CSIDL_APPDATA, L"the user's application data folder"},
    {CSIDL_LOCAL_APPDATA, L"the user's local application data folder"},
    {CSIDL_PERSONAL, L"the user's documents folder"},
    {CSIDL_COMMON_DOCUMENTS, L"the all-users documents folder"},
    {CSIDL_DESKTOPDIRECTORY, L"the user's desktop"},
    {CSIDL_COMMON_DESKTOPDIRECTORY, L"the all-users desktop"},
    {CSIDL_STARTMENU, L"the user's start menu"},
    {CSIDL_COMMON_STARTMENU, L"the all-users start menu"},
    {CSIDL_PROGRAMS, L"the user's programs folder"},
    {CSIDL_COMMON_PROGRAMS, L"the all-users programs folder"},
    {CSIDL_STARTUP, L"the user's startup folder"},
    {CSIDL_COMMON_STARTUP, L"the all-users startup folder"},
};

void StripClosingSlash(wchar_t (&path)[Q_PATH]) {
  const size_t n = wcslen(path);
  if (n > 3 && path[n - 1] == L'\\') path[n - 1] = 0;
}

// The parent folder of path (the text before its last backslash), into out; "" when none.
void ParentOf(const wchar_t* path, wchar_t (&out)[Q_PATH]) {
  CopyInto(out, path);
  wchar_t* slash = wcsrchr(out, L'\\');
  if (slash && slash - out > 2) {
    *slash = 0;
  } else {
    out[0] = 0;
  }
}

// text with every "from" replaced by "to" (any letter case), into out; false when it does not fit.
bool Replaced(const wchar_t* text, const wchar_t* from, const wchar_t* to, wchar_t (&out)[Q_PATH]) {
  out[0] = 0;
  const size_t fromLength = wcslen(from);
  for (const wchar_t* p = text; *p;) {
    if (_wcsnicmp(p, from, fromLength) == 0) {
      if (!AppendTo(out, to)) return false;
      p += fromLength;
    } else {
      const wchar_t one[2] = {*p++, 0};
      if (!AppendTo(out, one)) return false;
    }
  }
  return true;
}

bool SameFolder(const wchar_t* a, const wchar_t* b) {
  wchar_t x[Q_PATH], y[Q_PATH];
  if (!a[0] || !b[0] || !CopyInto(x, a) || !CopyInto(y, b)) return false;
  StripClosingSlash(x);
  StripClosingSlash(y);
  return CompareNoCaseW(x, y) == 0;
}

}  // namespace

const wchar_t* SystemFolderName(const wchar_t* fullPath) {
  if (!fullPath || !fullPath[0]) return nullptr;
  wchar_t longPath[Q_PATH] = {};
  const DWORD l = GetLongPathNameW(fullPath, longPath, Q_PATH);
  if (l == 0 || l >= Q_PATH) longPath[0] = 0;
  for (const KnownFolder& f : kSystemFolders) {
    wchar_t folder[Q_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, f.csidl | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, folder)))
      continue;
    // A 32-bit process is told the 32-bit forms; the native ones are named alike.
    wchar_t native[Q_PATH] = {}, system32[Q_PATH] = {}, parent[Q_PATH] = {};
    if (!Replaced(folder, L" (x86)", L"", native)) native[0] = 0;
    if (!Replaced(folder, L"SysWOW64", L"System32", system32)) system32[0] = 0;
    // The folders that hold the profiles and the public profile.
    if (f.csidl == CSIDL_PROFILE || f.csidl == CSIDL_COMMON_DESKTOPDIRECTORY) ParentOf(folder, parent);
    if (f.csidl == CSIDL_COMMON_DESKTOPDIRECTORY) {
      wchar_t grand[Q_PATH];
      ParentOf(parent, grand);
      if (SameFolder(fullPath, grand) || SameFolder(longPath, grand)) return L"the folder of the profiles";
    }
    for (const wchar_t* candidate : {folder, native, system32}) {
      if (SameFolder(fullPath, candidate) || SameFolder(longPath, candidate)) return f.name;
    }
    if (SameFolder(fullPath, parent) || SameFolder(longPath, parent))
      return f.csidl == CSIDL_PROFILE ? L"the folder of the profiles" : L"the public profile";
  }
  return nullptr;
}

uint32_t FullPath(const wchar_t* folder, wchar_t (&full)[Q_PATH]) {
  full[0] = 0;
  const DWORD n = GetFullPathNameW(folder, Q_PATH, full, nullptr);
  if (n == 0) return LastErrorOr(ERROR_INVALID_NAME);
  if (n >= Q_PATH) {
    full[0] = 0;
    return Q_E_SMALLBUF;
  }
  StripClosingSlash(full);
  return Q_OK;
}

bool IsRegisteredUninstaller(const wchar_t* productCode, const wchar_t* launcher) {
  if (!productCode || !productCode[0] || !launcher || !launcher[0]) return false;
  wchar_t command[Q_PATH] = {};
  DWORD count = Q_PATH;
  if (ReadProductEntryString(productCode, L"UninstallString", command, &count) != Q_OK) return false;
  // The program of the command: quoted, or up to the end of its ".exe".
  wchar_t program[Q_PATH] = {};
  if (command[0] == L'"') {
    CopyInto(program, command + 1);
    if (wchar_t* quote = wcschr(program, L'"')) *quote = 0;
  } else {
    CopyInto(program, command);
    for (wchar_t* p = program; *p; ++p) {
      if (_wcsnicmp(p, L".exe", 4) == 0 && (p[4] == 0 || p[4] == L' ')) {
        p[4] = 0;
        break;
      }
    }
  }
  wchar_t a[Q_PATH], b[Q_PATH], longA[Q_PATH], longB[Q_PATH];
  if (FullPath(program, a) != Q_OK || FullPath(launcher, b) != Q_OK) return false;
  const DWORD la = GetLongPathNameW(a, longA, Q_PATH), lb = GetLongPathNameW(b, longB, Q_PATH);
  if (la == 0 || la >= Q_PATH) CopyInto(longA, a);
  if (lb == 0 || lb >= Q_PATH) CopyInto(longB, b);
  return CompareNoCaseW(longA, longB) == 0;
}
