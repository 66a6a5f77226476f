// The packer's "new" command: a product folder whose script passes the check and builds, for a
// product of its own (a fresh ProductCode), with an example file, a program-menu shortcut, the
// entry in the list of installed programs and the uninstallation of all of it.
#pragma once
#include <cstdint>
#include <string>

struct NewProductRequest {
  std::wstring folder;     // made; its parent must exist, and it must hold no script yet
  std::wstring name;       // ProductName, also the install folder's and the shortcut's name
  std::wstring publisher;  // Publisher, also the maker's folder below Program Files
  std::wstring version;    // four numbers of 0 to 65535
  uint64_t stubBytes = 0;  // the installer program's size, for the entry's EstimatedSize
};

// A name or publisher that cannot be written into the script and used as a folder name: the
// reason, or "" when it can.
std::wstring NewProductNameProblem(const wchar_t* what, const std::wstring& name);

// The script text (UTF-8) for the request and the product code.
std::string NewProductScript(const NewProductRequest& request, const std::wstring& productCode);

// Writes <folder>\PackageFiles\SetupScript.xml and <folder>\PackageFiles\Program\ReadMe.txt with a
// fresh ProductCode. 0 and *message what was written; otherwise 1 (a request that cannot be
// written, with the reason) or the system's error, with *message saying what failed. Nothing is
// left of a failed run.
uint32_t NewProduct(const NewProductRequest& request, std::wstring* message);
