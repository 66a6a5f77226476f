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
  LibraryStartup();
  m_mayDeleteItself = 1;
  m_isUninstallCopy = 0;
  m_factory = new (std::nothrow) CActionFactory();
  wchar_t temp[MAX_PATH] = {};
  if (GetTempPathW(MAX_PATH, temp)) SetCurrentDirectoryW(temp);
  m_cancelRequested = 0;
  char runId[64];
  NewUuidText(runId, sizeof runId);
  m_context.runId.AssignAnsi(runId);
  m_instanceMutex = nullptr;
}

CSetupEngine::~CSetupEngine() {
  delete m_factory;
  m_factory = nullptr;
  Cleanup();
}

void CSetupEngine::SetProgramPathForTest(const wchar_t* path) {
  BoundedCopyW(m_programPathOverride, MAX_PATH, path ? path : L"");
}

void CSetupEngine::ReplaceFactoryForTest(CActionFactory* factory) {
  delete m_factory;
  m_factory = factory;
}

uint32_t CSetupEngine::ProgramPath(wchar_t (&path)[MAX_PATH]) const {
  if (m_programPathOverride[0]) {
    BoundedCopyW(path, MAX_PATH, m_programPathOverride);
    return 0;
  }
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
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
  if (programPath) SetProgramPathForTest(programPath);

  int argc = 0;
  CLocalMem argvMem(reinterpret_cast<HLOCAL>(CommandLineToArgvW(commandLine ? commandLine : L"", &argc)));
  LPWSTR* argv = reinterpret_cast<LPWSTR*>(argvMem.Get());

  *relaunched = 0;
  m_silent = 0;
  m_context.silent = 0;
  m_runMode = kModeUndecided;
  m_isUninstallCopy = 0;
  m_mayDeleteItself = 1;

  for (int i = 1; argv && i < argc; ++i) {
    const wchar_t* a = argv[i];
    if (_wcsicmp(a, L"/SILENT") == 0 || _wcsicmp(a, L"/S") == 0 || _wcsicmp(a, L"-S") == 0) {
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
    }
  }
  if (m_runMode != kModeUndecided) return TRUE;

  wchar_t path[MAX_PATH] = {};
  ProgramPath(path);
  const wchar_t* slash = wcsrchr(path, L'\\');
  wchar_t name[MAX_PATH] = {};
  BoundedCopyW(name, MAX_PATH, slash ? slash + 1 : path);
  LowerCaseW(name, MAX_PATH);
  if (wcsstr(name, L"uninstall.exe")) {
    m_runMode = m_context.mode = kModeUninstallLauncher;
    m_mayDeleteItself = 0;
  } else {
    m_runMode = m_context.mode = kModeInstall;
  }
  if (m_runMode == kModeUninstallLauncher) {
    *relaunched = 1;
    return CopyAndRelaunch();
  }
  return TRUE;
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

int32_t CSetupEngine::RestartPending() const { return DelayedFileOperations() > 0 ? 1 : 0; }

BOOL CSetupEngine::GetCustomString(const char* key, CCodePageString& out) const {
  return m_script.GetString(key, out) == 0 ? TRUE : FALSE;
}
