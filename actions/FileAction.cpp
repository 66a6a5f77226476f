// The File action: single-file and folder copies through the file operations layer.
#include "actions/FileAction.h"

#include <windows.h>
#include <shlwapi.h>

#include <cwchar>
#include <memory>
#include <new>

#include "actions/ActionContext.h"
#include "actions/ActionFactory.h"
#include "sys/DeleteUnlessKept.h"
#include "sys/SelfImage.h"
#include "sys/FileOps.h"
#include "sys/RestartQueue.h"
#include "sys/SecureRandom.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// Removes the last character of the text; Q_E_NOMEM when the shorter copy cannot be made.
uint32_t DropLastCharacter(CCodePageString& value) {
  const wchar_t* text = value.W();
  const size_t length = wcslen(text);
  if (length == 0) return Q_OK;
  std::unique_ptr<wchar_t[]> shorter(new (std::nothrow) wchar_t[length]);
  if (!shorter) return Q_E_NOMEM;
  wmemcpy(shorter.get(), text, length - 1);
  shorter[length - 1] = 0;
  value.AssignWide(shorter.get());
  return Q_OK;
}

// Copies the running program to destination from its pinned file, checked against the digest its
// image carries, never from whatever file its path names now. A new destination is written in
// place; an existing one gets a checked copy beside it first, which then replaces it under the
// usual rules (version test, in-use replacement).
uint32_t CopyProgramOver(const wchar_t* destination, int versionTest) {
  const uint32_t created = CreateProgramCopy(destination, nullptr, nullptr);
  if (created != ERROR_FILE_EXISTS && created != ERROR_ALREADY_EXISTS) return created;
  uint32_t number = 0;
  if (!SecureRandom(&number, sizeof number)) return Q_E_GENERAL;
  wchar_t staged[Q_PATH];
  if (!BoundedFormatW(staged, Q_PATH, L"%ls.%08X.tmp", destination, number)) return ERROR_FILENAME_EXCED_RANGE;
  QRETURN_IF(CreateProgramCopy(staged, nullptr, nullptr));
  const CDeleteUnlessKept removal(staged);  // the checked copy has done its part either way
  return CopyFileOver(staged, destination, versionTest);
}

}  // namespace

uint32_t CFileAction::ReadAttributes(int32_t force) {
  bool skip = false;
  QRETURN_IF(BeginRead(force, &skip));
  if (skip) return Q_OK;
  uint32_t result = ReadRequired("Dest", m_dest);
  if (result == Q_OK) result = ReadRequired("Src", m_src);
  if (result == Q_OK) {
    m_register = m_element->GetBoolAttribute("Register", 0);
    m_cmpVer = m_element->GetBoolAttribute("CmpVer", 0);
    m_os.Clear();
    ReadOptional("os", m_os);
  }
  return EndRead(result);
}

uint32_t CFileAction::Describe(CScriptNode* descriptions, CActionContext*, CCodePageString& text) {
  QRETURN_IF(LoadTemplate(descriptions, text));
  text.ReplaceAll(L"$[src]", m_src.W());
  text.ReplaceAll(L"$[dest]", m_dest.W());
  if (m_register) text.AppendWide(L"Register=\"True\"");
  if (m_cmpVer) text.AppendWide(L"CmpVer=\"True\"");
  return Q_OK;
}

uint32_t CFileAction::Execute(CActionContext* context) {
  QRETURN_IF(ReadAttributes(0));
  const bool os64 = IsOs64Only(m_os);
  if (os64 && !IsNativeX64()) return Q_OK;

  const wchar_t* src = m_src.W();
  const size_t srcLength = wcslen(src);
  const wchar_t last = srcLength ? src[srcLength - 1] : 0;
  // Registration and the version test apply to single files only.
  const CCopySource* sources = context ? context->packageBytes.get() : nullptr;
  if (last == L'*' || last == L'\\') return CopyFolder(sources);

  QRETURN_IF(CopySingleFile(sources));
  if (m_register) return RegisterServer(m_dest.W(), os64 ? 1 : 0);
  return Q_OK;
}

uint32_t CFileAction::CopyFolder(const CCopySource* sources) {
  const wchar_t* src = m_src.W();
  if (src[0] && src[wcslen(src) - 1] == L'*') {
    QRETURN_IF(DropLastCharacter(m_src));
    QRETURN_IF(DropLastCharacter(m_dest));
  }
  // Dest names a folder, whatever its name holds. One the copy creates here is known to be empty,
  // so that nothing in it needs to be looked up before it is written.
  TreeCopyOptions options;
  options.sources = sources;
  QRETURN_IF(CreateTreeCopyDestination(m_dest.W(), &options.newDestination));
  return CopyDirectoryTree(m_src.W(), m_dest.W(), options);
}

uint32_t CFileAction::CopySingleFile(const CCopySource* sources) {
  const wchar_t* dest = m_dest.W();
  if (!wcschr(dest, L'\\')) return Q_E_MALFORMED;
  // The folder part, on a copy as long as the destination itself.
  const size_t length = wcslen(dest);
  std::unique_ptr<wchar_t[]> folder(new (std::nothrow) wchar_t[length + 1]);
  if (!folder) return Q_E_NOMEM;
  wmemcpy(folder.get(), dest, length + 1);
  if (!PathRemoveFileSpecW(folder.get())) return Q_E_MALFORMED;
  QRETURN_IF(CreateDirectoryTree(folder.get(), TreePath::kFolder));
  // The program's own file ($(srcexe), under any spelling of the path it had at the start, or a
  // hard link of it) is written from what was started, whatever that path leads to now.
  bool own = false;
  QRETURN_IF(IsProgramFile(m_src.W(), &own));
  if (own) {
    // A new destination is written without CopyFileOver, which cancels what an earlier run left
    // to the restart for the name.
    QRETURN_IF(CancelRestartOperationsFor(dest));
    return CopyProgramOver(dest, m_cmpVer ? 1 : 0);
  }
  return CopyFileOver(m_src.W(), dest, m_cmpVer ? 1 : 0, sources);
}

CSetupAction* NewFileAction(CScriptNode* element) { return new (std::nothrow) CFileAction(element); }
