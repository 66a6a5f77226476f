// Registry links below HKCU for the end-to-end tests (reg.exe makes none):
//   RegLink hive                 prints "\REGISTRY\USER\<SID>" of the user
//   RegLink state <path>         prints absent, empty (a key with no keys or values), link <target>
//                                or key (a key with contents of its own)
//   RegLink make <path> <target> makes the key at path a link to target (an NT registry path)
//   RegLink remove <path>        removes the link at path itself, never what it points to
// Exit code 0, or 1 for bad arguments, or the failing call's error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tests/support/RegistryFixtures.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 1;
  const std::wstring command = argv[1];
  if (command == L"hive") {
    const std::wstring hive = qtest::UserHiveNtPath();
    if (hive.empty()) return 2;
    wprintf(L"%ls\n", hive.c_str());
    return 0;
  }
  if (argc < 3) return 1;
  const wchar_t* path = argv[2];
  if (command == L"state") {
    std::wstring target;
    switch (qtest::KindOfUserKey(path, &target)) {
      case qtest::KeyKind::kAbsent: wprintf(L"absent\n"); break;
      case qtest::KeyKind::kEmptyKey: wprintf(L"empty\n"); break;
      case qtest::KeyKind::kLink: wprintf(L"link %ls\n", target.c_str()); break;
      case qtest::KeyKind::kOwnKey: wprintf(L"key\n"); break;
    }
    return 0;
  }
  if (command == L"make" && argc >= 4) return (int)qtest::CreateLink(HKEY_CURRENT_USER, path, argv[3]);
  if (command == L"remove") {
    qtest::RemoveLink(HKEY_CURRENT_USER, path);
    return qtest::LinkExists(HKEY_CURRENT_USER, path) ? 3 : 0;
  }
  return 1;
}
