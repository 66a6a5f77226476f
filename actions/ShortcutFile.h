// Shell shortcuts (.lnk files) written through the system's Shell Link object.
#pragma once
#include "sys/ComCreate.h"
#include <windows.h>

#include <cstdint>

#include "text/TextUtil.h"

constexpr size_t kShortcutPathLength = 500;  // the link path handed to IPersistFile::Save

// The paths of one shortcut, without side effects: folder = root + "\" + subfolder; link =
// folder + "\" + name, with ".lnk" appended unless the name's extension (after its last ".") is
// ".lnk" in any letter case; workingFolder = the target before its last "\" (the whole target when
// it has none). 0, or Q_E_SMALLBUF when one of them does not fit (all three are then empty).
uint32_t PlanShortcutPaths(const wchar_t* root, const wchar_t* subfolder, const wchar_t* name, const wchar_t* target,
                           wchar_t (&folder)[Q_PATH], wchar_t (&link)[kShortcutPathLength],
                           wchar_t (&workingFolder)[Q_PATH]);

// Creates the folder (CreateDirectoryTree: a folder path with a "." anywhere loses its last
// component, which is then not created) and writes the shortcut: the target, its folder as the
// working folder, show command SW_SHOW, the icon from icon (or the target when icon is empty) with
// iconIndex, and the arguments when there are any. Fails only when the paths do not fit or the
// folder cannot be created (the error of CreateDirectoryTree); when COM, the Shell Link object or
// the save fails nothing is written and the result is still 0. COM is initialised and
// uninitialised on the calling thread around each shortcut.
uint32_t CreateShortcutFile(const wchar_t* root, const wchar_t* subfolder, const wchar_t* name, const wchar_t* target,
                            const wchar_t* icon, int32_t iconIndex, const wchar_t* arguments);

// Creates the Shell Link object; tests replace it to see a failed creation.
using ShellLinkCreator = ComObjectCreator;
// Sets the creator (null restores CoCreateInstance) and returns the previous one.
ShellLinkCreator SetShellLinkCreatorForTest(ShellLinkCreator creator);
