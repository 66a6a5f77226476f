// The file operations left to the next restart and the files moved aside for it (see
// sys/RestartQueue.h). Every delayed MoveFileExW of the program goes through here, so that the
// count behind the run's exit code and the observer see all of them.
#include "sys/RestartQueue.h"

#include <windows.h>

#include <cstddef>
#include <cwchar>
#include <new>

#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// File operations of this process left to the next restart (replaced or deleted files in use).
volatile LONG g_delayedOperations = 0;
RestartOperationObserver g_restartObserver = nullptr;
void* g_restartObserverContext = nullptr;

// MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT; a counted operation the system took is counted and
// told to the observer. subject is the file the operation is for, when that is not from itself.
uint32_t QueueAtRestart(const wchar_t* from, const wchar_t* to, const wchar_t* subject, RestartCount count) {
  if (!MoveFileExW(from, to, MOVEFILE_DELAY_UNTIL_REBOOT)) return LastErrorOr();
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
  CRITICAL_SECTION lock;
  MovedAsideRecord records[kMovedAsideRecords];
  size_t next = 0;
  size_t count = 0;
  // The lock lives as long as the process: the engine's clean-up at exit, which runs after
  // static objects made later than the engine are destroyed, still asks.
  MovedAsideLog() { InitializeCriticalSection(&lock); }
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
  EnterCriticalSection(&log.lock);
  log.records[log.next] = record;
  log.next = (log.next + 1) % kMovedAsideRecords;
  if (log.count < kMovedAsideRecords) ++log.count;
  LeaveCriticalSection(&log.lock);
}

}  // namespace

uint32_t QueueDeleteAtRestart(const wchar_t* path, const wchar_t* subject, RestartCount count) {
  return QueueAtRestart(path, nullptr, subject, count);
}

uint32_t QueueMoveAtRestart(const wchar_t* from, const wchar_t* to, const wchar_t* subject, RestartCount count) {
  return QueueAtRestart(from, to, subject, count);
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
  EnterCriticalSection(&log.lock);
  // The newest record first: a path may have been used again and moved aside once more.
  for (size_t i = 0; i < log.count && !now[0]; ++i) {
    const MovedAsideRecord& r = log.records[(log.next + kMovedAsideRecords - 1 - i) % kMovedAsideRecords];
    if (CompareNoCaseW(full, r.full) == 0 || (r.longName[0] && CompareNoCaseW(full, r.longName) == 0) ||
        (r.shortName[0] && CompareNoCaseW(full, r.shortName) == 0))
      CopyInto(now, r.now);
  }
  LeaveCriticalSection(&log.lock);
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
