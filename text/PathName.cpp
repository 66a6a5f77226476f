// quillon-portable
// Parts of a file name read from its text alone (see text/PathName.h).
#include "text/PathName.h"

const wchar_t* PathExtension(const wchar_t* path) {
  if (!path) return L"";
  const wchar_t* dot = nullptr;
  for (const wchar_t* p = path; *p; ++p) {
    if (*p == L'\\' || *p == L'/' || *p == L':')
      dot = nullptr;
    else if (*p == L'.')
      dot = p;
  }
  return dot ? dot : L"";
}
