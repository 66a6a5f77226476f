// What of the package a run must extract into its package folder, decided from the expanded
// script's groups before the first action: nothing but the script, some named entries, or all of
// them. The File copies take their sources from the package's bytes instead. No Windows API.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/PackageEntry.h"

// One element of a group, as the decision sees it: its tag, its attributes with the values the
// action reads (wide), and whether the package folder's name occurs anywhere else in it (an
// attribute name, a text, a comment or an element below it).
struct PackageNeedsAction {
  std::string element;
  std::vector<std::pair<std::string, std::wstring>> attributes;
  bool mentionElsewhere = false;
};

enum class PackageNeeds {
  kScriptOnly,  // no element names the package folder: nothing reads from it
  kBytes,       // the File sources come from the package's bytes; `entries` are extracted
  kWhole,       // everything is extracted
};

struct PackageNeedsDecision {
  PackageNeeds needs = PackageNeeds::kWhole;
  std::vector<size_t> entries;  // indices into the entry list, in list order (kBytes only)
};

// The decision for a run of mode (RunMode) over the elements of the groups it runs, the package
// folder (with its closing "\") and the archive's entry list. Anything it cannot tell for sure
// means the whole package:
// - a mode other than install and uninstall, or a folder name that is empty or not plain ASCII;
// - an uninstall run whose elements name the folder at all (the script alone otherwise);
// - for an install run, a mention of the folder's name (ASCII letters in any case) that is not
//   one of these: the Src of a File element that spells the package folder as packageDir does
//   (letter case aside) followed by plain names (no ".", "..", "~", stream or wildcard), naming a
//   file entry, or a folder of the package ending in "\" or "\*" (a File with a CmpVer attribute
//   has its single-file source extracted: the version test reads the file); or an attribute of a
//   reading element (RunRegFile, RegCertFile, UnRegCert, CreateShortcut, DelFile, DelDir,
//   AddRegister, DelRegister, AddTrustedSite, DelTrustedSite) whose whole value names a file
//   entry, which is extracted. Any element that starts programs (StartProcess,
//   SetAppTaskScheduler, KillProcess) or that the decision does not know, naming the folder at
//   all, means the whole package. A reading element's value may be the path in double quotes.
PackageNeedsDecision DecidePackageNeeds(int32_t mode, const std::vector<PackageNeedsAction>& actions,
                                        const std::wstring& packageDir, const std::vector<CPackageEntry>& entries);

// The package folder's own name (the last part of the path, closing backslashes dropped) as plain
// ASCII; empty when there is none or it holds anything else.
std::string PackageFolderName(const std::wstring& packageDir);

// A path as the package lookups compare it: "\\?\" of a drive path dropped, "/" made "\", doubled
// backslashes collapsed (a leading "\\" stays). Any other spelling of a package file (a short
// name, "..") finds nothing.
std::wstring PackageLookupPath(const wchar_t* path);
