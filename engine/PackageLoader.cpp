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
#include "sys/NtFile.h"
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
                           CPackageFolderHold& folderHold) {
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
  QLOG(L"%ls",
       sealed ? L"the installer's file matches its seal" : L"the installer carries no seal: its file is not checked");

  // The package resource and its index: an archive the reader refuses leaves no folder behind.
  CModulePackage package;
  QRETURN_IF(package.Open(GetModuleHandleW(nullptr), kPackageResourceType, (WORD)resourceId));
  CPackageArchive archive(package.Bytes());
  std::vector<CPackageEntry> list;
  QRETURN_IF(archive.ReadIndex(list));

  // 2. The package folder: the one this process made (and still holds), or a new one, held from
  // its creation until the clean-up so that it can be neither renamed nor replaced meanwhile.
  const wchar_t* known = context.packageDir.W();
  if (!(known[0] && g_ownPackageFolder[0] && folderHold && CompareNoCaseW(known, g_ownPackageFolder) == 0 &&
        PathFileExistsW(known))) {
    wchar_t temp[Q_PATH];
    const DWORD n = GetTempPathW(Q_PATH, temp);
    if (n == 0 || n >= Q_PATH) return LastErrorOr(ERROR_PATH_NOT_FOUND);
    wchar_t folder[Q_PATH];
    folderHold.Reset();
    QRETURN_IF(CreatePackageFolder(temp, folder, nullptr, &folderHold));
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
    if (locked)
      engine.ExemptRestartOperations(RemoveLeftovers(packageDir.c_str()));
    else
      engine.RefuseInstance();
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

uint32_t CPackageFolderHold::Create(const wchar_t* path, PSECURITY_DESCRIPTOR descriptor, wchar_t (&resolved)[Q_PATH]) {
  Reset();
  resolved[0] = 0;
  QRETURN_IF(CreateHeldFolder(path, descriptor, &m_folder));
  uint32_t status = Q_OK;
  if (ResolvedFolderPath(m_folder.Get(), resolved)) {
    status = HoldAncestors(resolved, m_folder.Get(), &m_ancestors);
  } else if (!CopyInto(resolved, path) || !BoundedAppendW(resolved, Q_PATH, L"\\")) {
    // No resolved path from the system (before Vista): the path as made, the folder held alone.
    status = ERROR_FILENAME_EXCED_RANGE;
  }
  if (status != Q_OK) {
    Reset();
    RemoveDirectoryW(path);  // still empty; best effort
    resolved[0] = 0;
  }
  return status;
}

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
    const uint32_t made = hold.Create(candidate, descriptor, folder);
    if (made == ERROR_ALREADY_EXISTS) continue;
    QRETURN_IF(made);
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
  if (mode == kModeInstall)
    groups = kInstall;
  else if (mode == kModeUninstall)
    groups = kUninstall;
  else
    return whole;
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
