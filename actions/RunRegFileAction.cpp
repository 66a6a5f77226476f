// RunRegFile: the editor chosen by the system's bitness and Key64, started hidden with " /s ".
#include "actions/RunRegFileAction.h"

#include <windows.h>

#include <cwchar>
#include <new>

#include "actions/ActionFactory.h"
#include "sys/ProcessOps.h"
#include "text/Result.h"

uint32_t PlanRegFileImport(int native64, int key64, const wchar_t* windowsFolder, const wchar_t* src,
                           wchar_t (&editor)[Q_PATH], CCodePageString& parameters) {
  const wchar_t* program = native64 && !key64 ? L"\\SysWOW64\\regedit.exe" : L"\\regedit.exe";
  // The formatter, unlike copy and append, reports a cut.
  if (!BoundedFormatW(editor, Q_PATH, L"%ls%ls", windowsFolder ? windowsFolder : L"", program)) {
    editor[0] = 0;
    return Q_E_SMALLBUF;
  }
  // The editor splits its arguments at blanks: an unquoted path with a blank would name another
  // file (one the user may have planted at the path's first part). A path cannot hold '"', so
  // a Src that is one quoted path is passed as it is, and any other '"' is refused.
  const wchar_t* text = src ? src : L"";
  const size_t length = wcslen(text);
  size_t quotes = 0;
  for (size_t i = 0; i < length; ++i) quotes += text[i] == L'"';
  const bool quoted = length >= 2 && quotes == 2 && text[0] == L'"' && text[length - 1] == L'"';
  if (quotes != 0 && !quoted) {
    parameters.AssignWide(L"");
    return Q_E_INVALIDARG;
  }
  parameters.AssignWide(quoted ? L" /s " : L" /s \"");
  parameters.AppendWide(text);
  if (!quoted) parameters.AppendWide(L"\"");
  return Q_OK;
}

uint32_t CRunRegFileAction::ReadAttributes(int32_t force) {
  bool skip = false;
  QRETURN_IF(BeginRead(force, &skip));
  if (skip) return Q_OK;
  const uint32_t result = ReadRequired("Src", m_src);
  if (result == Q_OK) {
    m_key64 = m_element->GetBoolAttribute("Key64", 0);
    ReadOptional("os", m_os);
  }
  return EndRead(result);
}

uint32_t CRunRegFileAction::Describe(CScriptNode* descriptions, CActionContext*, CCodePageString& text) {
  QRETURN_IF(LoadTemplate(descriptions, text));
  text.ReplaceAll(L"$[src]", m_src.W());
  return Q_OK;
}

uint32_t CRunRegFileAction::Execute(CActionContext*) {
  QRETURN_IF(ReadAttributes(0));
  const int native64 = IsNativeX64();
  // os="os64" imports only on a 64-bit system, anything else only on a 32-bit one.
  if (IsOs64Only(m_os) ? native64 == 0 : native64 != 0) return Q_OK;

  wchar_t windows[Q_PATH];
  const UINT n = GetWindowsDirectoryW(windows, Q_PATH);
  if (n == 0) return LastErrorOr();
  if (n >= Q_PATH) return Q_E_SMALLBUF;
  wchar_t editor[Q_PATH];
  CCodePageString parameters;
  QRETURN_IF(PlanRegFileImport(native64, m_key64, windows, m_src.W(), editor, parameters));
  return RunProgram(editor, parameters.W(), 1, INFINITE);
}

CSetupAction* NewRunRegFileAction(CScriptNode* element) { return new (std::nothrow) CRunRegFileAction(element); }
