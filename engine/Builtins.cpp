// The built-in folder variables of the setup script ($(pf32), $(sys64), $(srcroot) ...), defined
// from the machine's shell folders before the script is expanded. Every value is wide text until
// it is stored in the script's own encoding, so that a folder the ANSI code page cannot write
// keeps its name.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/SetupScript.h"
#include "sys/OsInfo.h"
#include "text/CodePageString.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// Replaces every occurrence of find, scanning from the left and resuming after each insertion.
std::wstring ReplaceEvery(std::wstring text, const wchar_t* find, const wchar_t* with) {
  const size_t findLen = wcslen(find);
  const size_t withLen = wcslen(with);
  for (size_t at = text.find(find); at != std::wstring::npos; at = text.find(find, at + withLen)) {
    text.replace(at, findLen, with);
  }
  return text;
}

// The shell folder, created when missing, its environment references kept as they are.
uint32_t ShellFolder(int csidl, std::wstring* out) {
  wchar_t path[Q_PATH] = {};
  const HRESULT hr = SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE | CSIDL_FLAG_DONT_UNEXPAND, nullptr,
                                      SHGFP_TYPE_DEFAULT, path);
  if (hr != S_OK) return (uint32_t)hr;
  path[Q_PATH - 1] = 0;
  *out = path;
  return Q_OK;
}

// The folder that holds the given one, with its closing backslash: "C:\Users\Public\Desktop"
// gives "C:\Users\Public\".
uint32_t ParentWithBackslash(std::wstring* path) {
  std::wstring p = *path;
  if (p.empty() || p.size() >= Q_PATH) return Q_E_MALFORMED;
  if (p.back() == L'\\') p.pop_back();
  const size_t slash = p.rfind(L'\\');
  if (slash == std::wstring::npos) return Q_E_MALFORMED;
  p.resize(slash + 1);
  *path = p;
  return Q_OK;
}

}  // namespace

int32_t CSetupScript::DefineBuiltins(const wchar_t* sourceRoot) {
  if (!sourceRoot || !sourceRoot[0]) return FALSE;

  struct Folder {
    const char* name;
    int csidl;
    const wchar_t* find[2];  // replaced, in order, by with
    const wchar_t* with;
  };
  auto define = [this](const Folder& f) -> uint32_t {
    std::wstring value;
    QRETURN_IF(ShellFolder(f.csidl, &value));
    for (const wchar_t* find : f.find) {
      if (find) value = ReplaceEvery(value, find, f.with);
    }
    return DefineVariable(f.name, value.c_str());
  };
  auto defineAll = [&](std::initializer_list<Folder> folders) -> uint32_t {
    for (const Folder& f : folders) QRETURN_IF(define(f));
    return Q_OK;
  };

  if (IsNativeX64()) {
    // The 64-bit folders are read with the redirection off, as the 64-bit actions use them.
    CFsRedirectionOff redirectionOff;
    const uint32_t r = defineAll({
        {"pf32", CSIDL_PROGRAM_FILESX86, {}, nullptr},
        {"pf", CSIDL_PROGRAM_FILESX86, {}, nullptr},
        {"pf64", CSIDL_PROGRAM_FILES, {L"Program Files (x86)"}, L"Program Files"},
        {"sys32", CSIDL_SYSTEMX86, {L"System32", L"system32"}, L"SysWow64"},
        {"sys", CSIDL_SYSTEMX86, {L"System32", L"system32"}, L"SysWow64"},
        {"sys64", CSIDL_SYSTEM, {L"SysWow64"}, L"System32"},
    });
    if (r != Q_OK) return FALSE;
  } else {
    if (defineAll({
            {"pf32", CSIDL_PROGRAM_FILES, {}, nullptr},
            {"pf", CSIDL_PROGRAM_FILES, {}, nullptr},
            {"pf64", CSIDL_PROGRAM_FILES, {}, nullptr},
            {"sys32", CSIDL_SYSTEM, {}, nullptr},
            {"sys", CSIDL_SYSTEM, {}, nullptr},
            {"sys64", CSIDL_SYSTEM, {}, nullptr},
        }) != Q_OK) {
      return FALSE;
    }
  }
  if (defineAll({
          {"win", CSIDL_WINDOWS, {}, nullptr},
          {"userappdata", CSIDL_APPDATA, {}, nullptr},
          {"commonappdata", CSIDL_COMMON_APPDATA, {}, nullptr},
      }) != Q_OK) {
    return FALSE;
  }

  std::wstring common;
  if (ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY, &common) != Q_OK || ParentWithBackslash(&common) != Q_OK ||
      DefineVariable("usercommon", common.c_str()) != Q_OK) {
    return FALSE;
  }
  if (defineAll({
          {"userprograms", CSIDL_PROGRAMS, {}, nullptr},
          {"commonprograms", CSIDL_COMMON_PROGRAMS, {}, nullptr},
      }) != Q_OK) {
    return FALSE;
  }

  if (DefineVariable("srcroot", sourceRoot) != Q_OK) return FALSE;

  if (defineAll({
          {"userdesktop", CSIDL_DESKTOP, {}, nullptr},
          {"commondesktop", CSIDL_COMMON_DESKTOPDIRECTORY, {}, nullptr},
      }) != Q_OK) {
    return FALSE;
  }

  // A path cut at the buffer's end would name another file: treated as a failure.
  wchar_t exe[Q_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, exe, Q_PATH);
  if (n == 0 || n >= Q_PATH || DefineVariable("srcexe", exe) != Q_OK) return FALSE;

  wchar_t language[16];
  if (!BoundedFormatW(language, 16, L"%d", (int)m_language) || DefineVariable("language", language) != Q_OK) {
    return FALSE;
  }
  return TRUE;
}
