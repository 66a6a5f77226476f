// What the packer's tests share: running QuillonPack.exe with its output collected, and the
// strings a complete script needs.
#pragma once
#include <windows.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace qtest {

struct PackRun {
  int code;
  std::string out;
  std::string err;
};

// Runs QuillonPack.exe (or program) with the arguments, its output collected through files in dir.
inline PackRun Pack(const ScratchDir& dir, const std::wstring& arguments, const std::wstring& program = L"") {
  const std::wstring exe = program.empty() ? BinDir() + L"\\QuillonPack.exe" : program;
  const std::wstring out = dir / L"stdout.txt", err = dir / L"stderr.txt";
  const std::wstring cmd = L"cmd.exe /c \"\"" + exe + L"\" " + arguments + L" > \"" + out + L"\" 2> \"" + err + L"\"\"";
  PackRun run;
  run.code = RunAndWait(cmd, 300000);
  ReadFileBytes(out, &run.out);
  ReadFileBytes(err, &run.err);
  DeleteFileW(out.c_str());
  DeleteFileW(err.c_str());
  return run;
}

inline std::wstring Q(const std::wstring& path) { return L"\"" + path + L"\""; }

// The strings a complete script needs, in all three languages.
inline std::string Strings() {
  const char* ids[] = {"IDS_MAIN_UI_INSTALL_TITLE",
                       "IDS_MAIN_UI_UNINSTALL_TITLE",
                       "IDS_WELCOME_INSTALL",
                       "IDS_WELCOME_UNINSTALL",
                       "IDS_BTN_INSTALL",
                       "IDS_BTN_UNINSTALL",
                       "IDS_BTN_CANCEL",
                       "IDS_BTN_FININSH",
                       "IDS_INSTAL_HIGHER_WARNING",
                       "IDS_INSTANCE_EXISTED",
                       "IDS_TIP_INSTALLING_PRODUCT",
                       "IDS_TIP_UNINSTALLING_PRODUCT",
                       "IDS_INSTALL_OK",
                       "IDS_INSTALL_FAILED",
                       "IDS_UNINSTALL_OK",
                       "IDS_UNINSTALL_FAILED",
                       "IDS_NEED_ADMIN"};
  std::string s;
  for (const char* id : ids)
    s += std::string("<") + id + "><zh_cn>c</zh_cn><zh_tw>t</zh_tw><en_us>e</en_us></" + id + ">\n";
  return s;
}

}  // namespace qtest
