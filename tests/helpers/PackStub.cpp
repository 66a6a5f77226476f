// A stand-in for the installer stub: a program with a manifest, a version, a named and a string
// resource.
//   PackStub.exe            reads the package resource (256/170) of its own running image from its
//                           file and prints one line per entry ("<size> <path>"); exit 0, 2 when
//                           there is no package, 3 when it does not read.
//   PackStub.exe load ...   runs the engine's LoadPackage once per "load" (or "script": the script
//                           only) and prints the package folder, the product facts and whether
//                           the run has the package's bytes for its File copies after each;
//                           exit 0, or 4 after the first failing load. The process ends without
//                           the engine's clean-up, so the package folder stays for the caller.
//                           The run is an install run (its command line has no switch).
//   PackStub.exe uninstall load ...  the same in an uninstall run ("/UNINSTALL").
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

#include "engine/PackageArchive.h"
#include "engine/PackageSource.h"
#include "engine/SetupEngine.h"

static int ListOwnPackage() {
  ResourceRegion region;
  if (LocateModuleResource(GetModuleHandleW(nullptr), nullptr, MAKEINTRESOURCEW(kPackageResourceType),
                           MAKEINTRESOURCEW(kPackageResourceName), &region) != 0)
    return 2;
  CFileRegionBytes bytes;
  if (OpenResourceRegion(region, &bytes) != 0) return 3;
  CPackageArchive archive(bytes);
  std::vector<CPackageEntry> list;
  if (archive.ReadIndex(list) != 0) return 3;
  for (const CPackageEntry& e : list) wprintf(L"%u %ls\n", (unsigned)e.size, e.path.c_str());
  return 0;
}

static int Load(int argc, wchar_t** argv) {
  CSetupEngine* engine = CSetupEngine::GetInstance();
  int code = 0;
  int first = 1;
  const bool uninstall = wcscmp(argv[1], L"uninstall") == 0;
  int32_t relaunched = 0;
  if (!engine->HandleCmdLine(uninstall ? L"PackStub.exe /UNINSTALL" : L"PackStub.exe", nullptr, &relaunched)) return 5;
  if (uninstall) first = 2;
  for (int i = first; i < argc && code == 0; ++i) {
    const int scriptOnly = wcscmp(argv[i], L"script") == 0 ? 1 : 0;
    const BOOL loaded = engine->LoadPackage(170, L"\\PackageFiles\\SetupScript.xml", scriptOnly);
    const CActionContext& c = engine->Context();
    wprintf(L"loaded=%d\ndir=%ls\n", loaded, c.packageDir.W());
    if (!loaded) {
      code = 4;
      break;
    }
    wprintf(L"code=%ls\nname=%ls\npublisher=%ls\nversion=%u.%u.%u.%u\ninstall=%ls\n", c.productCode.W(),
            c.productName.W(), c.publisher.W(), c.version.major, c.version.minor, c.version.build, c.version.revision,
            c.installDir.W());
    wprintf(L"bytes=%d\n", c.packageBytes ? 1 : 0);
  }
  fflush(stdout);
  TerminateProcess(GetCurrentProcess(), code);
  return code;
}

int wmain(int argc, wchar_t** argv) {
  if (argc > 1) return Load(argc, argv);
  return ListOwnPackage();
}
