// quillon-portable
// The extensions the shell runs.
#include "text/RunnableName.h"

#include <cstddef>
#include <cwchar>

#include "text/PathName.h"

namespace {

const wchar_t* const kRunnable[] = {
    L".exe",          L".com",  L".cmd",    L".bat",    L".pif",  L".scr",    L".lnk",        L".url",
    L".ps1",          L".psm1", L".psd1",   L".ps1xml", L".psc1", L".vbs",    L".vbe",        L".js",
    L".jse",          L".wsf",  L".wsh",    L".ws",     L".wsc",  L".sct",    L".hta",        L".msi",
    L".msp",          L".mst",  L".cpl",    L".msc",    L".reg",  L".inf",    L".scf",        L".application",
    L".appref-ms",    L".jar",  L".gadget", L".msh",    L".msh1", L".mshxml", L".library-ms", L".settingcontent-ms",
    L".xbap",         L".chm",  L".dll",    L".ocx",    L".sys",  L".drv",    L".appx",       L".msix",
    L".appinstaller", L".py",   L".pyw",
};

wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? (wchar_t)(c - L'A' + L'a') : c; }

bool SameLetters(const wchar_t* a, size_t length, const wchar_t* b) {
  for (size_t i = 0; i < length; ++i) {
    if (b[i] == 0 || Lower(a[i]) != Lower(b[i])) return false;
  }
  return b[length] == 0;
}

}  // namespace

bool IsShellRunnableName(const wchar_t* name) {
  if (!name || !name[0]) return false;
  // The system drops blanks and dots at the end of a name: "run.cmd. " is "run.cmd".
  wchar_t trimmed[512];
  size_t length = wcslen(name);
  while (length > 0 && (name[length - 1] == L' ' || name[length - 1] == L'.')) --length;
  if (length == 0) return false;
  if (length >= sizeof trimmed / sizeof trimmed[0]) {
    // Only the end matters.
    name += length - (sizeof trimmed / sizeof trimmed[0] - 1);
    length = sizeof trimmed / sizeof trimmed[0] - 1;
  }
  wmemcpy(trimmed, name, length);
  trimmed[length] = 0;
  const wchar_t* extension = PathExtension(trimmed);
  const size_t extensionLength = wcslen(extension);
  if (extensionLength < 2) return false;
  for (const wchar_t* runnable : kRunnable) {
    if (SameLetters(extension, extensionLength, runnable)) return true;
  }
  return false;
}
