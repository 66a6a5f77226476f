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

std::wstring CollapseSeparators(const std::wstring& path) {
  std::wstring out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    const wchar_t c = path[i] == L'/' ? L'\\' : path[i];
    if (c == L'\\' && out.size() > 1 && out.back() == L'\\') continue;
    out += c;
  }
  return out;
}
