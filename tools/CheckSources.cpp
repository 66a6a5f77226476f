// Where a Src comes from and where the product goes, read from the script's text.
#include "tools/CheckSources.h"

#include <cwctype>

#include "tools/ScriptText.h"

namespace {

// Judges from text alone, without looking at the disk, where a Src would be read from and whether
// the install folder is absolute. SourceProblem follows the leading references of a Src itself and
// then sorts what is left into absolute or relative, while InstallDirProblem gets its path already
// expanded. Both give an empty string when there is nothing to tell, and otherwise a message that
// ends in a path to write instead.
bool IsAbsoluteText(const std::string& text) {
  // "C:file" and "\file" pass neither test: Windows completes them from the current folder or
  // drive, so they are treated as relative.
  const bool drive =
      text.size() >= 3 && isalpha((unsigned char)text[0]) && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
  const bool share = text.size() >= 3 && (text[0] == '\\' || text[0] == '/') && (text[1] == '\\' || text[1] == '/') &&
                     text[2] != '\\' && text[2] != '/';
  return drive || share;
}

// The file name at the end of a path, for the fix.
std::string LastPart(const std::string& path) {
  // Separators at the end go first, so "D:\out\app\" gives "app" and not an empty name.
  std::string p = path;
  while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  const size_t cut = p.find_last_of("\\/:");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

}  // namespace

// The same rule as IsAbsoluteText, for wide text; the two have to change together, or a Src and an
// install folder would be judged differently.
bool IsAbsoluteFolder(const std::wstring& path) {
  const bool drive = path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
  const bool share = path.size() >= 3 && (path[0] == L'\\' || path[0] == L'/') &&
                     (path[1] == L'\\' || path[1] == L'/') && path[2] != L'\\' && path[2] != L'/';
  return drive || share;
}

std::wstring SourceProblem(const char* element, const std::string& rawSrc, const VariableTexts& variables) {
  // A RunRegFile Src carries its own quotes (regedit gets it as it is).
  std::string text = rawSrc;
  while (!text.empty() && (text[0] == '"' || text[0] == ' ')) text.erase(0, 1);
  std::string emptied;  // a leading variable that is empty as written
  // The limit ends a loop of variables that name each other; what still begins with a reference
  // after 32 rounds is passed over below.
  for (int depth = 0; depth < 32; ++depth) {
    if (text.compare(0, 2, "$(") != 0) break;
    const size_t close = text.find(')');
    if (close == std::string::npos) return L"";  // told by the reference check
    const std::string name = text.substr(2, close - 2);
    if (variables.builtins.count(name)) return L"";
    auto it = variables.values.find(name);
    if (it == variables.values.end()) return L"";  // told by the reference check
    if (it->second.empty() && emptied.empty()) emptied = name;
    // Only the leading reference is replaced, since the beginning decides where the path lies.
    // With ResourceRoot written as "$(srcroot)\PackageFiles", "$(ResourceRoot)\a.dll" becomes
    // "$(srcroot)\PackageFiles\a.dll", and the next round stops at the built-in srcroot.
    text = it->second + text.substr(close + 1);
  }
  while (!text.empty() && (text.back() == '"' || text.back() == ' ')) text.pop_back();
  if (text.empty() || text.compare(0, 2, "$(") == 0) return L"";
  const std::wstring shown = Shown(rawSrc);
  if (IsAbsoluteText(text))
    return FormatText(
        L"<%hs> Src=\"%ls\": a path of the machine that builds the installer, not of the package; "
        L"put the file below PackageFiles and write $(srcroot)\\PackageFiles\\%ls",
        element, shown.c_str(), WideText(LastPart(text)).c_str());
  std::string inPackage = text;
  while (!inPackage.empty() && (inPackage[0] == '\\' || inPackage[0] == '/')) inPackage.erase(0, 1);
  // Keeps the folder from appearing twice in the proposed path: "\PackageFiles\a.reg" is cut to
  // "a.reg" and shown as "$(srcroot)\PackageFiles\a.reg".
  if (inPackage.compare(0, 13, "PackageFiles\\") == 0) inPackage.erase(0, 13);
  const std::wstring why = emptied.empty() ? std::wstring() : L" ($(" + WideText(emptied) + L") expands to nothing)";
  return FormatText(
      L"<%hs> Src=\"%ls\": a relative path%ls, read from the folder the installer runs in, not from "
      L"the package; write $(srcroot)\\PackageFiles\\%ls",
      element, shown.c_str(), why.c_str(), WideText(inPackage).c_str());
}

std::wstring InstallDirProblem(const std::wstring& expanded, const std::string& raw) {
  if (IsAbsoluteFolder(expanded)) return L"";
  // Leading separators, as a variable that expands to nothing leaves them, are cut so that the
  // proposal joins cleanly: "\App" becomes "$(pf32)\App".
  std::wstring fix = expanded;
  while (!fix.empty() && (fix[0] == L'\\' || fix[0] == L'/')) fix.erase(0, 1);
  return FormatText(
      L"<InstallDir> \"%ls\": not an absolute folder (it is \"%ls\"): the product would go below "
      L"whatever folder is current when the installer runs; begin it with a built-in folder, such as "
      L"$(pf32)\\%ls",
      Shown(raw).c_str(), expanded.c_str(), fix.empty() ? L"Maker\\Product" : fix.c_str());
}
