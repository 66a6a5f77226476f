// The script of a package, found by its path in the archive's index.
#include "tools/PackageScript.h"

#include <vector>

#include "engine/PackageArchive.h"
#include "engine/PackageSource.h"
#include "text/Result.h"
#include "text/TextUtil.h"
#include "tools/PackageEmbed.h"

uint32_t WritePackageScript(const std::wstring& packageFile, const std::wstring& target) {
  CFileRegionBytes bytes;
  bool fromProgram = false;
  QRETURN_IF(OpenPackageFile(packageFile.c_str(), &bytes, &fromProgram));
  CPackageArchive reader(bytes);
  std::vector<CPackageEntry> list;
  QRETURN_IF(reader.ReadIndex(list));
  for (const CPackageEntry& e : list) {
    if (e.IsFolder() || CompareNoCaseW(e.path.c_str(), L"\\PackageFiles\\SetupScript.xml") != 0) continue;
    return reader.WriteEntry(e, target.c_str());
  }
  return Q_E_NOTFOUND;
}
