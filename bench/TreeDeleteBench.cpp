// Times ways of deleting a package-shaped folder tree (folders of many small files): each way
// removes the whole tree, listing included, and the rounds interleave the ways on fresh trees.
//   DeleteFileW        FindFirstFileW listing, DeleteFileW / RemoveDirectoryW by full path
//   RemoveDirTree      the program's RemoveDirectoryTree
//   open+query+disp    relative NtCreateFile, attributes and id queried, disposition set, closed
//   open+id+disp       the same without the attribute query
//   open+disp          relative NtCreateFile, disposition set, closed
//   deleteonclose      relative NtCreateFile with FILE_DELETE_ON_CLOSE, closed
//   doc+id             the same with the id queried before the close
//   NtDeleteFile       NtDeleteFile relative to the held folder
//   open+name+disp     relative NtCreateFile, the file's name queried, disposition set, closed
//   open+all+disp      the same with one query of all its information (name, attributes, id)
// The handle-relative ways hold every folder from its listing to its removal, as the program does.
// Prints the median milliseconds of each way. Under WINEDEBUG=+server,+debugstr the trace marks
// each way's start and end ("way-begin <name>", "way-end <name>") so its server requests can be
// counted.
// usage: TreeDeleteBench.exe <scratch folder> [files] [folders] [file bytes] [rounds]
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "sys/FileIdentity.h"
#include "sys/FileOps.h"
#include "sys/Handles.h"

namespace {

double Now() { return BenchNowMs(); }

using NtQueryFn = decltype(&::NtQueryInformationFile);
using NtDeleteFileFn = LONG(NTAPI*)(POBJECT_ATTRIBUTES);
NtQueryFn g_query;
NtDeleteFileFn g_delete;

// The parent of root must exist and root itself must not: CreateDirectoryW fails on an existing
// folder, so a tree left by an earlier run ends the benchmark instead of being mixed into a new
// one.
bool MakeTree(const std::wstring& root, int files, int folders, const std::vector<char>& bytes) {
  if (!CreateDirectoryW(root.c_str(), nullptr)) return false;
  for (int d = 0; d < folders; ++d) {
    const std::wstring folder = root + L"\\dir" + std::to_wstring(d);
    if (!CreateDirectoryW(folder.c_str(), nullptr)) return false;
  }
  for (int i = 0; i < files; ++i) {
    // Files go round the folders in turn: with 20 folders, file45 lands in dir5. folders must not
    // be zero when there are files.
    const std::wstring path = root + L"\\dir" + std::to_wstring(i % folders) + L"\\file" + std::to_wstring(i) + L".bin";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(h);
    if (!ok) return false;
  }
  return true;
}

// By full path, as DeleteFileW callers do.
bool DeleteByPath(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    // Following these two entries would recurse into the folder itself or climb out of the tree.
    if (!wcscmp(entry.cFileName, L".") || !wcscmp(entry.cFileName, L"..")) continue;
    const std::wstring path = folder + L"\\" + entry.cFileName;
    // The deleting call stands before "&& ok" in both branches, so an earlier failure is
    // remembered without stopping the remaining deletions.
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ok = DeleteByPath(path) && ok;
    else
      ok = DeleteFileW(path.c_str()) && ok;
  } while (FindNextFileW(find, &entry));
  // The search handle holds the folder open, so it has to be closed before RemoveDirectoryW can
  // make the folder disappear.
  FindClose(find);
  return RemoveDirectoryW(folder.c_str()) && ok;
}

struct Entry {
  std::wstring name;
  DWORD attributes;
};

// Appends the entries of an open folder, without the two dot entries. Returns true only when the
// listing ran to its end; after a failure entries may hold part of it.
bool List(HANDLE folder, std::vector<Entry>* entries) {
  // LONGLONG elements give the 8-byte alignment the directory records need; 8 * 1024 of them make
  // a buffer of 65536 bytes.
  std::vector<LONGLONG> buffer(8 * 1024);
  // The first call restarts the scan from the beginning; later calls must use the plain class to
  // continue, or the loop would read the first batch forever.
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), (DWORD)(buffer.size() * sizeof(LONGLONG))))
      return GetLastError() == ERROR_NO_MORE_FILES;
    kind = FileIdBothDirectoryInfo;
    const BYTE* record = reinterpret_cast<const BYTE*>(buffer.data());
    for (;;) {
      const FILE_ID_BOTH_DIR_INFO* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(record);
      // FileName has no terminator and its length is in bytes: 18 bytes are 9 characters. The name
      // is copied because the next batch overwrites the buffer.
      std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") entries->push_back({name, info->FileAttributes});
      // Offsets are relative to the current record, and 0 marks the last one of the batch.
      if (!info->NextEntryOffset) break;
      record += info->NextEntryOffset;
    }
  }
}

// Through the program's own relative open (sys/FileIdentity.h).
HANDLE OpenRelative(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG options) {
  CHandle handle;
  if (OpenRelativeEntry(parent, name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                        options | FILE_OPEN_FOR_BACKUP_INTENT, &handle) != 0)
    return nullptr;
  return handle.Detach();
}

// The id is dropped, as the query is made for its cost; a zero id counts as a failure.
bool QueryId(HANDLE handle) {
  LARGE_INTEGER index = {};
  IO_STATUS_BLOCK io = {};
  return g_query(handle, &io, &index, sizeof index, (FILE_INFORMATION_CLASS)6) >= 0 && index.QuadPart != 0;
}

// Marks the object for deletion, which takes effect when its last handle closes. The handle needs
// DELETE access, and a folder must already be empty.
bool SetDisposition(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

enum class Way {
  kOpenQueryDisp,
  kOpenIdDisp,
  kOpenDisp,
  kDeleteOnClose,
  kDeleteOnCloseId,
  kNtDeleteFile,
  kOpenNameDisp,
  kOpenAllDisp
};

// The file's name (kind 9, FileNameInformation) or all its information with the name (kind 18,
// FileAllInformation), into a buffer on the stack.
bool QueryName(HANDLE handle, ULONG kind) {
  LONGLONG buffer[256];
  IO_STATUS_BLOCK io = {};
  return g_query(handle, &io, buffer, sizeof buffer, (FILE_INFORMATION_CLASS)kind) >= 0;
}

bool DeleteFileRelative(HANDLE parent, const std::wstring& name, Way way) {
  if (way == Way::kNtDeleteFile) {
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = text.MaximumLength = (USHORT)(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
    return g_delete(&attributes) >= 0;
  }
  const bool onClose = way == Way::kDeleteOnClose || way == Way::kDeleteOnCloseId;
  HANDLE file = OpenRelative(parent, name, DELETE | FILE_READ_ATTRIBUTES | (onClose ? 0 : FILE_WRITE_ATTRIBUTES),
                             FILE_NON_DIRECTORY_FILE | (onClose ? FILE_DELETE_ON_CLOSE : 0));
  if (!file) return false;
  bool ok = true;
  if (way == Way::kOpenQueryDisp) {
    FILE_BASIC_INFO basic;
    ok = GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) != 0;
  }
  if (way == Way::kOpenQueryDisp || way == Way::kOpenIdDisp || way == Way::kDeleteOnCloseId) ok = QueryId(file) && ok;
  if (way == Way::kOpenNameDisp) ok = QueryName(file, 9) && ok;
  if (way == Way::kOpenAllDisp) ok = QueryName(file, 18) && ok;
  if (!onClose) ok = SetDisposition(file) && ok;
  CloseHandle(file);
  return ok;
}

// Empties the held folder but leaves the folder itself to the caller, which marks it through its
// own handle and closes it. Handles stay open along the path of the recursion, one per level.
bool DeleteHeldTree(HANDLE folder, Way way) {
  std::vector<Entry> entries;
  // The listing is complete before the first deletion, so the scan never runs over a folder that
  // is changing.
  if (!List(folder, &entries)) return false;
  bool ok = true;
  for (const Entry& e : entries) {
    if (e.attributes & FILE_ATTRIBUTE_DIRECTORY) {
      HANDLE child = OpenRelative(folder, e.name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | DELETE, 0);
      if (!child) return false;
      // A child folder is marked only once its contents are gone, since Windows refuses the mark
      // on a folder that is not empty.
      ok = DeleteHeldTree(child, way) && SetDisposition(child) && ok;
      // Must happen before the parent is marked: until this handle closes, the child still exists
      // and keeps the parent from being empty.
      CloseHandle(child);
    } else {
      ok = DeleteFileRelative(folder, e.name, way) && ok;
    }
  }
  return ok;
}

bool DeleteRelative(const std::wstring& root, Way way) {
  HANDLE folder =
      CreateFileW(root.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  const bool ok = DeleteHeldTree(folder, way) && SetDisposition(folder);
  CloseHandle(folder);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: TreeDeleteBench.exe scratch-folder [files] [folders] [file-bytes] [rounds]\n");
    return 2;
  }
  const std::wstring scratch = argv[1];
  const int files = argc > 2 ? _wtoi(argv[2]) : 2000;
  const int folders = argc > 3 ? _wtoi(argv[3]) : 20;
  const int size = argc > 4 ? _wtoi(argv[4]) : 32768;
  const int rounds = argc > 5 ? _wtoi(argv[5]) : 5;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  g_query = (NtQueryFn)(void*)GetProcAddress(ntdll, "NtQueryInformationFile");
  g_delete = (NtDeleteFileFn)(void*)GetProcAddress(ntdll, "NtDeleteFile");
  if (!g_query || !g_delete) return 3;
  const char* names[] = {"DeleteFileW",   "RemoveDirTree", "open+query+disp", "open+id+disp",   "open+disp",
                         "deleteonclose", "doc+id",        "NtDeleteFile",    "open+name+disp", "open+all+disp"};
  const int ways = sizeof names / sizeof names[0];
  std::vector<std::vector<double>> ms(ways);
  const std::vector<char> bytes(size, 'x');
  CreateDirectoryW(scratch.c_str(), nullptr);
  for (int round = 0; round < rounds; ++round) {
    for (int w = 0; w < ways; ++w) {
      const std::wstring root = scratch + L"\\tree" + std::to_wstring(round) + L"_" + std::to_wstring(w);
      if (!MakeTree(root, files, folders, bytes)) {
        fprintf(stderr, "making the tree failed: %lu\n", GetLastError());
        return 4;
      }
      // A mark in the trace of "WINEDEBUG=+server,+debugstr" runs, to count each way's requests.
      OutputDebugStringA((std::string("way-begin ") + names[w]).c_str());
      const double t = Now();
      bool ok;
      if (w == 0)
        ok = DeleteByPath(root);
      else if (w == 1)
        ok = RemoveDirectoryTree(root.c_str()) == 0;
      else
        ok = DeleteRelative(root, (Way)(w - 2));
      ms[w].push_back(Now() - t);
      OutputDebugStringA((std::string("way-end ") + names[w]).c_str());
      if (!ok || GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES) {
        fprintf(stderr, "%s did not remove the tree\n", names[w]);
        return 5;
      }
    }
  }
  printf("%d files in %d folders of %d bytes, %d rounds: median ms\n", files, folders, size, rounds);
  for (int w = 0; w < ways; ++w) {
    std::sort(ms[w].begin(), ms[w].end());
    printf("%-16s %8.1f   (min %.1f, max %.1f)\n", names[w], ms[w][ms[w].size() / 2], ms[w].front(), ms[w].back());
  }
  return 0;
}
