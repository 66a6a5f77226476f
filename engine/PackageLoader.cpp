// LoadPackage: the package extracted into a folder of the run's own, the setup script loaded from
// it, the built-in variables defined and the product facts read into the action context.
#include "engine/PackageLoader.h"

#include <sddl.h>
#include <shlwapi.h>

#include <vector>

#include "engine/PackageArchive.h"
#include "engine/ProductVersion.h"
#include "engine/SetupEngine.h"
#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "sys/SecureRandom.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// Full control for SYSTEM and the Administrators group, for the folder and, inherited, for every
// file and folder in it; nothing inherited from the temporary folder.
const wchar_t kPackageFolderSddl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// The folder this process created, which it alone may use again.
wchar_t g_ownPackageFolder[MAX_PATH];

bool SecureNumber(uint32_t* number) { return SecureRandom(number, sizeof *number); }

uint32_t LastErrorOr(uint32_t fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}

uint32_t ReadValue(const CSetupScript& script, const char* name, CCodePageString& out) {
  CCodePageString value;
  QRETURN_IF(script.GetString(name, value));
  out.Assign(value);
  return Q_OK;
}

uint32_t LoadPackageResult(CSetupEngine& engine, int resourceId, const wchar_t* scriptPath, int scriptOnly) {
  if (!scriptPath || !scriptPath[0]) return Q_E_INVALIDARG;
  CActionContext& context = engine.Context();

  // 1. The package folder: the one this process made, or a new one.
  const wchar_t* known = context.packageDir.W();
  if (!(known[0] && g_ownPackageFolder[0] && CompareNoCaseW(known, g_ownPackageFolder) == 0 && PathFileExistsW(known))) {
    wchar_t temp[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, temp);
    if (n == 0 || n >= MAX_PATH) return LastErrorOr(ERROR_PATH_NOT_FOUND);
    wchar_t folder[MAX_PATH];
    QRETURN_IF(CreatePackageFolder(temp, folder));
    CopyInto(g_ownPackageFolder, folder);
    context.packageDir.AssignWide(folder);
  }
  const std::wstring packageDir = context.packageDir.W();

  // 2. The package resource, extracted (all of it, or only the script).
  CModulePackage package;
  QRETURN_IF(package.Open(GetModuleHandleW(nullptr), kPackageResourceType, (WORD)resourceId));
  {
    CPackageArchive archive(package.Bytes());
    std::vector<CPackageEntry> list;
    QRETURN_IF(archive.ReadIndex(list));
    QRETURN_IF(archive.Extract(list, scriptOnly == 1 ? scriptPath : L"", packageDir.c_str()));
  }

  // 3. The script, its built-in variables and its expansion; the doubled backslash between the
  // folder and the script path is kept (the file system reads it as one).
  CSetupScript& script = engine.Script();
  CCodePageString scriptFile((packageDir + scriptPath).c_str());
  QRETURN_IF(script.LoadFile(scriptFile.A()));
  if (!script.DefineBuiltins(context.packageDir.A())) return Q_E_GENERAL;
  QRETURN_IF(script.Expand());

  // 4. The product facts, in this order; the first one missing fails the load.
  QRETURN_IF(ReadValue(script, "ProductCode", context.productCode));
  QRETURN_IF(ReadValue(script, "ProductName", context.productName));
  QRETURN_IF(ReadValue(script, "Publisher", context.publisher));
  CCodePageString version;
  QRETURN_IF(script.GetString("Version", version));
  QRETURN_IF(ParseProductVersion(version.W(), &context.version));
  return ReadValue(script, "InstallDir", context.installDir);
}

}  // namespace

uint32_t CreatePackageFolder(const wchar_t* temp, wchar_t (&folder)[MAX_PATH], PackageNumberFn draw) {
  folder[0] = 0;
  if (!temp || !temp[0]) return Q_E_INVALIDARG;
  if (!draw) draw = SecureNumber;
  QRETURN_IF(CreateDirectoryTree(temp));

  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPackageFolderSddl, SDDL_REVISION_1, &descriptor, nullptr))
    return LastErrorOr(ERROR_INVALID_SECURITY_DESCR);
  CLocalMem owner(descriptor);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  // The closed folder protects what an elevated run extracts. A run without administrator rights
  // could not use such a folder itself, and nothing it extracts runs with more rights than it
  // has: it keeps the default security, so that the run reaches its "need administrator" message.
  if (!CSetupEngine::IsAdministrator()) attributes.lpSecurityDescriptor = nullptr;

  for (uint32_t attempt = 0; attempt < kPackageFolderTries; ++attempt) {
    uint32_t number = 0;
    if (!draw(&number)) return Q_E_GENERAL;
    wchar_t candidate[MAX_PATH];
    if (!BoundedFormatW(candidate, MAX_PATH, L"%lsCorvaneV2Package_%08X\\", temp, number))
      return ERROR_FILENAME_EXCED_RANGE;
    if (CreateDirectoryW(candidate, &attributes)) {
      CopyInto(folder, candidate);
      return Q_OK;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return error != 0 ? error : (uint32_t)ERROR_CANNOT_MAKE;
  }
  return ERROR_ALREADY_EXISTS;
}

uint32_t CModulePackage::Open(HMODULE module, WORD type, WORD name) {
  m_memory.reset();
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  QRETURN_IF(LoadModuleResource(module, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(name), &bytes, &size));
  m_memory.reset(new (std::nothrow) CMemoryArchiveBytes(bytes, size));
  return m_memory ? Q_OK : Q_E_NOMEM;
}

uint32_t NewAdministratorsOnlyDescriptor(CLocalMem* owner) {
  if (!owner) return Q_E_INVALIDARG;
  owner->Reset();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPackageFolderSddl, SDDL_REVISION_1, &descriptor, nullptr))
    return LastErrorOr(ERROR_INVALID_SECURITY_DESCR);
  owner->Reset(descriptor);
  return Q_OK;
}

BOOL CSetupEngine::LoadPackage(int resourceId, const wchar_t* scriptPath, int scriptOnly) {
  return LoadPackageResult(*this, resourceId, scriptPath, scriptOnly) == Q_OK;
}
