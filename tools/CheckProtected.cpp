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
    return FormatText(L"<%hs> Src=\"%ls\": deletes the root of a drive or share (\"%ls\")%ls; the engine refuses "
                      L"it; name the product's own folder, such as $(InstallDir)",
                      element, shown.c_str(), src.c_str(), EmptiedNote(emptied).c_str());
  for (const NamedFolder& folder : folders) {
    const wchar_t* path = folder.path.c_str();
    if (folder.path.empty() || !IsProtectedFolder(src.c_str(), &path, 1)) continue;
    const wchar_t* asked = src.c_str();
    const bool same = IsProtectedFolder(path, &asked, 1);  // each holds the other
    if (same)
      return FormatText(L"<%hs> Src=\"%ls\": deletes the built-in folder $(%hs) (%ls) as a whole%ls; the engine "
                        L"refuses it; name the product's own folder below it, such as $(%hs)\\<Product>",
                        element, shown.c_str(), folder.name, path, EmptiedNote(emptied).c_str(), folder.name);
    return FormatText(L"<%hs> Src=\"%ls\": deletes %ls as a whole, which holds the built-in folder $(%hs)%ls; the "
                      L"engine refuses it; name the product's own folder, such as $(%hs)\\<Product>",
                      element, shown.c_str(), src.c_str(), folder.name, EmptiedNote(emptied).c_str(), folder.name);
  }
  return L"";
}

std::wstring ProtectedKeyProblem(const std::wstring& root, const std::wstring& subKey, const std::string& rawSubKey,
                                 const std::vector<std::string>& emptied) {
  if (!IsProtectedRegistryKey(root.c_str(), subKey.c_str())) return L"";
  return FormatText(L"<DelRegister> SubKey=\"%ls\": deletes %ls\\%ls as a whole, a key of the system or of every "
                    L"product%ls; the engine refuses it; name the product's own key below it, or a ValueName",
                    Shown(rawSubKey).c_str(), root.c_str(), subKey.c_str(), EmptiedNote(emptied).c_str());
}
