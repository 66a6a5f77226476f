// Folder trees whose entries reach and pass Q_PATH, made and read with "\\?\" paths (independent
// of the code under test): a folder and a file whose full paths are exactly 258, 259, 260 and 300
// characters long, each with something inside or beside it.
#pragma once
#include <windows.h>

#include <map>
#include <string>

namespace qtest {

inline std::wstring Long(const std::wstring& path) { return L"\\\\?\\" + path; }

// Creates every missing folder of path.
inline bool MakeLongFolders(const std::wstring& path) {
  for (size_t i = 3; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != L'\\') continue;
    const std::wstring prefix = Long(path.substr(0, i));
    if (GetFileAttributesW(prefix.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(prefix.c_str(), nullptr))
      return false;
  }
  return true;
}

inline bool WriteLongFile(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
  CloseHandle(h);
  return ok && written == bytes.size();
}

inline bool LongExists(const std::wstring& path) {
  return GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// prefix + "\" + components of fill characters (at most 100 each) so that the result is exactly
// length characters long; prefix must be shorter than length - 1.
inline std::wstring PathOfLength(const std::wstring& prefix, size_t length, wchar_t fill) {
  std::wstring path = prefix;
  while (path.size() + 1 < length) {
    size_t n = length - path.size() - 1;
    if (n > 100) n = 100;
    if (length - path.size() - 1 - n == 1) --n;  // never leave room for a component of nothing
    path += L"\\" + std::wstring(n, fill);
  }
  return path;
}

// Everything below root: relative path -> file content, or "<folder>".
inline void ReadLongTree(const std::wstring& root, const std::wstring& relative,
                         std::map<std::wstring, std::string>* out) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(Long(root + relative + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring child = relative + L"\\" + name;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*out)[child] = "<folder>";
      ReadLongTree(root, child, out);
    } else {
      std::string bytes;
      HANDLE f =
          CreateFileW(Long(root + child).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (f != INVALID_HANDLE_VALUE) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got) bytes.append(buffer, got);
        CloseHandle(f);
      }
      (*out)[child] = bytes;
    }
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

inline std::map<std::wstring, std::string> LongTreeContent(const std::wstring& root) {
  std::map<std::wstring, std::string> content;
  ReadLongTree(root, L"", &content);
  return content;
}

// Deletes a tree of any depth.
inline void DeleteLongTree(const std::wstring& path) {
  const std::wstring lp = Long(path);
  const DWORD attributes = GetFileAttributesW(lp.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(lp.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(lp.c_str());
    return;
  }
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((lp + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = fd.cFileName;
      if (name != L"." && name != L"..") DeleteLongTree(path + L"\\" + name);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(lp.c_str());
}

// The lengths the trees are built around: below, at and past Q_PATH.
constexpr size_t kLongTreeLengths[] = {258, 259, 260, 300};

// Under root (which must be shorter than 200 characters): for each length n, a folder whose full
// path is n characters long holding "x.txt", and a file whose full path is n characters long.
// Returns the full paths of those folders and files through made (when given). false when the
// tree could not be made.
inline bool MakeLongTree(const std::wstring& root, std::map<std::wstring, std::string>* made = nullptr) {
  if (!MakeLongFolders(root)) return false;
  for (size_t n : kLongTreeLengths) {
    const std::wstring tag = std::to_wstring(n);
    const std::wstring folder = PathOfLength(root + L"\\d" + tag, n, L'd');
    if (!MakeLongFolders(folder) || !WriteLongFile(folder + L"\\x.txt", "in " + std::to_string(n))) return false;
    const std::wstring file = PathOfLength(root + L"\\f" + tag, n, L'f');
    const std::wstring parent = file.substr(0, file.rfind(L'\\'));
    if (!MakeLongFolders(parent) || !WriteLongFile(file, "file " + std::to_string(n))) return false;
    if (made) {
      (*made)[folder] = "<folder>";
      (*made)[file] = "file " + std::to_string(n);
    }
  }
  return true;
}

}  // namespace qtest
