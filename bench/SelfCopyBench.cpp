// Times the copies a program makes of itself (the File action's $(srcexe) copy and the uninstall
// launcher's copy) for one installer: a plain CopyFileW, the copy through the pinned file without a
// digest check, with the check while writing (the File action's), and written, then held and
// checked through the holding handle (the uninstall launcher's). Prints milliseconds per round.
// The checked copies run twice, with the portable SHA-256 block code and with the processor's SHA
// extensions (the same as portable where it has none).
// With --check, times the check of the whole program file against its seal that every run makes
// before it uses its package, for sealed files of the given sizes in MB (made in the temporary
// folder from the stub and a package resource of that size), with both SHA-256 codes.
// usage: SelfCopyBench.exe <installer> [rounds]
//        SelfCopyBench.exe --check <stub> <MB>... [--rounds N]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "bench/BenchClock.h"
#include "sys/SelfImage.h"
#include "sys/Handles.h"
#include "sys/Sha256.h"
#include "tools/PackageEmbed.h"

namespace {

double Now() { return BenchNowMs(); }

// A sealed program of about megabytes MB at path: the stub with a package resource of that size.
bool MakeSealed(const std::wstring& stub, const std::wstring& path, int megabytes) {
  if (!CopyFileW(stub.c_str(), path.c_str(), FALSE)) return false;
  std::string package((size_t)megabytes << 20, '\0');
  for (size_t i = 0; i < package.size(); ++i) package[i] = (char)(i * 2654435761u >> 13);
  HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
  if (!update) return false;
  if (!UpdateResourceW(update, MAKEINTRESOURCEW(256), MAKEINTRESOURCEW(170), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                       (void*)package.data(), (DWORD)package.size())) {
    EndUpdateResourceW(update, TRUE);
    return false;
  }
  return EndUpdateResourceW(update, FALSE) && SealInstaller(path.c_str()) == 0;
}

int CheckBench(int argc, wchar_t** argv) {
  const std::wstring stub = argv[2];
  int rounds = 3;
  wchar_t temp[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, temp)) return 3;
  printf("SHA extensions: %s\n", Sha256HasShaExtensions() ? "yes" : "no");
  printf("MB\tround\tcheck(portable)\tcheck\tMB/s(portable)\tMB/s\n");
  for (int i = 3; i < argc; ++i)
    if (wcscmp(argv[i], L"--rounds") == 0 && i + 1 < argc) rounds = _wtoi(argv[i + 1]);
  for (int i = 3; i < argc; ++i) {
    if (wcscmp(argv[i], L"--rounds") == 0) {
      ++i;
      continue;
    }
    const int megabytes = _wtoi(argv[i]);
    const std::wstring path = std::wstring(temp) + L"SelfCheckBench_" + argv[i] + L".exe";
    if (!MakeSealed(stub, path, megabytes)) {
      fprintf(stderr, "could not make a sealed program of %d MB\n", megabytes);
      return 4;
    }
    LARGE_INTEGER size = {};
    {
      CFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
      if (!file || !GetFileSizeEx(file.Get(), &size)) return 4;
    }
    const double mb = (double)size.QuadPart / (1 << 20);
    for (int round = 0; round < rounds; ++round) {
      double ms[2];
      for (int column = 0; column < 2; ++column) {
        Sha256UsePortableForTest(column == 0);
        if (PinProgramFileForTest(path.c_str(), path.c_str()) != 0) return 5;
        bool sealed = false;
        const double t = Now();
        const uint32_t status = CheckProgramFile(&sealed);
        ms[column] = Now() - t;
        UnpinProgramFileForTest();
        if (status != 0 || !sealed) {
          fprintf(stderr, "check failed: 0x%08X\n", status);
          return 6;
        }
      }
      Sha256UsePortableForTest(false);
      printf("%.1f\t%d\t%.0f\t%.0f\t%.0f\t%.0f\n", mb, round, ms[0], ms[1], mb * 1000 / ms[0], mb * 1000 / ms[1]);
    }
    DeleteFileW(path.c_str());
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && wcscmp(argv[1], L"--check") == 0) return CheckBench(argc, argv);
  if (argc < 2) {
    fprintf(stderr,
            "usage: SelfCopyBench.exe installer [rounds]\n       SelfCopyBench.exe --check stub MB... [--rounds N]\n");
    return 2;
  }
  const std::wstring installer = argv[1];
  const int rounds = argc > 2 ? _wtoi(argv[2]) : 3;
  const std::wstring copy = installer + L".benchcopy.exe";
  printf("SHA extensions: %s\n", Sha256HasShaExtensions() ? "yes" : "no");
  printf(
      "round\tCopyFileW\tpinned-unchecked\tpinned-checked(portable)\theld-checked(portable)\tpinned-checked\theld-checked\n");
  for (int round = 0; round < rounds; ++round) {
    double ms[6];
    DeleteFileW(copy.c_str());
    double t = Now();
    if (!CopyFileW(installer.c_str(), copy.c_str(), TRUE)) return 3;
    ms[0] = Now() - t;
    // 1: unchecked; 2, 3: checked while writing and held-checked, portable; 4, 5: the same, best code.
    for (int column = 1; column < 6; ++column) {
      const bool checked = column != 1;
      const bool held = column == 3 || column == 5;
      Sha256UsePortableForTest(column == 2 || column == 3);
      DeleteFileW(copy.c_str());
      if (PinProgramFileForTest(installer.c_str(), checked ? installer.c_str() : nullptr) != 0) return 4;
      CFileHandle holder;
      t = Now();
      const uint32_t status = CreateProgramCopy(copy.c_str(), nullptr, held ? &holder : nullptr);
      ms[column] = Now() - t;
      holder.Reset();
      UnpinProgramFileForTest();
      if (status != 0) {
        fprintf(stderr, "copy %d failed: 0x%08X\n", column, status);
        return 5;
      }
    }
    Sha256UsePortableForTest(false);
    printf("%d\t%.0f\t%.0f\t%.0f\t%.0f\t%.0f\t%.0f\n", round, ms[0], ms[1], ms[2], ms[3], ms[4], ms[5]);
  }
  DeleteFileW(copy.c_str());
  return 0;
}
