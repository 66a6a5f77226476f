// Process operations: starting a program through the shell, ending processes by image name, path
// or id, finding a process's window, enabling a privilege.
#pragma once
#include <windows.h>

#include <cstdint>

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
