// Times the copies a program makes of itself (the File action's $(srcexe) copy and the uninstall
// launcher's copy) for one installer: a plain CopyFileW, the copy through the pinned file without a
// digest check, with the check while writing (the File action's), and written, then held and
// checked through the holding handle (the uninstall launcher's). Prints milliseconds per round.
// The checked copies run twice, with the portable SHA-256 block code and with the processor's SHA
// extensions (the same as portable where it has none).
// usage: SelfCopyBench.exe <installer> [rounds]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchClock.h"
#include "sys/SelfImage.h"
#include "sys/Handles.h"
#include "sys/Sha256.h"

namespace {

double Now() { return BenchNowMs(); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: SelfCopyBench.exe installer [rounds]\n");
    return 2;
  }
  const std::wstring installer = argv[1];
  const int rounds = argc > 2 ? _wtoi(argv[2]) : 3;
  const std::wstring copy = installer + L".benchcopy.exe";
  printf("SHA extensions: %s\n", Sha256HasShaExtensions() ? "yes" : "no");
  printf("round\tCopyFileW\tpinned-unchecked\tpinned-checked(portable)\theld-checked(portable)\tpinned-checked\theld-checked\n");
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
