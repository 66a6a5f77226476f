// The check's rules for where things come from and go: a Src the installer reads from (File,
// RunRegFile, RegCertFile) must lie in the package or on a folder the engine defines, and the
// install folder must be absolute.
#pragma once
#include <map>
#include <set>
#include <string>

// The script's variables as written, and the names the engine defines itself.
struct VariableTexts {
  std::map<std::string, std::string> values;  // name -> text as written (its first definition)
  std::set<std::string> builtins;             // pf32, srcroot, srcexe, ...
};

// rawSrc as written. Its leading references are followed through the variables as written until a
// built-in one ($(srcroot), $(srcexe), a built-in folder: fine) or a literal text: a literal
// absolute path is one of the build machine, a literal relative one (also one left by a variable
// that expands to nothing, "\...") is read from wherever the installer runs. "" when fine.
std::wstring SourceProblem(const char* element, const std::string& rawSrc, const VariableTexts& variables);

// The install folder as expanded (and as written, for the message): it must begin with a drive
// ("C:\") or a share ("\\server\share"). "" when it does.
std::wstring InstallDirProblem(const std::wstring& expanded, const std::string& raw);

// Whether a path begins with a drive and its root ("C:\") or a share ("\\server\...").
bool IsAbsoluteFolder(const std::wstring& path);
