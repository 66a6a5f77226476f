// Deletions that would remove a root of the system or of other products, told with the root.
#include "tools/CheckProtected.h"

#include "text/ProtectedFolders.h"
#include "text/ProtectedKeys.h"
#include "tools/ScriptText.h"

namespace {

std::wstring EmptiedNote(const std::vector<std::string>& emptied) {
  std::wstring note;
  for (const std::string& name : emptied) note += (note.empty() ? L"" : L", ") + (L"$(" + WideText(name) + L")");
  return note.empty() ? note : L" (" + note + (emptied.size() == 1 ? L" expands" : L" expand") + L" to nothing)";
}

}  // namespace

std::wstring ProtectedFolderProblem(const char* element, const std::string& rawSrc, const std::wstring& src,
                                    const std::vector<NamedFolder>& folders, const std::vector<std::string>& emptied) {
  if (src.empty()) return L"";
  const std::wstring shown = Shown(rawSrc);
  if (IsDriveOrShareRoot(src.c_str()))
    return FormatText(
        L"<%hs> Src=\"%ls\": deletes the root of a drive or share (\"%ls\")%ls; the engine refuses "
        L"it; name the product's own folder, such as $(InstallDir)",
        element, shown.c_str(), src.c_str(), EmptiedNote(emptied).c_str());
  // The folder itself first, then a folder it holds.
  for (int pass = 0; pass < 2; ++pass) {
    for (const NamedFolder& folder : folders) {
      const wchar_t* path = folder.path.c_str();
      const wchar_t* asked = src.c_str();
      if (folder.path.empty() || !IsProtectedFolder(src.c_str(), &path, 1)) continue;
      const bool same = IsProtectedFolder(path, &asked, 1);  // each holds the other
      if (same != (pass == 0)) continue;
      const std::wstring what =
          folder.builtin ? L"the built-in folder $(" + WideText(folder.name) + L")" : WideText(folder.name);
      const std::wstring fix = folder.builtin ? L", such as $(" + WideText(folder.name) + L")\\<Product>" : L"";
      if (same)
        return FormatText(
            L"<%hs> Src=\"%ls\": deletes %ls (%ls) as a whole%ls; the engine refuses it; name the "
            L"product's own folder below it%ls",
            element, shown.c_str(), what.c_str(), path, EmptiedNote(emptied).c_str(), fix.c_str());
      return FormatText(
          L"<%hs> Src=\"%ls\": deletes %ls as a whole, which holds %ls%ls; the engine refuses it; name "
          L"the product's own folder%ls",
          element, shown.c_str(), src.c_str(), what.c_str(), EmptiedNote(emptied).c_str(), fix.c_str());
    }
  }
  return L"";
}

std::wstring ProtectedKeyProblem(const std::wstring& root, const std::wstring& subKey, const std::string& rawSubKey,
                                 const std::vector<std::string>& emptied) {
  if (!IsProtectedRegistryKey(root.c_str(), subKey.c_str())) return L"";
  return FormatText(
      L"<DelRegister> SubKey=\"%ls\": deletes %ls\\%ls as a whole, a key of the system or of every "
      L"product%ls; the engine refuses it; name the product's own key below it, or a ValueName",
      Shown(rawSubKey).c_str(), root.c_str(), subKey.c_str(), EmptiedNote(emptied).c_str());
}
