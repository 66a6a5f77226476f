// The packer's check of a product folder: its setup script read for its places, loaded, expanded
// and walked with the engine's own code, as an installation would on a system of each of the
// script's languages, and the package's file names against what the archive can hold.
#pragma once
#include <string>
#include <vector>

struct CheckProblem {
  bool error = true;  // false: a warning, which does not stop a build
  std::wstring file;  // "SetupScript.xml", or a path below the product folder
  int row = 0;        // from 1; 0 when the problem has no line
  int column = 0;
  std::wstring text;  // names the element, the attribute and the value concerned
};

// Checks <productDir>\PackageFiles\SetupScript.xml: that it parses (with the fault's place), has
// the root element Config, loads and expands in each language (every $( reference closed and
// naming a variable of that language), the product values with a Version of four parts up to
// 65535, the strings the dialog and the runner ask for, the "Insall" and "Uninstall" groups (the
// finishing groups are warned about), every action element against the factory and the table of
// attributes (unknown attributes, required ones, values the engine would refuse or misread), its
// description in the main groups, every Src below $(srcroot) against the product folder, and every
// name below PackageFiles against what the package can hold. Each problem is given once, in the
// order found.
void CheckProduct(const std::wstring& productDir, std::vector<CheckProblem>* problems);

// Only the names below <productDir>\PackageFiles against what the package can hold (the reason a
// pack is refused).
void CheckPackageNames(const std::wstring& productDir, std::vector<CheckProblem>* problems);

// The number of errors among the problems.
size_t CountErrors(const std::vector<CheckProblem>& problems);

// One problem as a line in the form compilers use: "SetupScript.xml:42:7: error: text" (without a
// line: "file: error: text"), without the line break.
std::wstring CheckProblemLine(const CheckProblem& problem);
