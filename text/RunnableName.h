// Whether the shell would run a file of this name when it is opened or lies in a Startup folder:
// programs, scripts, shortcuts and the like. A file the elevated run writes for its user (its log)
// never gets such a name.
#pragma once

// True for a name whose extension is one the shell runs or hands to an interpreter (".exe",
// ".cmd", ".bat", ".com", ".ps1", ".vbs", ".js", ".lnk", ".scr", ".pif", ".msi", ".hta", ".reg"
// and more), compared without regard to letter case and after blanks and dots at the end, which
// the system drops from a name. A null or empty name is not runnable.
bool IsShellRunnableName(const wchar_t* name);
