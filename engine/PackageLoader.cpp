// LoadPackage: the package extracted into a folder of the run's own, the setup script loaded from
// it, the built-in variables defined and the product facts read into the action context.
#include "engine/PackageLoader.h"

#include <sddl.h>
#include <shlwapi.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/ScriptNode.h"

#include "engine/PackageArchive.h"
#include "engine/Leftovers.h"
#include "engine/PackageFileSource.h"
#include "engine/PackageNeeds.h"
#include "engine/RunLog.h"
#include "engine/SetupScript.h"
#include "text/ProductVersion.h"
#include "engine/SetupEngine.h"
#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "sys/SecureRandom.h"
#include "sys/SelfImage.h"
#include "text/Result.h"
#include "text/TextUtil.h"

// Full control for SYSTEM and the Administrators group, for the folder and, inherited, for every
// file and folder in it; nothing inherited from the temporary folder.
extern const wchar_t kPackageFolderSddl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

namespace {

// The folder this process created, which it alone may use again.
wchar_t g_ownPackageFolder[Q_PATH];

bool SecureNumber(uint32_t* number) { return SecureRandom(number, sizeof *number); }

uint32_t ReadValue(const CSetupScript& script, const char* name, CCodePageString& out) {
  CCodePageString value;
  QRETURN_IF(script.GetString(name, value));
  out.Assign(value);
  return Q_OK;
}

uint32_t LoadPackageResult(CSetupEngine& engine, int resourceId, const wchar_t* scriptPath, int scriptOnly,
                           CPackageFolderHold& heldFolder) {
  if (!scriptPath || !scriptPath[0]) return Q_E_INVALIDARG;
  CActionContext& context = engine.Context();

  // 1. The program's own file against its seal, before anything of the package is used: a damaged
  // or swapped installer changes nothing. An installer without a seal runs unchecked.
  bool sealed = false;
  const uint32_t checked = CheckProgramFile(&sealed);
  if (checked != Q_OK) {
    QLOG(L"the installer's file does not match its seal (error 0x%08X): nothing is installed", checked);
    return checked;
  }
  QLOG(L"%ls", sealed ? L"the installer's file matches its seal"
                      : L"the installer carries no seal: its file is not checked");

  // The package resource and its index: an archive the reader refuses leaves no folder behind.
  CModulePackage package;
  QRETURN_IF(package.Open(GetModuleHandleW(nullptr), kPackageResourceType, (WORD)resourceId));
  CPackageArchive archive(package.Bytes());
  std::vector<CPackageEntry> list;
  QRETURN_IF(archive.ReadIndex(list));

  // 2. The package folder: the one this process made (and still holds), or a new one, held from
  // its creation until the clean-up so that it can be neither renamed nor replaced meanwhile.
  const wchar_t* known = context.packageDir.W();
  if (!(known[0] && g_ownPackageFolder[0] && heldFolder && CompareNoCaseW(known, g_ownPackageFolder) == 0 &&
        PathFileExistsW(known))) {
    wchar_t temp[Q_PATH];
    const DWORD n = GetTempPathW(Q_PATH, temp);
    if (n == 0 || n >= Q_PATH) return LastErrorOr(ERROR_PATH_NOT_FOUND);
    wchar_t folder[Q_PATH];
    heldFolder.Reset();
    QRETURN_IF(CreatePackageFolder(temp, folder, nullptr, &heldFolder));
    CopyInto(g_ownPackageFolder, folder);
    context.packageDir.AssignWide(folder);
  }
  const std::wstring packageDir = context.packageDir.W();

  // 3. Extracted: the script first; the rest once the script has said which product this is and
  // this run holds that product's instance lock (step 4), and for an uninstall run only when its
  // groups may use the package folder.
  context.packageBytes.reset();
  QRETURN_IF(archive.Extract(list, scriptPath, packageDir.c_str()));

  // 4. The script, its built-in variables and its expansion; the doubled backslash between the
  // folder and the script path is kept (the file system reads it as one).
  CSetupScript& script = engine.Script();
  // Both stay wide: a temporary folder that the ANSI code page cannot write still names them.
  QRETURN_IF(script.LoadFile((packageDir + scriptPath).c_str()));
  if (!script.DefineBuiltins(packageDir.c_str())) return Q_E_GENERAL;
  QRETURN_IF(script.Expand());
  // The install folder the command line chose (or the uninstall launcher's) replaces the script's.
  QRETURN_IF(engine.SettleInstallFolder());
  // Concurrent runs of one product do not each extract the whole package only to find another
  // one running: a run that cannot take the lock goes no further (the dialog's own attempt then
  // refuses the run). The one that holds it first removes what earlier runs left behind.
  bool locked = false;
  if (scriptOnly != 1) {
    QRETURN_IF(ReadValue(script, "ProductCode", context.productCode));
    locked = engine.AcquireInstanceMutex(nullptr) != FALSE;
    if (locked) engine.ExemptRestartOperations(RemoveLeftovers(packageDir.c_str()));
    else engine.RefuseInstance();
  }
  if (locked) {
    // Only what an action or a program it starts may read in the folder is extracted: the File
    // copies write their destinations from the package's bytes.
    const PackageNeedsDecision needs = DecideRunPackageNeeds(script, engine.RunMode(), packageDir.c_str(), list);
    bool whole = needs.needs == PackageNeeds::kWhole;
    if (needs.needs == PackageNeeds::kBytes) {
      std::vector<char> written(list.size(), 0);
      for (size_t i = 0; i < list.size(); ++i) {
        if (CompareNoCaseW(list[i].path.c_str(), scriptPath) == 0) written[i] = 1;  // extracted first
      }
      for (size_t index : needs.entries) {
        if (written[index]) continue;
        const uint32_t extracted = archive.Extract(list, list[index].path.c_str(), packageDir.c_str());
        if (extracted != Q_OK) {
          script.Reset();
          return extracted;
        }
        written[index] = 1;
        QLOG(L"extracted for the run's actions: %ls", list[index].path.c_str());
      }
      context.packageBytes = NewPackageFileSource(package.Bytes(), list, packageDir.c_str(), &written);
      // Without the bytes to copy from, the files must be there after all.
      whole = !context.packageBytes;
      if (!whole) {
        size_t count = 0;
        for (char one : written) count += one ? 1 : 0;
        QLOG(L"package extracted: %lu of %lu entries into %ls; the File copies write the others from the package",
             (unsigned long)count, (unsigned long)list.size(), packageDir.c_str());
      }
    }
    if (whole) {
      // Every entry, in archive order, as the other runs extract them (the script again with the
      // same bytes); a failure leaves no script loaded, as a failed extraction does before loading.
      const uint32_t extracted = archive.Extract(list, L"", packageDir.c_str());
      if (extracted != Q_OK) {
        script.Reset();
        return extracted;
      }
      context.packageBytes = NewPackageFileSource(package.Bytes(), list, packageDir.c_str());
      QLOG(L"package extracted: %lu entries into %ls", (unsigned long)list.size(), packageDir.c_str());
    }
  }
  list.clear();

  // 5. The product facts, in this order; the first one missing fails the load.
  QRETURN_IF(ReadValue(script, "ProductCode", context.productCode));
  QRETURN_IF(ReadValue(script, "ProductName", context.productName));
  QRETURN_IF(ReadValue(script, "Publisher", context.publisher));
  CCodePageString version;
  QRETURN_IF(script.GetString("Version", version));
  QRETURN_IF(ParseProductVersion(version.W(), &context.version));
  return ReadValue(script, "InstallDir", context.installDir);
}

}  // namespace

namespace {

// The native calls that create a folder and hand back its handle in one step (the Win32 calls
// create a folder by path and open it again later, so that another folder could be put in its
// place in between). Reached at run time: the programs import nothing from ntdll.dll.
struct NtUnicodeString {
  USHORT Length;
  USHORT MaximumLength;
  PWSTR Buffer;
};
struct NtObjectAttributes {
  ULONG Length;
  HANDLE RootDirectory;
  NtUnicodeString* ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};
struct NtIoStatusBlock {
  union {
    LONG Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
};
using NtCreateFileFn = LONG(NTAPI*)(HANDLE* file, ACCESS_MASK access, NtObjectAttributes* attributes,
                                    NtIoStatusBlock* status, LARGE_INTEGER* allocation, ULONG fileAttributes,
                                    ULONG share, ULONG disposition, ULONG options, PVOID ea, ULONG eaLength);
using RtlDosPathNameToNtPathNameFn = BOOLEAN(NTAPI*)(PCWSTR dosName, NtUnicodeString* ntName, PWSTR* filePart,
                                                    PVOID relative);
using RtlFreeUnicodeStringFn = void(NTAPI*)(NtUnicodeString* text);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG status);
using GetFinalPathNameByHandleWFn = DWORD(WINAPI*)(HANDLE file, LPWSTR path, DWORD units, DWORD flags);

constexpr ULONG kObjCaseInsensitive = 0x40;
constexpr ULONG kFileCreate = 2;                     // fails when the name exists (even as a link)
constexpr ULONG kFileDirectoryFile = 0x1;
constexpr ULONG kFileSynchronousIoNonAlert = 0x20;
constexpr ULONG kFileOpenForBackupIntent = 0x4000;  // FILE_FLAG_BACKUP_SEMANTICS
constexpr ULONG kFileOpenReparsePoint = 0x200000;
constexpr LONG kStatusObjectNameCollision = (LONG)0xC0000035;

template <class Fn>
Fn NtdllProc(const char* name) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, name))) : nullptr;
}

uint32_t ErrorOfStatus(LONG status) {
  auto convert = NtdllProc<RtlNtStatusToDosErrorFn>("RtlNtStatusToDosError");
  const ULONG error = convert ? convert(status) : 0;
  return error != 0 ? (uint32_t)error : (uint32_t)ERROR_CANNOT_MAKE;
}

// Creates the folder (path without its closing backslash) and returns the handle the creation
// gave: listing and traversal for this process (listing access makes the handle take part in the
// sharing checks); others may read and write through their own handles but not delete or
// rename it while the handle is open (no delete sharing).
// ERROR_ALREADY_EXISTS when the name is taken by anything.
uint32_t CreateHeldFolder(const wchar_t* path, PSECURITY_DESCRIPTOR descriptor, CFileHandle* held) {
  auto createFile = NtdllProc<NtCreateFileFn>("NtCreateFile");
  auto toNtPath = NtdllProc<RtlDosPathNameToNtPathNameFn>("RtlDosPathNameToNtPathName_U");
  auto freeText = NtdllProc<RtlFreeUnicodeStringFn>("RtlFreeUnicodeString");
  if (!createFile || !toNtPath || !freeText) return ERROR_PROC_NOT_FOUND;
  NtUnicodeString name = {};
  if (!toNtPath(path, &name, nullptr, nullptr)) return ERROR_BAD_PATHNAME;
  NtObjectAttributes attributes = {sizeof attributes, nullptr, &name, kObjCaseInsensitive, descriptor, nullptr};
  NtIoStatusBlock io = {};
  HANDLE folder = INVALID_HANDLE_VALUE;
  const LONG status = createFile(&folder, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL |
                                              SYNCHRONIZE,
                                 &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 kFileCreate,
                                 kFileDirectoryFile | kFileSynchronousIoNonAlert | kFileOpenForBackupIntent |
                                     kFileOpenReparsePoint,
                                 nullptr, 0);
  freeText(&name);
  if (status == kStatusObjectNameCollision) return ERROR_ALREADY_EXISTS;
  if (status < 0) return ErrorOfStatus(status);
  held->Reset(folder);
  return Q_OK;
}

// The folder's path as the system resolves it now, with a closing backslash: the temporary
// folder's path may pass through a junction its user can retarget later, while the folders of
// the resolved path are real folders that cannot be renamed while a handle below them is open.
// False when the system cannot tell it or it does not fit; the caller keeps the path it made.
bool ResolvedFolderPath(HANDLE folder, wchar_t (&path)[Q_PATH]) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto finalPath = kernel ? reinterpret_cast<GetFinalPathNameByHandleWFn>(reinterpret_cast<void*>(
                                GetProcAddress(kernel, "GetFinalPathNameByHandleW")))
                          : nullptr;
  if (!finalPath) return false;
  wchar_t raw[Q_PATH + 8];
  const DWORD n = finalPath(folder, raw, Q_PATH + 8, 0 /* FILE_NAME_NORMALIZED | VOLUME_NAME_DOS */);
  if (n == 0 || n >= Q_PATH + 8) return false;
  // "\\?\C:\..." becomes "C:\...", "\\?\UNC\server\share\..." becomes "\\server\share\...".
  std::wstring text = raw;
  if (text.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    text = L"\\\\" + text.substr(8);
  } else if (text.compare(0, 4, L"\\\\?\\") == 0) {
    text = text.substr(4);
  }
  if (text.empty() || text.back() != L'\\') text += L'\\';
  if (text.size() >= Q_PATH) return false;
  CopyInto(path, text.c_str());
  return true;
}

// Opens every folder above the one at path (a resolved path with its closing backslash), from the
// root of its drive or share down, without delete sharing and without following a reparse
// point, then checks that the folder's handle still resolves to path: so the folders held are
// the ones the path names, and none of them can now be renamed or replaced.
uint32_t HoldAncestors(const wchar_t* path, HANDLE folder, std::vector<CFileHandle>* ancestors) {
  const std::wstring text = path;
  size_t start = 0;  // the first backslash that ends a folder to hold
  if (text.compare(0, 2, L"\\\\") == 0) {  // \\server\share\: the share's root first
    const size_t server = text.find(L'\\', 2);
    start = server == std::wstring::npos ? std::wstring::npos : text.find(L'\\', server + 1);
  } else {
    start = text.find(L'\\');
  }
  if (start == std::wstring::npos) return ERROR_BAD_PATHNAME;
  const size_t last = text.size() - 1;  // the folder's own closing backslash
  for (size_t end = start; end != std::wstring::npos && end < last; end = text.find(L'\\', end + 1)) {
    const std::wstring ancestor = text.substr(0, end + 1);
    // Listing access: an open with attribute access alone takes no part in the sharing checks.
    CFileHandle handle(CreateFileW(ancestor.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
    if (!handle) return LastErrorOr(ERROR_PATH_NOT_FOUND);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle.Get(), &info)) return LastErrorOr(ERROR_PATH_NOT_FOUND);
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return ERROR_CANT_RESOLVE_FILENAME;
    ancestors->push_back(std::move(handle));
  }
  wchar_t now[Q_PATH];
  if (!ResolvedFolderPath(folder, now) || CompareNoCaseW(now, path) != 0) return ERROR_CANT_RESOLVE_FILENAME;
  return Q_OK;
}

}  // namespace

uint32_t CreatePackageFolder(const wchar_t* temp, wchar_t (&folder)[Q_PATH], PackageNumberFn draw,
                             CPackageFolderHold* held) {
  folder[0] = 0;
  if (held) held->Reset();
  if (!temp || !temp[0]) return Q_E_INVALIDARG;
  if (!draw) draw = SecureNumber;
  QRETURN_IF(CreateDirectoryTree(temp, TreePath::kFolder));

  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPackageFolderSddl, SDDL_REVISION_1, &descriptor, nullptr))
    return LastErrorOr(ERROR_INVALID_SECURITY_DESCR);
  CLocalMem owner(descriptor);
  // The closed folder protects what an elevated run extracts. A run without administrator rights
  // could not use such a folder itself, and nothing it extracts runs with more rights than it
  // has: it keeps the default security, so that the run reaches its "need administrator" message.
  if (!CSetupEngine::IsAdministrator()) descriptor = nullptr;

  for (uint32_t attempt = 0; attempt < kPackageFolderTries; ++attempt) {
    uint32_t number = 0;
    if (!draw(&number)) return Q_E_GENERAL;
    wchar_t candidate[Q_PATH];
    if (!BoundedFormatW(candidate, Q_PATH, L"%lsCorvaneV2Package_%08X", temp, number))
      return ERROR_FILENAME_EXCED_RANGE;
    if (wcslen(candidate) + 1 >= Q_PATH) return ERROR_FILENAME_EXCED_RANGE;  // room for the "\"
    CPackageFolderHold hold;
    const uint32_t made = CreateHeldFolder(candidate, descriptor, &hold.m_folder);
    if (made == ERROR_ALREADY_EXISTS) continue;
    QRETURN_IF(made);
    uint32_t status = Q_OK;
    if (ResolvedFolderPath(hold.Folder(), folder)) {
      status = HoldAncestors(folder, hold.Folder(), &hold.m_ancestors);
    } else {
      // No resolved path from the system (before Vista): the path as made, the folder held alone.
      CopyInto(folder, candidate);
      BoundedAppendW(folder, Q_PATH, L"\\");
    }
    if (status != Q_OK) {
      hold.Reset();
      RemoveDirectoryW(candidate);  // still empty; best effort
      folder[0] = 0;
      return status;
    }
    if (held) *held = std::move(hold);
    return Q_OK;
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

PackageNeedsDecision DecideRunPackageNeeds(const CSetupScript& script, int32_t mode, const wchar_t* packageDir,
                                           const std::vector<CPackageEntry>& entries) {
  PackageNeedsDecision whole;
  if (!packageDir) return whole;
  const char* const* groups = nullptr;
  static const char* const kInstall[] = {"Insall", "Install Finish", nullptr};
  static const char* const kUninstall[] = {"Uninstall", "Uninstall Finish", nullptr};
  if (mode == kModeInstall) groups = kInstall;
  else if (mode == kModeUninstall) groups = kUninstall;
  else return whole;
  const std::string name = PackageFolderName(packageDir);
  if (name.empty()) return whole;
  try {
    std::vector<PackageNeedsAction> actions;
    for (const char* const* group = groups; *group; ++group) {
      std::unique_ptr<CScriptNode> node(script.FindGroup("Action", *group));
      if (!node) continue;
      for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
        const CScriptNode* child = node->ChildAt(i);
        PackageNeedsAction action;
        action.element = child->GetName() ? child->GetName() : "";
        std::vector<const char*> names;
        if (XmlGetAttributeNames(child->Element(), &names) != Q_OK) return whole;
        for (const char* attribute : names) {
          CCodePageString value;
          if (child->GetAttribute(attribute, value) != Q_OK) return whole;
          action.attributes.emplace_back(attribute, value.W());
        }
        if (XmlContentContainsNoCase(child->Element(), name.c_str())) action.mentionElsewhere = true;
        actions.push_back(std::move(action));
      }
    }
    return DecidePackageNeeds(mode, actions, packageDir, entries);
  } catch (const std::bad_alloc&) {
    return whole;
  }
}

BOOL CSetupEngine::LoadPackage(int resourceId, const wchar_t* scriptPath, int scriptOnly) {
  m_lastLoadResult = LoadPackageResult(*this, resourceId, scriptPath, scriptOnly, m_packageFolder);
  LogPackageFacts();
  return m_lastLoadResult == Q_OK;
}
