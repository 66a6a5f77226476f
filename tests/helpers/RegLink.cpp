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
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, REG_OPTION_OPEN_LINK, KEY_READ, &key) != 0) {
      wprintf(L"absent\n");
      return 0;
    }
    wchar_t text[1024] = {};
    DWORD type = 0;
    DWORD bytes = sizeof text - sizeof(wchar_t);
    DWORD subkeys = 0, values = 0;
    if (RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) == 0 &&
        type == REG_LINK) {
      wprintf(L"link %ls\n", std::wstring(text, bytes / sizeof(wchar_t)).c_str());
    } else if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                                nullptr, nullptr) == 0 &&
               subkeys == 0 && values == 0) {
      wprintf(L"empty\n");
    } else {
      wprintf(L"key\n");
    }
    RegCloseKey(key);
    return 0;
  }
  if (command == L"make" && argc >= 4) return (int)qtest::CreateLink(HKEY_CURRENT_USER, path, argv[3]);
  if (command == L"remove") {
    qtest::RemoveLink(HKEY_CURRENT_USER, path);
    return qtest::LinkExists(HKEY_CURRENT_USER, path) ? 3 : 0;
  }
  return 1;
}
