// The file operations left to the next restart and the files moved aside for it (see
// sys/RestartQueue.h). Every delayed MoveFileExW of the program goes through here, so that the
// count behind the run's exit code and the observer see all of them.
#include "sys/RestartQueue.h"

#include <windows.h>

#include <cstddef>
#include <cwchar>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "sys/Handles.h"
#include "sys/Locks.h"

#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// File operations of this process left to the next restart (replaced or deleted files in use).
volatile LONG g_delayedOperations = 0;
RestartOperationObserver g_restartObserver = nullptr;
void* g_restartObserverContext = nullptr;

RestartCancelObserver g_cancelObserver = nullptr;
void* g_cancelObserverContext = nullptr;

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingValue[] = L"PendingFileRenameOperations";

// A name as compared: without "!" (replace) and "\??\" or "\\?\", letters A-Z lowered.
std::wstring ComparableName(const wchar_t* name) {
  std::wstring text(name ? name : L"");
  if (!text.empty() && text[0] == L'!') text.erase(0, 1);
  if (text.compare(0, 4, L"\\??\\") == 0 || text.compare(0, 4, L"\\\\?\\") == 0) text.erase(0, 4);
  if (text.compare(0, 4, L"UNC\\") == 0) text.replace(0, 4, L"\\\\");
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = (wchar_t)(c - L'A' + L'a');
  }
  // A folder's name with or without its closing separator (a drive root keeps its own).
  while (text.size() > 3 && text.back() == L'\\') text.pop_back();
  return text;
}

// The names the system's list held when first asked, with those this process queued since.
struct PendingIndex {
  CCriticalSection lock;
  bool loaded = false;
  std::unordered_set<std::wstring> names;
};

// Made on first use and never freed, as the moved-aside log below (the engine's clean-up at exit
// still queues operations). Null when that allocation failed: then every name is looked up.
PendingIndex* Index() {
  static PendingIndex* const index = new (std::nothrow) PendingIndex();
  return index;
}

// The system's list: pairs of source and target ("" for a deletion).
uint32_t ReadPending(std::vector<std::wstring>* entries, bool* present) {
  entries->clear();
  *present = false;
  CRegKey key;
  LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, key.Put());
  if (status == ERROR_FILE_NOT_FOUND) return Q_OK;
  if (status != ERROR_SUCCESS) return (uint32_t)status;
  DWORD type = 0, size = 0;
  status = RegQueryValueExW(key.Get(), kPendingValue, nullptr, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return Q_OK;
  if (status != ERROR_SUCCESS) return (uint32_t)status;
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, 0);
  status = RegQueryValueExW(key.Get(), kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  if (status != ERROR_SUCCESS) return (uint32_t)status;
  *present = true;
  // A list written by others may end without its closing empty string: the extra zeros above end it.
  const size_t end = size / sizeof(wchar_t);
  for (size_t i = 0; i < end;) {
    const std::wstring from(&data[i]);
    if (from.empty()) break;
    i += from.size() + 1;
    const std::wstring to(i < end ? &data[i] : L"");
    i += to.size() + 1;
    entries->push_back(from);
    entries->push_back(to);
  }
  return Q_OK;
}

uint32_t WritePending(const std::vector<std::wstring>& entries) {
  CRegKey key;
  const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, key.Put());
  if (opened != ERROR_SUCCESS) return (uint32_t)opened;
  if (entries.empty()) {
    const LONG deleted = RegDeleteValueW(key.Get(), kPendingValue);
    return deleted == ERROR_FILE_NOT_FOUND ? Q_OK : (uint32_t)deleted;
  }
  std::vector<wchar_t> data;
  for (const std::wstring& entry : entries) {
    data.insert(data.end(), entry.begin(), entry.end());
    data.push_back(0);
  }
  data.push_back(0);
  return (uint32_t)RegSetValueExW(key.Get(), kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                  (DWORD)(data.size() * sizeof(wchar_t)));
}

void IndexNames(PendingIndex* index, const std::vector<std::wstring>& entries) {
  for (const std::wstring& entry : entries) {
    if (!entry.empty()) index->names.insert(ComparableName(entry.c_str()));
  }
}

void NoteQueued(const wchar_t* from, const wchar_t* to) {
  PendingIndex* const index = Index();
  if (!index) return;
  CCriticalSectionGuard locked(index->lock);
  try {
    if (index->loaded) {
      wchar_t full[Q_PATH];
      for (const wchar_t* name : {from, to}) {
        if (!name || !name[0]) continue;
        const DWORD n = GetFullPathNameW(name, Q_PATH, full, nullptr);
        index->names.insert(ComparableName(n != 0 && n < Q_PATH ? full : name));
      }
    }
  } catch (const std::bad_alloc&) {
    index->loaded = false;  // read again next time
  }
}

// MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT; a counted operation the system took is counted and
// told to the observer. subject is the file the operation is for, when that is not from itself.
uint32_t QueueAtRestart(const wchar_t* from, const wchar_t* to, const wchar_t* subject, RestartCount count) {
  if (!MoveFileExW(from, to, MOVEFILE_DELAY_UNTIL_REBOOT)) return LastErrorOr();
  NoteQueued(from, to);
  if (count == RestartCount::kCounted) {
    InterlockedIncrement(&g_delayedOperations);
    if (g_restartObserver) g_restartObserver(g_restartObserverContext, subject ? subject : from, from, to);
  }
  return Q_OK;
}

// The files this process moved aside, so that a caller can learn where the file that was at a
// path is now (the running program's own file, moved aside by its own uninstallation). The names
// are kept in the forms a caller may know the path by: full, long and short.
struct MovedAsideRecord {
  wchar_t full[Q_PATH];
  wchar_t longName[Q_PATH];
  wchar_t shortName[Q_PATH];
  wchar_t now[Q_PATH];
};
constexpr size_t kMovedAsideRecords = 32;  // the oldest record gives way beyond this

struct MovedAsideLog {
  // The lock lives as long as the process: the engine's clean-up at exit, which runs after
  // static objects made later than the engine are destroyed, still asks.
  CCriticalSection lock;
  MovedAsideRecord records[kMovedAsideRecords];
  size_t next = 0;
  size_t count = 0;
};

// Made on first use and never freed: the records are 66 KB of zeros, which a static object would
// carry in the program file (the compiler puts zero-initialised objects of separate data sections
// into initialised data), and the log must outlive the engine's clean-up at exit anyway. Null when
// that allocation failed: then nothing is recorded and nothing is found.
MovedAsideLog* MovedAside() {
  static MovedAsideLog* const log = new (std::nothrow) MovedAsideLog();
  return log;
}

// The forms of a path that still names an existing file.
void PathForms(const wchar_t* path, MovedAsideRecord* record) {
  record->full[0] = record->longName[0] = record->shortName[0] = 0;
  const DWORD n = GetFullPathNameW(path, Q_PATH, record->full, nullptr);
  if (n == 0 || n >= Q_PATH) CopyInto(record->full, path);
  const DWORD l = GetLongPathNameW(record->full, record->longName, Q_PATH);
  if (l == 0 || l >= Q_PATH) record->longName[0] = 0;
  const DWORD sh = GetShortPathNameW(record->full, record->shortName, Q_PATH);
  if (sh == 0 || sh >= Q_PATH) record->shortName[0] = 0;
}

void RecordMovedAside(const MovedAsideRecord& record) {
  MovedAsideLog* const logged = MovedAside();
  if (!logged) return;
  MovedAsideLog& log = *logged;
  CCriticalSectionGuard locked(log.lock);
  log.records[log.next] = record;
  log.next = (log.next + 1) % kMovedAsideRecords;
  if (log.count < kMovedAsideRecords) ++log.count;
}

}  // namespace

uint32_t QueueDeleteAtRestart(const wchar_t* path, const wchar_t* subject, RestartCount count) {
  return QueueAtRestart(path, nullptr, subject, count);
}

uint32_t QueueMoveAtRestart(const wchar_t* from, const wchar_t* to, const wchar_t* subject, RestartCount count) {
  return QueueAtRestart(from, to, subject, count);
}

uint32_t CancelRestartOperationsFor(const wchar_t* path) {
  if (!path || !path[0]) return Q_OK;
  PendingIndex* const index = Index();
  uint32_t status = Q_OK;
  CCriticalSectionGuard locked(index ? &index->lock : nullptr);
  try {
    std::wstring wanted;
    {
      const DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);
      std::wstring full(size ? size : 1, L'\0');
      const DWORD n = size ? GetFullPathNameW(path, size, &full[0], nullptr) : 0;
      wanted = ComparableName(n != 0 && n < size ? full.substr(0, n).c_str() : path);
    }
    std::vector<std::wstring> entries;
    bool present = false;
    bool look = true;
    if (index && !index->loaded) {
      status = ReadPending(&entries, &present);
      if (status == Q_OK) {
        index->names.clear();
        IndexNames(index, entries);
        index->loaded = true;
      }
    }
    if (status == Q_OK && index && index->loaded) look = index->names.count(wanted) != 0;
    if (status == Q_OK && look) {
      status = ReadPending(&entries, &present);
      std::vector<std::wstring> kept;
      struct Cancelled {
        std::wstring from, to, replacement;
      };
      std::vector<Cancelled> cancelled;
      for (size_t i = 0; status == Q_OK && i + 1 < entries.size(); i += 2) {
        const std::wstring& from = entries[i];
        const std::wstring& to = entries[i + 1];
        const bool fromHit = ComparableName(from.c_str()) == wanted;
        const bool toHit = !to.empty() && ComparableName(to.c_str()) == wanted;
        if (!fromHit && !toHit) {
          kept.push_back(from);
          kept.push_back(to);
          continue;
        }
        Cancelled c{from, to, L""};
        if (toHit && !fromHit) {
          // What would have been moved onto the path goes at the restart instead.
          kept.push_back(from);
          kept.push_back(L"");
          c.replacement = from;
        }
        cancelled.push_back(c);
      }
      if (status == Q_OK && !cancelled.empty()) {
        status = WritePending(kept);
        if (status == Q_OK && g_cancelObserver) {
          for (const Cancelled& c : cancelled)
            g_cancelObserver(g_cancelObserverContext, c.from.c_str(), c.to.empty() ? nullptr : c.to.c_str(),
                             c.replacement.empty() ? nullptr : c.replacement.c_str());
        }
      }
      if (status == Q_OK && index) {
        index->names.clear();
        IndexNames(index, kept);
      }
    }
  } catch (const std::bad_alloc&) {
    status = Q_E_NOMEM;
    if (index) index->loaded = false;
  }
  return status;
}

void SetRestartCancelObserver(RestartCancelObserver observer, void* context) {
  g_cancelObserverContext = context;
  g_cancelObserver = observer;
}

uint32_t DelayedFileOperations() { return (uint32_t)g_delayedOperations; }

void SetRestartOperationObserver(RestartOperationObserver observer, void* context) {
  g_restartObserverContext = context;
  g_restartObserver = observer;
}

uint32_t MoveAsideForRestart(const wchar_t* path, bool* scheduled, RestartCount count) {
  wchar_t windows[Q_PATH] = {};
  const UINT n = GetSystemWindowsDirectoryW(windows, Q_PATH);
  if (n == 0 || n >= Q_PATH) windows[0] = 0;
  wchar_t self[Q_PATH] = {};
  GetModuleFileNameW(nullptr, self, Q_PATH);
  wchar_t place[Q_PATH];
  ChooseTemporaryPlace(path, windows, self, place);

  MovedAsideRecord record;
  PathForms(path, &record);
  wchar_t temporary[Q_PATH] = {};
  if (!GetTempFileNameW(place, L"_@", 0, temporary)) return LastErrorOr();
  if (!MoveFileExW(path, temporary, MOVEFILE_REPLACE_EXISTING)) {
    if (!DeleteFileW(temporary)) return LastErrorOr();
    // The file stays at its path until the restart moves it to the temporary name and the
    // deletion below removes it there.
    QRETURN_IF(QueueMoveAtRestart(path, temporary, path, count));
  } else {
    CopyInto(record.now, temporary);
    RecordMovedAside(record);
  }
  QRETURN_IF(QueueDeleteAtRestart(temporary, path, count));
  *scheduled = true;
  return Q_OK;
}

bool MovedAsideTo(const wchar_t* path, wchar_t (&now)[Q_PATH]) {
  now[0] = 0;
  if (!path || !path[0]) return false;
  wchar_t full[Q_PATH];
  const DWORD n = GetFullPathNameW(path, Q_PATH, full, nullptr);
  if (n == 0 || n >= Q_PATH) CopyInto(full, path);
  MovedAsideLog* const logged = MovedAside();
  if (!logged) return false;
  MovedAsideLog& log = *logged;
  CCriticalSectionGuard locked(log.lock);
  // The newest record first: a path may have been used again and moved aside once more.
  for (size_t i = 0; i < log.count && !now[0]; ++i) {
    const MovedAsideRecord& r = log.records[(log.next + kMovedAsideRecords - 1 - i) % kMovedAsideRecords];
    if (CompareNoCaseW(full, r.full) == 0 || (r.longName[0] && CompareNoCaseW(full, r.longName) == 0) ||
        (r.shortName[0] && CompareNoCaseW(full, r.shortName) == 0))
      CopyInto(now, r.now);
  }
  return now[0] != 0;
}

uint32_t MoveAsideUntilRestart(const wchar_t* path, wchar_t (&now)[Q_PATH]) {
  now[0] = 0;
  if (!path || wcslen(path) < 4) return Q_E_INVALIDARG;
  bool scheduled = false;
  QRETURN_IF(MoveAsideForRestart(path, &scheduled, RestartCount::kUncounted));
  return MovedAsideTo(path, now) ? Q_OK : Q_E_GENERAL;
}

void ChooseTemporaryPlace(const wchar_t* path, const wchar_t* windowsFolder, const wchar_t* programPath,
                          wchar_t (&place)[Q_PATH]) {
  place[0] = 0;
  if (!path || !path[0]) return;
  if (windowsFolder && windowsFolder[0] && path[0] == windowsFolder[0]) {
    CopyInto(place, windowsFolder);
    AppendTo(place, L"\\TEMP\\");
    return;
  }
  const wchar_t drive = path[1] == L':' ? path[0] : (programPath ? programPath[0] : 0);
  (void)BoundedFormatW(place, Q_PATH, L"%lc:\\", drive);  // three characters fit
}
