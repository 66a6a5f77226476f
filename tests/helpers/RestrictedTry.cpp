// What a process of the same user without administrator rights can do to a file or folder: the
// program starts itself again with the Administrators group disabled in its token and tries one
// operation there. The exit code is the system's error of the operation (0 when it worked), 90
// when the restricted process could not be started.
//   RestrictedTry rename <from> <to>     MoveFileExW without flags
//   RestrictedTry rmdir <folder>         RemoveDirectoryW
//   RestrictedTry mkdir <folder>         CreateDirectoryW
//   RestrictedTry write <file>           CreateFileW(CREATE_NEW) and one byte written
//   RestrictedTry access <folder>        AccessCheck of the folder's security descriptor for
//                                         FILE_ADD_FILE with the restricted token: 0 granted, 5 denied
//   RestrictedTry access-sddl <sddl>     the same for a security descriptor in SDDL (owner and
//                                         group are added when it has none)
//   RestrictedTry --here ...             the same operations with this process's own token
#include <windows.h>
#include <sddl.h>

#include <string>

#include "tests/support/ChildProcess.h"

namespace {

const wchar_t kChildFlag[] = L"QUILLON_RESTRICTED_TRY_CHILD";

DWORD ErrorOr(DWORD fallback) {
  const DWORD e = GetLastError();
  return e != 0 ? e : fallback;
}

int RunRestricted() {
  const CHandle restricted = qtest::CreateNonAdministratorToken();
  if (!restricted) return 90;
  SetEnvironmentVariableW(kChildFlag, L"1");
  const qtest::ChildRun run = qtest::RunChild(GetCommandLineW(), 60000, restricted.Get());
  return run.ended ? (int)run.exitCode : 90;
}

DWORD CheckAddFile(PSECURITY_DESCRIPTOR descriptor) {
  if (!ImpersonateSelf(SecurityImpersonation)) return ErrorOr(ERROR_CANNOT_IMPERSONATE);
  HANDLE token = nullptr;
  const BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
  RevertToSelf();
  if (!opened) return ErrorOr(ERROR_NO_TOKEN);
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges = {};
  DWORD privilegesSize = sizeof privileges;
  DWORD granted = 0;
  BOOL status = FALSE;
  const BOOL checked =
      AccessCheck(descriptor, token, FILE_ADD_FILE, &mapping, &privileges, &privilegesSize, &granted, &status);
  CloseHandle(token);
  if (!checked) return ErrorOr(ERROR_ACCESS_DENIED);
  return status ? 0 : ERROR_ACCESS_DENIED;
}

DWORD Try(int argc, wchar_t** argv) {
  const std::wstring op = argv[1];
  if (op == L"rename" && argc == 4) return MoveFileExW(argv[2], argv[3], 0) ? 0 : ErrorOr(ERROR_GEN_FAILURE);
  if (op == L"rmdir" && argc == 3) return RemoveDirectoryW(argv[2]) ? 0 : ErrorOr(ERROR_GEN_FAILURE);
  if (op == L"mkdir" && argc == 3) return CreateDirectoryW(argv[2], nullptr) ? 0 : ErrorOr(ERROR_GEN_FAILURE);
  if (op == L"write" && argc == 3) {
    HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ErrorOr(ERROR_GEN_FAILURE);
    DWORD written = 0;
    const BOOL ok = WriteFile(file, "x", 1, &written, nullptr);
    const DWORD error = ok ? 0 : ErrorOr(ERROR_WRITE_FAULT);
    CloseHandle(file);
    return error;
  }
  if (op == L"access" && argc == 3) {
    DWORD needed = 0;
    const SECURITY_INFORMATION what =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    GetFileSecurityW(argv[2], what, nullptr, 0, &needed);
    if (needed == 0) return ErrorOr(ERROR_INVALID_SECURITY_DESCR);
    std::string buffer(needed, '\0');
    if (!GetFileSecurityW(argv[2], what, &buffer[0], needed, &needed)) return ErrorOr(ERROR_INVALID_SECURITY_DESCR);
    return CheckAddFile(&buffer[0]);
  }
  if (op == L"access-sddl" && argc == 3) {
    // AccessCheck needs an owner and a group.
    std::wstring sddl = argv[2];
    if (sddl.find(L"O:") == std::wstring::npos) sddl = L"O:BAG:SY" + sddl;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
      return ErrorOr(ERROR_INVALID_SECURITY_DESCR);
    const DWORD result = CheckAddFile(descriptor);
    LocalFree(descriptor);
    return result;
  }
  return ERROR_BAD_ARGUMENTS;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wstring(argv[1]) == L"--here") return (int)Try(argc - 1, argv + 1);
  if (argc < 3) return ERROR_BAD_ARGUMENTS;
  wchar_t flag[4] = {};
  if (!GetEnvironmentVariableW(kChildFlag, flag, 4)) return RunRestricted();
  return (int)Try(argc, argv);
}
