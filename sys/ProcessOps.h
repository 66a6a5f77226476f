// Process operations: starting a program through the shell, ending processes by image name, path
// or id, finding a process's window, enabling a privilege.
#pragma once
#include <windows.h>

#include <cstdint>

#include "sys/Handles.h"
#include "text/TextUtil.h"

// waitTime: 0 does not wait, INFINITE waits without limit. 0 once started, else the Win32 error.
[[nodiscard]] uint32_t RunProgram(const wchar_t* file, const wchar_t* parameters, int hidden, DWORD waitTime);
// Each process is opened once by its id; its image path is read and it is ended through that one
// handle.
[[nodiscard]] uint32_t KillProcessByName(const wchar_t* name);
// The OpenProcess the process-ending functions call; a test replaces it to hand out a handle to
// another process for a second open of an id (as a reused id would). Returns the one replaced.
using ProcessOpener = decltype(&::OpenProcess);
ProcessOpener SetProcessOpenerForTest(ProcessOpener opener);
// True when the process has ended.
[[nodiscard]] bool KillProcessById(DWORD id);
// KillProcessById with the reason kept: 0 when the process has ended, the error of OpenProcess when
// it cannot be opened (ERROR_INVALID_PARAMETER for an id no process has), ERROR_TIMEOUT (1460) when
// it is still running after the waits.
[[nodiscard]] uint32_t EndProcessById(DWORD id);
HWND FindProcessWindow(DWORD id);
[[nodiscard]] bool EnablePrivilege(const wchar_t* privilege, bool enable);
// The image path of the process that started this one, when that process still runs and was
// started before this one (a process id can be reused). 0, or a Win32 error (ERROR_NOT_FOUND when
// there is no such parent); path is empty unless the result is 0.
[[nodiscard]] uint32_t ParentProcessImagePath(wchar_t (&path)[Q_PATH]);

// How StartInheriting shows the new process's first window.
enum class StartWindow { kDefault, kHidden };

// Starts command (its program quoted first; application names the program file, or null to take it
// from command) with the given current folder (null: this one) and no console of its own, so that it
// gets none of this process's standard handles. The new process inherits exactly one handle of this
// process, handle (made inheritable for the start only), as its standard input or output; where
// the system cannot list inherited handles it is the one inheritable handle this process makes,
// so callers start such processes from one thread. 0 and the process (and its id) in *process, or
// the error of the start; process may be null.
enum class InheritedAs { kStandardInput, kStandardOutput };
[[nodiscard]] uint32_t StartInheriting(const wchar_t* application, const wchar_t* command, const wchar_t* folder,
                                       StartWindow window, HANDLE handle, InheritedAs as, CHandle* process,
                                       DWORD* processId = nullptr);
