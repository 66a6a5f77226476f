// The engine object: construction and destruction, the process-wide holder and lock behind
// GetInstance, the command line, the administrator check and the custom-string lookup.
#include "engine/SetupEngine.h"

#include <shellapi.h>

#include <cwchar>
#include <memory>

#include "actions/ActionFactory.h"
#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "sys/NamedObjects.h"
#include "sys/OsInfo.h"
#include "sys/ProcessOps.h"
#include "sys/RestartQueue.h"
#include "engine/RunLog.h"
#include "text/TextUtil.h"

namespace {

// The engine holder: owned flag and pointer, zero before any dynamic initialisation runs.
struct EngineHolder {
  bool owned;
  CSetupEngine* engine;
  void Set(CSetupEngine* e) {
    if (engine && engine != e) delete engine;
    engine = e;
    owned = true;
  }
};
EngineHolder g_holder;

// The engine lock: a critical section with a depth counter nothing else reads.
struct EngineLock {
  CRITICAL_SECTION section;
  volatile LONG depth;
};
EngineLock g_lock;

void DeleteHeldEngine() {
  if (g_holder.owned && g_holder.engine) {
    CSetupEngine* e = g_holder.engine;
    g_holder.engine = nullptr;
    delete e;
  }
  g_holder.owned = false;
}

void DeleteEngineLock() { DeleteCriticalSection(&g_lock.section); }

// Static initialisation: the holder and the lock are set up once; at exit the lock goes first,
// then the engine (its destructor runs the clean-up).
struct EngineStatics {
  EngineStatics() {
    g_holder.owned = false;
    g_holder.engine = nullptr;
    atexit(DeleteHeldEngine);
    InitializeCriticalSection(&g_lock.section);
    g_lock.depth = 0;
    atexit(DeleteEngineLock);
  }
};
EngineStatics g_statics;

// "/S", "/SILENT", "-S" and the names deployment tools use for the same: "/VERYSILENT",
// "/QUIET", "/QN". Whole arguments, any letter case.
bool IsSilentSwitch(const wchar_t* a) {
  static const wchar_t* const kSilent[] = {L"/SILENT", L"/S", L"-S", L"/VERYSILENT", L"/QUIET", L"/QN"};
  for (const wchar_t* s : kSilent)
    if (_wcsicmp(a, s) == 0) return true;
  return false;
}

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

constexpr wchar_t kLogSwitch[] = L"/LOG=";
constexpr size_t kLogSwitchLength = 5;

}  // namespace

CSetupEngine* CSetupEngine::GetInstance() {
  if (g_holder.engine) return g_holder.engine;
  EnterCriticalSection(&g_lock.section);
  InterlockedIncrement(&g_lock.depth);
  if (!g_holder.engine) g_holder.Set(new (std::nothrow) CSetupEngine());
  InterlockedDecrement(&g_lock.depth);
  LeaveCriticalSection(&g_lock.section);
  return g_holder.engine;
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

void CSetupEngine::ReplaceFactoryForTest(CActionFactory* factory) {
  m_factory.reset(factory);
}

uint32_t CSetupEngine::ProgramPath(wchar_t (&path)[Q_PATH]) const {
  if (m_programPath[0]) {
    BoundedCopyW(path, Q_PATH, m_programPath);
    return 0;
  }
  const DWORD n = GetModuleFileNameW(nullptr, path, Q_PATH);
  if (n == 0 || n >= Q_PATH) {
    const DWORD err = GetLastError();
    path[0] = 0;
    return err ? err : ERROR_INSUFFICIENT_BUFFER;
  }
  return 0;
}

BOOL CSetupEngine::HandleCmdLine(int32_t* relaunched) { return HandleCmdLine(GetCommandLineW(), nullptr, relaunched); }

BOOL CSetupEngine::HandleCmdLine(const wchar_t* commandLine, const wchar_t* programPath, int32_t* relaunched) {
  int32_t localRelaunched = 0;
  if (!relaunched) relaunched = &localRelaunched;
  if (programPath) BoundedCopyW(m_programPath, Q_PATH, programPath);

  int argc = 0;
  CLocalMem argvMem(reinterpret_cast<HLOCAL>(CommandLineToArgvW(commandLine ? commandLine : L"", &argc)));
  LPWSTR* argv = reinterpret_cast<LPWSTR*>(argvMem.Get());

  *relaunched = 0;
  m_silent = 0;
  m_context.silent = 0;
  m_runMode = kModeUndecided;
  m_isUninstallCopy = 0;
  m_mayDeleteItself = 1;
  m_usageRequested = 0;
  m_waitForCopy = 0;
  m_relaunchExitCode = 0;
  m_logPath[0] = 0;

  for (int i = 1; argv && i < argc; ++i) {
    const wchar_t* a = argv[i];
    if (IsSilentSwitch(a)) {
      m_silent = 1;
      m_context.silent = 1;
    } else if (_wcsicmp(a, L"/UNINSTALL") == 0) {
      if (m_runMode == kModeUndecided) m_runMode = m_context.mode = kModeUninstall;
    } else if (_wcsicmp(a, L"/UNINSTALL_COPY") == 0) {
      if (m_runMode == kModeUndecided) {
        m_runMode = m_context.mode = kModeUninstall;
        m_isUninstallCopy = 1;
      }
    } else if (_wcsicmp(a, L"/REPAIR") == 0) {
      if (m_runMode == kModeUndecided) m_runMode = m_context.mode = kModeRepair;
    } else if (_wcsicmp(a, L"/UPGRADE") == 0) {
      if (m_runMode == kModeUndecided) m_runMode = m_context.mode = kModeUpgrade;
    } else if (_wcsicmp(a, L"/?") == 0 || _wcsicmp(a, L"/HELP") == 0) {
      m_usageRequested = 1;
    } else if (_wcsicmp(a, L"/WAIT") == 0) {
      m_waitForCopy = 1;
    } else if (_wcsnicmp(a, kLogSwitch, kLogSwitchLength) == 0) {
      // The last one counts. The path is made full here, so that the uninstall copy, which runs
      // in another folder, writes to the same file; one that cannot be made full is ignored.
      const wchar_t* given = a + kLogSwitchLength;
      wchar_t full[Q_PATH] = {};
      const DWORD n = given[0] ? GetFullPathNameW(given, Q_PATH, full, nullptr) : 0;
      if (n > 0 && n < Q_PATH) BoundedCopyW(m_logPath, Q_PATH, full);
    }
  }
  if (m_isUninstallCopy) FindLauncherPath();
  if (m_runMode == kModeUndecided) SettleModeByName();
  if (m_logPath[0]) StartRunLog(commandLine);
  // Asked for the usage only: nothing is copied or started.
  if (m_runMode == kModeUninstallLauncher && !m_usageRequested) {
    *relaunched = 1;
    return CopyAndRelaunch();
  }
  return TRUE;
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

void CSetupEngine::StartRunLog(const wchar_t* commandLine) {
  CRunLog& log = CRunLog::Instance();
  const uint32_t opened = log.Open(m_logPath);
  if (opened != 0 && opened != ERROR_ALREADY_INITIALIZED) return;  // a log that cannot be written is no reason to stop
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
  if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
      !InitializeAcl(acl, aclSize, ACL_REVISION2) ||
      !AddAccessAllowedAce(acl, ACL_REVISION2, 3, admins.Get()) ||
      !SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorOwner(&sd, admins.Get(), FALSE) ||
      !SetSecurityDescriptorGroup(&sd, admins.Get(), FALSE) || !IsValidSecurityDescriptor(&sd))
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
