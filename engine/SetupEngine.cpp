// The engine object: construction and destruction, the process-wide owner and lock behind
// GetInstance, the command line, the administrator check and the custom-string lookup.
#include "engine/SetupEngine.h"

#include <shellapi.h>

#include <cwchar>
#include <memory>

#include "actions/ActionFactory.h"
#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "sys/Locks.h"
#include "sys/NamedObjects.h"
#include "sys/OsInfo.h"
#include "sys/ProcessOps.h"
#include "sys/RestartQueue.h"
#include "sys/SecureRandom.h"
#include "engine/CatchAllocation.h"
#include "engine/CommandLine.h"
#include "engine/InstallFolder.h"
#include "engine/RunLog.h"
#include "text/ProtectedFolders.h"
#include "text/TextUtil.h"

namespace {

// The engine's owner: owned flag and pointer, zero before any dynamic initialisation runs.
struct EngineOwner {
  bool owned;
  CSetupEngine* engine;
  void Set(CSetupEngine* e) {
    if (engine && engine != e) delete engine;
    engine = e;
    owned = true;
  }
};
EngineOwner g_owner;

void DeleteOwnedEngine() {
  if (g_owner.owned && g_owner.engine) {
    CSetupEngine* e = g_owner.engine;
    g_owner.engine = nullptr;
    delete e;
  }
  g_owner.owned = false;
}

// Static initialisation: the owner is set up once and the engine's deletion registered, then the
// lock below is made; at exit the lock goes first (it was made last), then the engine (its
// destructor runs the clean-up).
struct EngineStatics {
  EngineStatics() {
    g_owner.owned = false;
    g_owner.engine = nullptr;
    atexit(DeleteOwnedEngine);
  }
};
EngineStatics g_statics;

// The engine lock: a critical section with a depth counter nothing else reads. Defined after
// g_statics, so that it is made after the engine's deletion is registered and deleted before it.
struct EngineLock {
  CCriticalSection section;
  volatile LONG depth = 0;
};
EngineLock g_lock;

// The engine whose NoteRestartOperation the file operations call.
CSetupEngine* g_restartObserverEngine = nullptr;

void ObserveRestartOperation(void* context, const wchar_t* subject, const wchar_t* from, const wchar_t* to) {
  static_cast<CSetupEngine*>(context)->NoteRestartOperation(subject, from, to);
}

// An operation left to the restart by an earlier run, cancelled because this run writes its path.
void ObserveRestartCancel(void*, const wchar_t* from, const wchar_t* to, const wchar_t* replacement) {
  if (to)
    QLOG(L"restart operation cancelled: move \"%ls\" to \"%ls\"%ls%ls%ls", from, to,
         replacement ? L"; instead delete \"" : L"", replacement ? replacement : L"", replacement ? L"\"" : L"");
  else
    QLOG(L"restart operation cancelled: delete \"%ls\"", from);
}

// The full, long form of a path for comparing file names; the path itself when it cannot be made.
void ComparablePath(const wchar_t* path, wchar_t (&out)[Q_PATH]) {
  out[0] = 0;
  wchar_t full[Q_PATH] = {};
  const DWORD n = GetFullPathNameW(path, Q_PATH, full, nullptr);
  if (n == 0 || n >= Q_PATH) {
    BoundedCopyW(out, Q_PATH, path);
    return;
  }
  const DWORD l = GetLongPathNameW(full, out, Q_PATH);
  if (l == 0 || l >= Q_PATH) BoundedCopyW(out, Q_PATH, full);
}

}  // namespace

CSetupEngine* CSetupEngine::GetInstance() {
  if (g_owner.engine) return g_owner.engine;
  {
    CCriticalSectionGuard locked(g_lock.section);
    InterlockedIncrement(&g_lock.depth);
    if (!g_owner.engine) g_owner.Set(new (std::nothrow) CSetupEngine());
    InterlockedDecrement(&g_lock.depth);
  }
  return g_owner.engine;
}

CSetupEngine::CSetupEngine() {
  // The script's language code is set by its own constructor from the system language.
  (void)LibraryStartup();  // always 0
  m_mayDeleteItself = 1;
  m_isUninstallCopy = 0;
  m_factory.reset(new (std::nothrow) CActionFactory());
  wchar_t temp[Q_PATH] = {};
  if (GetTempPathW(Q_PATH, temp)) SetCurrentDirectoryW(temp);
  m_cancelRequested = 0;
  char runId[64];
  NewUuidText(runId, sizeof runId);
  m_context.runId.AssignAnsi(runId);
  // The last engine made is the one whose run counts the file operations left to the restart.
  g_restartObserverEngine = this;
  m_restartOperationsBefore = DelayedFileOperations();
  SetRestartOperationObserver(ObserveRestartOperation, this);
  SetRestartCancelObserver(ObserveRestartCancel, nullptr);
}

CSetupEngine::~CSetupEngine() {
  if (g_restartObserverEngine == this) {
    SetRestartOperationObserver(nullptr, nullptr);
    SetRestartCancelObserver(nullptr, nullptr);
    g_restartObserverEngine = nullptr;
  }
  m_factory.reset();
  (void)Cleanup();  // at exit no one is left to tell
}

void CSetupEngine::ReplaceFactoryForTest(CActionFactory* factory) { m_factory.reset(factory); }

uint32_t CSetupEngine::ProgramPath(wchar_t (&path)[Q_PATH]) const {
  if (m_programPath[0]) {
    BoundedCopyW(path, Q_PATH, m_programPath);
    return 0;
  }
  const DWORD n = GetModuleFileNameW(nullptr, path, Q_PATH);
  if (n == 0 || n >= Q_PATH) {
    path[0] = 0;
    return LastErrorOr(ERROR_INSUFFICIENT_BUFFER);
  }
  return 0;
}

BOOL CSetupEngine::HandleCmdLine(int32_t* relaunched) { return HandleCmdLine(GetCommandLineW(), nullptr, relaunched); }

BOOL CSetupEngine::HandleCmdLine(const wchar_t* commandLine, const wchar_t* programPath, int32_t* relaunched) {
  int32_t localRelaunched = 0;
  if (!relaunched) relaunched = &localRelaunched;
  if (programPath) BoundedCopyW(m_programPath, Q_PATH, programPath);
  *relaunched = 0;
  m_commandLineResult = Q_OK;

  const uint32_t parsed = ResultCatchingAllocation([&]() -> uint32_t {
    m_request = ParseCommandLine(SplitCommandLine(commandLine));
    return Q_OK;
  });
  if (parsed != Q_OK) m_request = RunRequest();
  ApplyRequest();
  if (m_isUninstallCopy) {
    FindLauncherPath();
    TakeLauncherChannel();
  }
  if (m_runMode == kModeUndecided) SettleModeByName();
  if (m_logPath[0]) m_logOpenResult = StartRunLog(commandLine);
  // A log that cannot be opened ends the run before anything is done (the caller ends with 1622).
  if (m_logOpenResult != 0) return TRUE;
  if (parsed != Q_OK) {
    m_commandLineResult = parsed;
    QLOG(L"the command line could not be read: result 0x%08X", parsed);
    return FALSE;
  }
  for (const IgnoredArgument& a : m_request.ignored) QLOG(L"argument ignored (%ls): %ls", a.why, a.text.c_str());
  if (!CheckRequestedFolder()) return FALSE;
  // Asked for the usage only: nothing is copied or started.
  if (m_runMode == kModeUninstallLauncher && !m_usageRequested) {
    *relaunched = 1;
    // The copy uninstalls from the folder this file is in, when it is the registered uninstaller.
    wchar_t self[Q_PATH] = {};
    if (ProgramPath(self) == Q_OK) m_request.launcher = self;
    // The failing step's error, where it left one.
    SetLastError(0);
    if (CopyAndRelaunch()) return TRUE;
    m_commandLineResult = LastErrorOr(Q_E_GENERAL);
    QLOG(L"the uninstall copy could not be made or started: result 0x%08X (%u)", m_commandLineResult,
         m_commandLineResult);
    return FALSE;
  }
  return TRUE;
}

void CSetupEngine::ApplyRequest() {
  m_runMode = m_context.mode = m_request.mode;
  m_silent = m_context.silent = m_request.silent;
  m_isUninstallCopy = m_request.isUninstallCopy;
  // A run that only shows the usage deletes nothing, also when it read the script for the box.
  m_mayDeleteItself = m_request.usageRequested ? 0 : 1;
  m_usageRequested = m_request.usageRequested;
  m_waitForCopy = m_request.waitForCopy;
  m_relaunchExitCode = 0;
  // The path is made full here, so that the uninstall copy, which runs in another folder, writes
  // to the same file; a log asked for whose path cannot be made full cannot be opened either.
  m_logPath[0] = 0;
  m_logOpenResult = 0;
  if (!m_request.logPath.empty()) {
    wchar_t full[Q_PATH] = {};
    const DWORD n = GetFullPathNameW(m_request.logPath.c_str(), Q_PATH, full, nullptr);
    if (n > 0 && n < Q_PATH)
      BoundedCopyW(m_logPath, Q_PATH, full);
    else
      m_logOpenResult = n ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME;
  }
}

bool CSetupEngine::CheckRequestedFolder() {
  m_invalidArgument[0] = 0;
  if (!m_request.installDirGiven) return true;
  const wchar_t* given = m_request.installDir.c_str();
  const wchar_t* from = FolderSourceName(m_request.installDirSource);
  const wchar_t* problem = InstallFolderProblem(given);
  wchar_t full[Q_PATH] = {};
  if (!problem && FullPath(given, full) != Q_OK) problem = L"cannot be made a full path";
  if (!problem && IsDriveOrShareRoot(full)) problem = L"is the root of a drive or a share";
  const wchar_t* system = problem ? nullptr : SystemFolderName(full);
  if (!problem && !system) {
    m_request.installDir = full;
    QLOG(L"install folder asked for: %ls (from %ls)", full, from);
    return true;
  }
  if (!BoundedFormatW(m_invalidArgument, sizeof m_invalidArgument / sizeof m_invalidArgument[0],
                      L"the install folder %ls\"%ls\" %ls%ls", from, given, system ? L"is " : L"",
                      system ? system : problem))
    CopyInto(m_invalidArgument, L"the install folder is too long");
  QLOG(L"invalid command-line argument: %ls", m_invalidArgument);
  return false;
}

uint32_t CSetupEngine::SettleInstallFolder() {
  m_installDirFrom = L"the script's InstallDir";
  std::wstring folder;
  if (m_request.installDirGiven) {
    folder = m_request.installDir;  // checked and made full by HandleCmdLine
    m_installDirFrom = FolderSourceName(m_request.installDirSource);
  } else if (m_runMode == kModeUninstall && !m_request.launcher.empty()) {
    // Only the product's registered uninstaller decides where the product is: a file of another
    // name somewhere else (a renamed installer in a download folder) must not make the
    // uninstallation remove that folder.
    wchar_t launcher[Q_PATH] = {}, parent[Q_PATH] = {};
    const wchar_t* problem = nullptr;
    if (FullPath(m_request.launcher.c_str(), launcher) != Q_OK || !wcsrchr(launcher, L'\\')) {
      problem = L"it has no folder";
    } else {
      CopyInto(parent, launcher);
      *wcsrchr(parent, L'\\') = 0;
      CCodePageString productCode;
      (void)m_script.GetString("ProductCode", productCode);  // without one nothing is registered
      if (InstallFolderProblem(parent) || IsDriveOrShareRoot(parent) || SystemFolderName(parent)) {
        problem = L"its folder cannot be an install folder";
      } else if (!IsRegisteredUninstaller(productCode.W(), launcher)) {
        problem = L"it is not the product's registered uninstaller";
      }
    }
    if (problem) {
      QLOG(L"the folder of the uninstall launcher %ls is not used: %ls",
           launcher[0] ? launcher : m_request.launcher.c_str(), problem);
    } else {
      folder = parent;
      m_installDirFrom = L"the folder of the uninstall launcher, the product's registered uninstaller";
    }
  }
  if (folder.empty()) return Q_OK;
  CCodePageString scripts;
  if (m_script.GetString("InstallDir", scripts) == Q_OK && CompareNoCaseW(scripts.W(), folder.c_str()) == 0)
    return Q_OK;
  QRETURN_IF(m_script.FixVariable("InstallDir", folder.c_str()));
  return m_script.Expand();
}

void CSetupEngine::LogPackageFacts() {
  if (m_lastLoadResult != Q_OK) {
    QLOG(L"the package could not be loaded: result 0x%08X (%u)", m_lastLoadResult, m_lastLoadResult);
    return;
  }
  QLOG(L"product: %ls %u.%u.%u.%u, ProductCode %ls, publisher %ls", m_context.productName.W(), m_context.version.major,
       m_context.version.minor, m_context.version.build, m_context.version.revision, m_context.productCode.W(),
       m_context.publisher.W());
  QLOG(L"install folder: %ls (from %ls)", m_context.installDir.W(), m_installDirFrom);
}

void CSetupEngine::SettleModeByName() {
  wchar_t path[Q_PATH] = {};
  (void)ProgramPath(path);  // without its path the program is not the uninstaller
  const wchar_t* slash = wcsrchr(path, L'\\');
  wchar_t name[Q_PATH] = {};
  BoundedCopyW(name, Q_PATH, slash ? slash + 1 : path);
  LowerCaseW(name, Q_PATH);
  if (wcsstr(name, L"uninstall.exe")) {
    m_runMode = m_context.mode = kModeUninstallLauncher;
    m_mayDeleteItself = 0;
  } else {
    m_runMode = m_context.mode = kModeInstall;
  }
}

uint32_t CSetupEngine::StartRunLog(const wchar_t* commandLine) {
  CRunLog& log = CRunLog::Instance();
  const uint32_t opened = log.Open(m_logPath);
  if (opened != 0 && opened != ERROR_ALREADY_INITIALIZED) return opened;
  QLOG(L"command line: %ls", commandLine ? commandLine : L"");
  QLOG(L"engine: Quillon %ls", kEngineVersionText);
  OSVERSIONINFOEXW os = {};
  os.dwOSVersionInfoSize = sizeof os;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const BOOL haveVersion = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&os));
#pragma GCC diagnostic pop
  QLOG(L"system: Windows %lu.%lu.%lu%ls%ls (version code %u), %ls", haveVersion ? os.dwMajorVersion : 0,
       haveVersion ? os.dwMinorVersion : 0, haveVersion ? os.dwBuildNumber : 0, os.szCSDVersion[0] ? L" " : L"",
       os.szCSDVersion, GetOsVersionCode(), IsNativeX64() ? L"64-bit" : L"32-bit");
  int32_t languageCode = 0;
  (void)GetSystemLanguageCode(&languageCode);  // the log then shows 0
  QLOG(L"language: system 0x%04X (script language %d), user interface 0x%04X", GetSystemDefaultLangID(), languageCode,
       GetUserDefaultUILanguage());
  static const wchar_t* const kModeNames[] = {L"install", L"repair", L"upgrade", L"uninstall launcher", L"uninstall"};
  QLOG(L"run mode: %ls%ls%ls%ls%ls", m_runMode >= 0 && m_runMode <= 4 ? kModeNames[m_runMode] : L"undecided",
       m_isUninstallCopy ? L" (uninstall copy)" : L"", m_silent ? L", silent" : L"", m_waitForCopy ? L", wait" : L"",
       m_usageRequested ? L", usage only" : L"");
  if (m_launcherPath[0]) QLOG(L"started by the uninstall launcher %ls", m_launcherPath);
  return 0;
}

BOOL CSetupEngine::IsAdministrator() {
  if (!ImpersonateSelf(SecurityImpersonation)) return FALSE;
  // Ends the impersonation on every path; after a successful check a failed revert means false.
  struct Revert {
    bool active = true;
    ~Revert() {
      if (active) RevertToSelf();
    }
  } revert;

  CHandle token;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.Put())) {
    if (GetLastError() != ERROR_NO_TOKEN) return FALSE;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put())) return FALSE;
  }

  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  CSid admins;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                admins.Put()))
    return FALSE;

  const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(admins.Get()) - sizeof(DWORD);
  std::unique_ptr<uint8_t[]> aclBytes(new (std::nothrow) uint8_t[aclSize]());
  if (!aclBytes) return FALSE;
  PACL acl = reinterpret_cast<PACL>(aclBytes.get());
  SECURITY_DESCRIPTOR sd;
  if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) || !InitializeAcl(acl, aclSize, ACL_REVISION2) ||
      !AddAccessAllowedAce(acl, ACL_REVISION2, 3, admins.Get()) || !SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorOwner(&sd, admins.Get(), FALSE) || !SetSecurityDescriptorGroup(&sd, admins.Get(), FALSE) ||
      !IsValidSecurityDescriptor(&sd))
    return FALSE;

  GENERIC_MAPPING mapping = {1, 2, 0, 3};
  PRIVILEGE_SET privileges = {};
  DWORD privilegesSize = sizeof privileges;
  DWORD granted = 0;
  BOOL status = FALSE;
  if (!AccessCheck(&sd, token.Get(), 1, &mapping, &privileges, &privilegesSize, &granted, &status)) return FALSE;
  revert.active = false;
  if (!RevertToSelf()) return FALSE;
  return status ? TRUE : FALSE;
}

int32_t CSetupEngine::RestartPending() const {
  return DelayedFileOperations() - m_restartOperationsBefore > (uint32_t)m_exemptRestartOperations ? 1 : 0;
}

void CSetupEngine::FindLauncherPath() {
  m_launcherPath[0] = 0;
  wchar_t parent[Q_PATH] = {};
  if (ParentProcessImagePath(parent) != 0) return;
  const wchar_t* slash = wcsrchr(parent, L'\\');
  wchar_t name[Q_PATH] = {};
  BoundedCopyW(name, Q_PATH, slash ? slash + 1 : parent);
  LowerCaseW(name, Q_PATH);
  if (wcsstr(name, L"uninstall.exe")) ComparablePath(parent, m_launcherPath);
}

const wchar_t* CSetupEngine::OwnOrLauncherFile(const wchar_t* path) const {
  if (!path || !path[0]) return nullptr;
  wchar_t subject[Q_PATH], own[Q_PATH] = {}, self[Q_PATH] = {};
  ComparablePath(path, subject);
  if (m_launcherPath[0] && CompareNoCaseW(subject, m_launcherPath) == 0) return L"the uninstall launcher's own file";
  if (ProgramPath(self) != 0) return nullptr;
  ComparablePath(self, own);
  return CompareNoCaseW(subject, own) == 0 ? L"the running program's own file" : nullptr;
}

void CSetupEngine::NoteRestartOperation(const wchar_t* subject, const wchar_t* from, const wchar_t* to) {
  // Only the deletion of a file already moved out of its place is exempt: a file that stays (or
  // a replacement that waits) until the restart still needs it.
  const bool movedAway = !to && subject && from && CompareNoCaseW(subject, from) != 0;
  const wchar_t* exempt = movedAway ? OwnOrLauncherFile(subject) : nullptr;
  if (exempt) InterlockedIncrement(&m_exemptRestartOperations);
  if (to)
    QLOG(L"restart pending: move \"%ls\" to \"%ls\" (for \"%ls\")%ls%ls", from, to, subject,
         exempt ? L"; not counted: " : L"", exempt ? exempt : L"");
  else
    QLOG(L"restart pending: delete \"%ls\" (for \"%ls\")%ls%ls", from, subject, exempt ? L"; not counted: " : L"",
         exempt ? exempt : L"");
}

BOOL CSetupEngine::GetCustomString(const char* key, CCodePageString& out) const {
  return m_script.GetString(key, out) == 0 ? TRUE : FALSE;
}
