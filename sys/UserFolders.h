// The folders of the user who runs the program, from the user's profile: the known-folder API
// asked with the user's token, and accepted only inside that user's profile folder (which the
// system's list of profiles names, not a value the user can set). The program runs elevated while
// its user controls HKCU, where the folder values live: a value pointed at another user's profile
// or outside the profile never becomes a folder the program works in.
#pragma once
#include <windows.h>

#include <cstdint>

#include "text/TextUtil.h"

// The roaming application-data folder of the user of token (null: this process's). 0 and the
// path (without a closing "\"); ERROR_BAD_PATHNAME when it does not lie inside the user's profile
// folder; the Win32 error or HRESULT of a query that failed; Q_E_SMALLBUF when it does not fit.
[[nodiscard]] uint32_t ResolveUserAppData(HANDLE token, wchar_t (&out)[Q_PATH]);

// True when path names a folder strictly inside folder (letter case aside): folder, then "\", then
// at least one more character; neither may hold a "." or ".." component or a "/".
bool LiesInsideFolder(const wchar_t* path, const wchar_t* folder);
