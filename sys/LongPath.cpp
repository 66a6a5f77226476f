// The "\\?\" form of paths for the file operations (sys/LongPath.h).
#include "sys/LongPath.h"

#include <windows.h>

#include "text/TextUtil.h"

bool LongForm(const std::wstring& path, std::wstring* out) {
  out->clear();
  if (path.empty()) return false;
  if (path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\\\.\\") == 0) {
    *out = path;
    return true;
  }
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return false;
  std::wstring full(size, L'\0');
  const DWORD n = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
  if (n == 0 || n >= size) return false;
  full.resize(n);
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\')
    *out = L"\\\\?\\UNC\\" + full.substr(2);
  else
    *out = L"\\\\?\\" + full;
  return true;
}

const wchar_t* CallablePath(const std::wstring& plain, const std::wstring& longForm) {
  return plain.size() < Q_PATH ? plain.c_str() : longForm.c_str();
}

std::wstring WithoutClosingSlash(std::wstring path) {
  while (path.size() > 1 && path.back() == L'\\' && !(path.size() == 3 && path[1] == L':')) path.pop_back();
  return path;
}
