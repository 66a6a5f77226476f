// Parts of a file name read from its text alone, without asking the file system.
#pragma once
#include <string>

// The extension of the path's last component, from its last "." on (".exe", "." for a name that
// ends with a dot), or "" when that component has no ".". Components end at "\", "/" and ":" (a
// drive, or a stream name after the file's), so a "." in a folder name is never taken. The result
// points into path (or is a constant ""); a null path gives "".
const wchar_t* PathExtension(const wchar_t* path);

// The path with "/" made "\\" and doubled backslashes collapsed in one pass from the left (a
// leading "\\\\" of a network path stays).
std::wstring CollapseSeparators(const std::wstring& path);
