// Runs the packer QuillonPack.exe from a test, its output collected through files.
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

// Runs QuillonPack.exe (or program) with the arguments; dir holds the output files meanwhile.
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

// A path in quotes, for a command line.
inline std::wstring Q(const std::wstring& path) { return L"\"" + path + L"\""; }

}  // namespace qtest
