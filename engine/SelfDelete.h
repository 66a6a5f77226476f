// The decisions behind the deletion of the program's own file at the end of an uninstallation,
// without side effects.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kSelfDeleteCommandLength = 1024;

// The command line of the system's interpreter (systemFolder\cmd.exe) that deletes file once the
// program has ended: AutoRun commands off (/D), command extensions on and delayed expansion off
// whatever the user's settings say, then it waits for the end of its standard input (a pipe whose
// other end only the ending program holds) and tries the deletion up to 30 times, a second apart,
// stopping at the first success. Every path is quoted. 0; Q_E_INVALIDARG when file or
// systemFolder is empty or holds a character the interpreter acts on even inside quotes ("%",
// "\"", "!") or a control character: such a path never reaches the interpreter; Q_E_SMALLBUF when
// the command does not fit.
[[nodiscard]] uint32_t FormatSelfDeleteCommand(const wchar_t* systemFolder, const wchar_t* file,
                                               wchar_t (&command)[kSelfDeleteCommandLength]);
// The same for the uninstall copy in its private folder: after file, the launcher's file moved
// into that folder ("<folder>\Uninstall.exe") and then the folder itself; done when the folder is
// gone. folder null: the form above. folder is refused like file.
[[nodiscard]] uint32_t FormatSelfDeleteCommand(const wchar_t* systemFolder, const wchar_t* file, const wchar_t* folder,
                                               wchar_t (&command)[kSelfDeleteCommandLength]);

// Whether programPath is an uninstall copy in its private folder directly inside place (which may
// end with a backslash): "<place>\Uninstallation_XXXXXXXX\Uninstallation_XXXXXXXX.exe", the same
// eight hexadecimal digits twice, ignoring case.
bool IsPrivateCopyPath(const wchar_t* programPath, const wchar_t* place);

// Whether an uninstallation deletes its own program file at its end: only the uninstall copy
// (started with "/UNINSTALL_COPY" from a file named "Uninstallation_XXXXXXXX.exe", eight
// hexadecimal digits, directly in the temporary folder or in its private folder there, see
// IsPrivateCopyPath), or a program file that lies inside the
// install folder being removed. A program started from anywhere else (an installer in a
// deployment tool's cache run with "/UNINSTALL") stays. Paths compare ignoring case; tempFolder
// may end with a backslash, installDir may or may not.
bool DeletesOwnFile(int32_t isUninstallCopy, const wchar_t* programPath, const wchar_t* tempFolder,
                    const wchar_t* installDir);
