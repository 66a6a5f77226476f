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
[[nodiscard]] uint32_t PlanShortcutPaths(const wchar_t* root, const wchar_t* subfolder, const wchar_t* name,
                                         const wchar_t* target, wchar_t (&folder)[Q_PATH],
                                         wchar_t (&link)[kShortcutPathLength], wchar_t (&workingFolder)[Q_PATH]);

// Creates the folder (CreateDirectoryTree: a folder path with a "." anywhere loses its last
// component, which is then not created) and writes the shortcut: the target, its folder as the
// working folder, show command SW_SHOW, the icon from icon (or the target when icon is empty) with
// iconIndex, and the arguments when there are any. 0 only when the shortcut was saved; else the
// first failure: the paths do not fit (Q_E_SMALLBUF), the folder cannot be created (the error of
// CreateDirectoryTree), or the HRESULT of COM, the Shell Link object, one of its settings or the
// save. COM is initialised and uninitialised on the calling thread around each shortcut (a
// thread already in the multithreaded apartment stays there).
[[nodiscard]] uint32_t CreateShortcutFile(const wchar_t* root, const wchar_t* subfolder, const wchar_t* name,
                                          const wchar_t* target, const wchar_t* icon, int32_t iconIndex,
                                          const wchar_t* arguments);

// Creates the Shell Link object; tests replace it to see a failed creation.
using ShellLinkCreator = ComObjectCreator;
// Sets the creator (null restores CoCreateInstance) and returns the previous one.
ShellLinkCreator SetShellLinkCreatorForTest(ShellLinkCreator creator);
