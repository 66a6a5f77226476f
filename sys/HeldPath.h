// A path opened from its volume, one component at a time: each folder is opened relative to the
// held handle of the folder before it, as itself (a link or junction is refused, never followed),
// and checked against its parent's listing, so that what is opened at the end is the entry the
// path names in folders that are really on the way. The program runs elevated while its user
// can change their own folders: a path the user gave or controls leads nowhere else this way.
//
// Each folder is open until the object is destroyed; with keepInPlace, without delete sharing, so
// that nobody can rename, replace or delete it meanwhile (a path by name then still leads to the held
// folders). What is opened through the last folder is opened relative to its handle.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sys/Handles.h"
#include "sys/UserAccess.h"

// Splits a full path ("X:\...", or "\\server\share\..." of a share) into its root ("\\?\X:\",
// "\\?\UNC\server\share\") and its components. Q_E_INVALIDARG for a relative path, one in the
// device or "\\?\" namespaces, or a component that is not a plain name (IsPlainName).
[[nodiscard]] uint32_t SplitFullPath(const wchar_t* path, std::wstring* root, std::vector<std::wstring>* components);
// A name that names an entry of a folder and nothing else: not empty, "." or "..", no stream
// (":"), no wildcard, separator or control character, no trailing dot or blank, and not a device
// name ("CON", "NUL", "COM1", ... with or without an extension).
bool IsPlainName(const std::wstring& name);

class CHeldPath {
 public:
  CHeldPath() = default;
  CHeldPath(const CHeldPath&) = delete;
  CHeldPath& operator=(const CHeldPath&) = delete;

  // Opens the folder path (full, see SplitFullPath) and every folder above it. With create, a
  // missing folder is made where the user may add one (access); with keepInPlace, every folder below
  // the root is held without delete sharing. 0; Q_E_INVALIDARG for a path SplitFullPath refuses;
  // ERROR_CANT_ACCESS_FILE for a link, a junction or an entry that is not what its folder lists;
  // ERROR_DIRECTORY for a file on the way; ERROR_ACCESS_DENIED where the user could not make a
  // missing folder; a Win32 error of the opening otherwise.
  [[nodiscard]] uint32_t OpenFolder(const wchar_t* path, bool create, bool keepInPlace, const CUserAccess& access);
  // Lets every folder go.
  void Close() {
    m_chain.clear();
    m_path.clear();
  }
  // The innermost folder opened (null before OpenFolder succeeded).
  HANDLE Folder() const { return m_chain.empty() ? nullptr : m_chain.back().Get(); }
  // The folder's full path as OpenFolder took it, without a closing "\".
  const std::wstring& Path() const { return m_path; }

  // Opens the entry name of Folder() as itself, relative to its handle: folder true for a folder,
  // false for a regular file. 0; ERROR_FILE_NOT_FOUND when there is none; Q_E_INVALIDARG for a
  // name that is not plain; ERROR_CANT_ACCESS_FILE for a link, a device, a file with more than one
  // name, or an entry that is not what the listing shows; ERROR_DIRECTORY for the other kind.
  [[nodiscard]] uint32_t OpenEntry(const wchar_t* name, bool folder, ACCESS_MASK access, ULONG share,
                                   CHandle* out) const;
  // Opens the regular file name of Folder() for appending only (FILE_APPEND_DATA), creating it
  // when missing: the new file only where the user may add a file to the folder, an existing one
  // only when the user may append to it (access). Errors as OpenEntry; ERROR_ACCESS_DENIED where
  // the user could not.
  [[nodiscard]] uint32_t OpenFileForAppend(const wchar_t* name, const CUserAccess& access, CHandle* out) const;
  // Removes the entry name of Folder() with everything in it, through held handles
  // (RemoveHeldTree, sys/FileTreeRemoval.h): each entry is opened relative to its held folder as
  // itself and deleted through its handle only when it is what its folder lists (a link is removed
  // itself, never walked; under Wine a followed link shows as another entry and is left) and the
  // user may delete it (access). What is left stays with the folders above it. 0 (also when there is no such entry); the first failure otherwise:
  // ERROR_CANT_ACCESS_FILE for an entry that is not what its folder lists, ERROR_ACCESS_DENIED for
  // one the user may not delete, ERROR_FILENAME_EXCED_RANGE below kMaxTreeDepth, a Win32 error.
  [[nodiscard]] uint32_t RemoveTree(const wchar_t* name, const CUserAccess& access) const;

 private:
  std::vector<CHandle> m_chain;
  std::wstring m_path;
};
