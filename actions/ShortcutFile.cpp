// The Shell Link object driven in a fixed order: path, working folder, show command, icon,
// arguments, then the save through IPersistFile. The first failing step is the result.
#include "actions/ShortcutFile.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <cwchar>

#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "text/PathName.h"
#include "text/Result.h"

namespace {

ShellLinkCreator g_creator = CreateInProcessObject;

// left, a backslash and right; false when that does not fit (the formatter, unlike copy and
// append, reports a cut).
template <size_t N>
bool Join(wchar_t (&out)[N], const wchar_t* left, const wchar_t* right) {
  return BoundedFormatW(out, N, L"%ls\\%ls", left, right);
}

}  // namespace

ShellLinkCreator SetShellLinkCreatorForTest(ShellLinkCreator creator) {
  ShellLinkCreator previous = g_creator;
  g_creator = creator ? creator : CreateInProcessObject;
  return previous;
}

uint32_t PlanShortcutPaths(const wchar_t* root, const wchar_t* subfolder, const wchar_t* name, const wchar_t* target,
                           wchar_t (&folder)[Q_PATH], wchar_t (&link)[kShortcutPathLength],
                           wchar_t (&workingFolder)[Q_PATH]) {
  if (!root) root = L"";
  if (!subfolder) subfolder = L"";
  if (!name) name = L"";
  if (!target) target = L"";
  bool fits = Join(folder, root, subfolder) && Join(link, folder, name);
  if (fits && CompareNoCaseW(PathExtension(link), L".lnk") != 0) {
    fits = wcslen(link) + 4 < kShortcutPathLength && AppendTo(link, L".lnk");
  }
  if (fits) fits = wcslen(target) < Q_PATH && CopyInto(workingFolder, target);
  if (!fits) {
    folder[0] = link[0] = workingFolder[0] = 0;
    return Q_E_SMALLBUF;
  }
  if (wchar_t* slash = wcsrchr(workingFolder, L'\\')) *slash = 0;
  return Q_OK;
}

uint32_t CreateShortcutFile(const wchar_t* root, const wchar_t* subfolder, const wchar_t* name, const wchar_t* target,
                            const wchar_t* icon, int32_t iconIndex, const wchar_t* arguments) {
  wchar_t folder[Q_PATH];
  wchar_t link[kShortcutPathLength];
  wchar_t workingFolder[Q_PATH];
  QRETURN_IF(PlanShortcutPaths(root, subfolder, name, target, folder, link, workingFolder));
  QRETURN_IF(CreateDirectoryTree(folder, TreePath::kFolder));

  // A thread that is already in the multithreaded apartment keeps it (RPC_E_CHANGED_MODE): the
  // Shell Link object works there too.
  CComInit com;
  if (FAILED(com.Result()) && com.Result() != RPC_E_CHANGED_MODE) return (uint32_t)com.Result();
  CComPtr<IShellLinkW> shellLink;
  HRESULT hr = g_creator(CLSID_ShellLink, IID_IShellLinkW, shellLink.PutVoid());
  if (FAILED(hr)) return (uint32_t)hr;
  if (!shellLink) return Q_E_GENERAL;
  if (!target) target = L"";
  // Every step must succeed: a shortcut that was not written, or written without its target, is
  // a failure of the action, never a success.
  hr = shellLink->SetPath(target);
  if (SUCCEEDED(hr)) hr = shellLink->SetWorkingDirectory(workingFolder);
  if (SUCCEEDED(hr)) hr = shellLink->SetShowCmd(SW_SHOW);
  if (SUCCEEDED(hr)) hr = shellLink->SetWorkingDirectory(workingFolder);
  if (SUCCEEDED(hr)) hr = shellLink->SetIconLocation(icon && icon[0] ? icon : target, iconIndex);
  if (SUCCEEDED(hr) && arguments && arguments[0]) hr = shellLink->SetArguments(arguments);
  if (FAILED(hr)) return (uint32_t)hr;
  CComPtr<IPersistFile> persist;
  hr = shellLink->QueryInterface(IID_IPersistFile, persist.PutVoid());
  if (FAILED(hr)) return (uint32_t)hr;
  if (!persist) return Q_E_GENERAL;
  hr = persist->Save(link, TRUE);
  if (FAILED(hr)) return (uint32_t)hr;
  return Q_OK;
}
