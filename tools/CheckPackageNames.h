// The check's rules for the package's files: every name below PackageFiles against what the
// archive can hold, the icon and banner build puts into the installer, and a Src below $(srcroot)
// that names no file of the package.
#pragma once
#include <string>

#include "tools/ScriptText.h"

// root: the product folder with its closing backslash.
void CheckPackageFileNames(const std::wstring& root, CCheckReport& report);
void CheckFaceFiles(const std::wstring& root, CCheckReport& report);
// src: the expanded Src of an element; a folder source may end in "\*" (its contents).
void CheckPackageSource(const std::wstring& root, const std::wstring& element, const std::wstring& src,
                        const XmlPlace& place, CCheckReport& report);
