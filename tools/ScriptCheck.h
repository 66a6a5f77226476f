// The packer's check of a product folder: its setup script loaded, expanded and walked with the
// engine's own code, as an installation would on a system of each of the script's languages.
#pragma once
#include <string>
#include <vector>

struct CheckProblem {
  bool error = true;  // false: a warning, which does not stop a build
  std::wstring text;
};

// Checks <productDir>\PackageFiles\SetupScript.xml: that it loads and expands in each language,
// that the product values and a parsable Version are there, the strings the dialog and the runner
// ask for, the "Insall" and "Uninstall" groups (the finishing groups are warned about), every
// action element against the factory with its attributes read and, in the main groups, its
// description, and every Src below $(srcroot) against the product folder. Each problem is given
// once, in the order found.
void CheckProduct(const std::wstring& productDir, std::vector<CheckProblem>* problems);

// The number of errors among the problems.
size_t CountErrors(const std::vector<CheckProblem>& problems);
