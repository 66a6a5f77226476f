// The "\\?\" form of paths shared by the file operations' tree walks, and the forms handed back to
// the path-based calls. Internal to sys/.
#pragma once
#include <cstddef>
#include <string>

// The longest path the system takes in the "\\?\" form.
constexpr size_t kLongPathLimit = 32767;

// The "\\?\" form of a path: "\\?\C:\..." for a drive path, "\\?\UNC\server\share\..." for a
// network path, made absolute first; a path already in that form, or a device path, stays as it
// is. false when the path is empty or cannot be made absolute.
bool LongForm(const std::wstring& path, std::wstring* out);
// The form handed to the layer's path-based operations (the in-use fallbacks, which compare and
// rebuild paths): the path as the caller wrote it while it is shorter than Q_PATH, else the
// "\\?\" form.
const wchar_t* CallablePath(const std::wstring& plain, const std::wstring& longForm);
// Without its closing backslashes (a drive root "C:\" keeps its own).
std::wstring WithoutClosingSlash(std::wstring path);
