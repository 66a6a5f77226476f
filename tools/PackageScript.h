// The setup script inside a package archive or an installer, written out to be read.
#pragma once
#include <cstdint>
#include <string>

// Writes the \PackageFiles\SetupScript.xml of the archive or installer to target. Q_OK; the
// reader's failure; or Q_E_NOTFOUND when the package holds no script.
uint32_t WritePackageScript(const std::wstring& packageFile, const std::wstring& target);
