// The check's rule for deletions of roots: a DelDir or DelFile whose Src is a drive or share
// root, a built-in folder of the engine or a folder holding one, and a DelRegister that deletes a
// protected key as a whole (the engine refuses both when it runs; the check says so before). The
// folders are those of the machine that runs the check: the built-in ones and the system's shell
// folders a script can reach only below or above them (profile, start menu, startup).
#pragma once
#include <string>
#include <vector>

struct NamedFolder {
  const char* name;   // the built-in variable ("pf64"), or what the folder is ("the user's startup folder")
  std::wstring path;  // its value on this machine
  bool builtin = true;
};

// src: the Src as expanded; rawSrc: as written; emptied: the variables of rawSrc that expand to
// nothing. "" when the deletion removes no protected root.
std::wstring ProtectedFolderProblem(const char* element, const std::string& rawSrc, const std::wstring& src,
                                    const std::vector<NamedFolder>& folders, const std::vector<std::string>& emptied);

// A DelRegister without a value name: root and subKey as expanded.
std::wstring ProtectedKeyProblem(const std::wstring& root, const std::wstring& subKey, const std::string& rawSubKey,
                                 const std::vector<std::string>& emptied);
