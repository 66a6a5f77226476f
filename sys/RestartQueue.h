// The file operations this process leaves to the next restart: deletions and moves that the system
// carries out when it starts again (MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT), the count of
// them that decides the run's exit code (3010), the one observer told of each, and the files moved
// aside into "_@" temporary names because they could not be deleted now. Results are 0 or the
// failing call's Win32 error code (Q_E_GENERAL when it left none).
#pragma once
#include <cstdint>

#include "text/TextUtil.h"

// Whether a queued operation counts among this run's operations left to the restart (and is told
// to the observer). The program's own file, moved away by its own uninstallation, does not.
enum class RestartCount { kCounted, kUncounted };

// Leaves the deletion of path to the next restart. subject is the file the caller asked to remove
// or replace when that is not path itself (null: path).
[[nodiscard]] uint32_t QueueDeleteAtRestart(const wchar_t* path, const wchar_t* subject = nullptr,
                                            RestartCount count = RestartCount::kCounted);
// Leaves the move of from to the name to to the next restart; nothing may be at to by then (an
// operation queued before it deletes what is there). subject as above (null: from).
[[nodiscard]] uint32_t QueueMoveAtRestart(const wchar_t* from, const wchar_t* to, const wchar_t* subject = nullptr,
                                          RestartCount count = RestartCount::kCounted);

// How many file operations of this process were left to the next restart so far (counted ones).
uint32_t DelayedFileOperations();

// Called on the thread of the file operation after each counted operation the system took for the
// next restart: subject is the file the caller asked to remove or replace (a file moved aside first
// is deleted at restart under another name), from and to the delayed move itself (to null: a
// deletion). One observer per process; null removes it. Set it before other threads use files.
using RestartOperationObserver = void (*)(void* context, const wchar_t* subject, const wchar_t* from,
                                          const wchar_t* to);
void SetRestartOperationObserver(RestartOperationObserver observer, void* context);

// Cancels the operations left to the next restart (by this process or an earlier one) that name
// path as their source or target, before the caller writes or creates path, so that the restart
// neither deletes nor replaces what is written now. A move onto path becomes the deletion of its
// source (a waiting "_Discard_" copy is not left behind). Each cancelled operation is told to the
// cancel observer. Cheap when nothing names the path: the names in the system's list are read
// once per process and kept with the operations queued since. 0 or the registry's error.
[[nodiscard]] uint32_t CancelRestartOperationsFor(const wchar_t* path);
// Called after each cancelled operation: from and to as the system's list held them (to null: a
// deletion), replacement the deletion queued in place of a move onto the path (null: none). One
// observer per process; null removes it.
using RestartCancelObserver = void (*)(void* context, const wchar_t* from, const wchar_t* to,
                                       const wchar_t* replacement);
void SetRestartCancelObserver(RestartCancelObserver observer, void* context);

// Moves a file that cannot be deleted out of its folder into a "_@" temporary name (in the place
// ChooseTemporaryPlace gives) and leaves the temporary file's deletion to the next restart; the
// restart-time deletion names only that unique name, never the path, which a later installation
// may use again. A file that cannot even be moved now stays until the restart moves it to the
// temporary name. *scheduled becomes true on success; count says whether the operations count
// among this run's.
[[nodiscard]] uint32_t MoveAsideForRestart(const wchar_t* path, bool* scheduled,
                                           RestartCount count = RestartCount::kCounted);
// Moves a file in use (the running program's own file) aside as MoveAsideForRestart does, without
// counting it among this run's operations left to the restart. 0 and the name the file has now;
// the file must be movable now (a file that is only moved at the restart fails with Q_E_GENERAL).
[[nodiscard]] uint32_t MoveAsideUntilRestart(const wchar_t* path, wchar_t (&now)[Q_PATH]);
// Where the file that was at path is now when this process moved it aside into a "_@" temporary
// name because it could not be deleted (a file in use, such as the running program's own file):
// true and that name. Compared ignoring case in the full, long and short forms the path had.
bool MovedAsideTo(const wchar_t* path, wchar_t (&now)[Q_PATH]);
// The folder for the "_@" temporary name of a file that cannot be deleted: "<windows>\TEMP\" when
// the path starts with the Windows folder's first character, else the root of the path's drive
// (or of programPath's drive when the path has none).
void ChooseTemporaryPlace(const wchar_t* path, const wchar_t* windowsFolder, const wchar_t* programPath,
                          wchar_t (&place)[Q_PATH]);
