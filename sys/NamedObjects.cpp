// Named kernel objects shared with the product family: the private namespace and its per-process
// block, object names, the open DACL, the low integrity label, the single-instance mutex, and the
// reference-counted start-up and release of this library. The namespace functions are looked up
// at run time only: systems before Windows Vista (and some compatibility layers) lack them.
#include "sys/NamedObjects.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstddef>
#include <cstring>

#include "sys/Handles.h"
#include "sys/OsInfo.h"
#include "sys/SystemDll.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

constexpr char kFamilyId[] = "Z1U14V9U-R7O0-4d22-9IV9-19IR2078A280";
constexpr char kBoundaryName[] = "BOUNDARY_Z1U14V9U-R7O0-4d22-9IV9-19IR2078A280";
constexpr char kNamespaceName[] = "NAMESPACE_Z1U14V9U-R7O0-4d22-9IV9-19IR2078A280";
constexpr char kGlobalPrefix[] = "Global";
constexpr char kMutexSuffix[] = "\\Mutex";
constexpr uint32_t kVistaCode = 549;
constexpr size_t kProcessNameChars = 128;
constexpr size_t kObjectNameChars = Q_PATH;
constexpr DWORD kPackageSidBytes = 68;
constexpr WELL_KNOWN_SID_TYPE kAnyPackageSid = (WELL_KNOWN_SID_TYPE)84;  // WinBuiltinAnyPackageSid

// The per-process shared block (a 1024-byte paging-file mapping, zero when created):
//   0    4    module handle of the library with the namespace functions
//   4    4    boundary descriptor handle, 0 when none
//   8    4    private namespace handle, 0 when none
//   12   260  boundary descriptor name
//   272  260  private namespace name
//   532  492  unused
// Callers of NamespaceStartup get a copy of the first 532 bytes. Read and written only while the
// per-process lock mutex is owned.
struct NamespaceBlock {
  uint32_t module;
  uint32_t boundary;
  uint32_t nameSpace;
  char boundaryName[Q_PATH];
  char namespaceName[Q_PATH];
  uint8_t unused[492];
};
static_assert(sizeof(NamespaceBlock) == 1024, "block layout");
static_assert(offsetof(NamespaceBlock, boundaryName) == 12, "block layout");
static_assert(offsetof(NamespaceBlock, namespaceName) == 272, "block layout");
static_assert(offsetof(NamespaceBlock, unused) == kNamespaceBlockCopy, "block layout");

using CreateBoundaryDescriptorAFn = HANDLE(WINAPI*)(LPCSTR name, ULONG flags);
using DeleteBoundaryDescriptorFn = VOID(WINAPI*)(HANDLE boundary);
using AddSIDToBoundaryDescriptorFn = BOOL(WINAPI*)(HANDLE* boundary, PSID sid);
using CreatePrivateNamespaceAFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES attributes, LPVOID boundary, LPCSTR alias);
using OpenPrivateNamespaceAFn = HANDLE(WINAPI*)(LPVOID boundary, LPCSTR alias);
using ClosePrivateNamespaceFn = BOOLEAN(WINAPI*)(HANDLE nameSpace, ULONG flags);

volatile LONG g_spinLock = 0;
LONG g_startCount = 0;
NamespaceProcLookup g_procLookup = nullptr;
// Lock mutex and block made by this process: kept open for the life of the process, so that the
// objects live as long as it does.
HANDLE g_ownLockMutex = nullptr;
HANDLE g_ownBlock = nullptr;

// The functions are looked up in kernel32.dll as LoadSystemLibrary gives it (what SystemProc
// does), through the test's lookup where one is set.
template <class F>
F Lookup(HMODULE module, const char* name) {
  const NamespaceProcLookup lookup = g_procLookup ? g_procLookup : &::GetProcAddress;
  return reinterpret_cast<F>(reinterpret_cast<void*>(lookup(module, name)));
}

void ProcessObjectNames(char (&lockName)[kProcessNameChars], char (&blockName)[kProcessNameChars]) {
  const int pid = (int)GetCurrentProcessId();
  (void)BoundedFormat(lockName, kProcessNameChars, "Local\\CorvaneV2_Mutex_%s_%d", kFamilyId, pid);
  (void)BoundedFormat(blockName, kProcessNameChars, "Local\\CorvaneV2_MapFile_%s_%d", kFamilyId, pid);  // both fit
}

// Owns the per-process lock mutex from construction to destruction.
class CMutexGuard {
 public:
  explicit CMutexGuard(HANDLE mutex) : m_mutex(mutex) { WaitForSingleObject(mutex, INFINITE); }
  ~CMutexGuard() {
    const DWORD err = GetLastError();
    ReleaseMutex(m_mutex);
    SetLastError(err);
  }
  CMutexGuard(const CMutexGuard&) = delete;
  CMutexGuard& operator=(const CMutexGuard&) = delete;

 private:
  HANDLE m_mutex;
};

// The functions the namespace set-up needs, all present or the set-up fails.
struct SetupFunctions {
  CreateBoundaryDescriptorAFn createBoundary = nullptr;
  DeleteBoundaryDescriptorFn deleteBoundary = nullptr;
  AddSIDToBoundaryDescriptorFn addSid = nullptr;
  CreatePrivateNamespaceAFn createNamespace = nullptr;
  OpenPrivateNamespaceAFn openNamespace = nullptr;
  bool Complete() const { return createBoundary && deleteBoundary && addSid && createNamespace && openNamespace; }
};

SetupFunctions LookUpSetupFunctions(HMODULE kernel32) {
  SetupFunctions f;
  if (!kernel32) return f;
  f.createBoundary = Lookup<CreateBoundaryDescriptorAFn>(kernel32, "CreateBoundaryDescriptorA");
  f.deleteBoundary = Lookup<DeleteBoundaryDescriptorFn>(kernel32, "DeleteBoundaryDescriptor");
  f.addSid = Lookup<AddSIDToBoundaryDescriptorFn>(kernel32, "AddSIDToBoundaryDescriptor");
  f.createNamespace = Lookup<CreatePrivateNamespaceAFn>(kernel32, "CreatePrivateNamespaceA");
  f.openNamespace = Lookup<OpenPrivateNamespaceAFn>(kernel32, "OpenPrivateNamespaceA");
  return f;
}

// The Everyone SID, and the ALL APPLICATION PACKAGES SID where the system knows it.
struct OpenSids {
  CSid everyone;
  CLocalMem package;
  bool havePackage = false;
  bool Make() {
    package.Reset(LocalAlloc(LPTR, kPackageSidBytes));
    if (package) {
      DWORD size = kPackageSidBytes;
      havePackage = CreateWellKnownSid(kAnyPackageSid, nullptr, package.Get(), &size) != FALSE;
    }
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, everyone.Put());
    return package && everyone;
  }
};

// Sets the private namespace up and records it in the block (which has no namespace yet). 0 or
// the failing call's error; on failure the block holds no boundary descriptor.
uint32_t SetUpNamespace(NamespaceBlock* block) {
  OpenSids sids;
  if (!sids.Make()) return LastErrorOr(Q_E_NOMEM);

  const HMODULE kernel32 = LoadSystemLibrary(L"kernel32.dll");
  block->module = (uint32_t)(uintptr_t)kernel32;
  const SetupFunctions f = LookUpSetupFunctions(kernel32);
  if (!f.Complete()) return LastErrorOr(ERROR_PROC_NOT_FOUND);

  uint32_t result = Q_OK;
  HANDLE boundary = f.createBoundary(block->boundaryName, 0);
  if (!boundary) return LastErrorOr(Q_E_GENERAL);
  block->boundary = (uint32_t)(uintptr_t)boundary;
  if (!f.addSid(&boundary, sids.everyone.Get()) || (sids.havePackage && !f.addSid(&boundary, sids.package.Get()))) {
    result = LastErrorOr(Q_E_GENERAL);
  }
  block->boundary = (uint32_t)(uintptr_t)boundary;  // adding a SID may move the descriptor

  if (result == Q_OK) {
    HANDLE ns = f.openNamespace(boundary, block->namespaceName);
    if (!ns) {
      SECURITY_DESCRIPTOR descriptor;
      PACL dacl = nullptr;
      (void)BuildOpenDacl(&descriptor, &dacl);  // best-effort, as for the mutex
      CHeapBlock daclOwner(dacl);
      SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
      ns = f.createNamespace(&attributes, boundary, block->namespaceName);
      if (!ns) result = LastErrorOr(Q_E_GENERAL);
      if (ns) (void)SetLowIntegrityLabel(ns);  // best-effort
    }
    block->nameSpace = (uint32_t)(uintptr_t)ns;
  }

  if (result != Q_OK) {
    const DWORD err = GetLastError();
    f.deleteBoundary(boundary);
    block->boundary = 0;
    SetLastError(err);
  }
  return result;
}

// Opens the named object with open(), or creates it with create(); remembers which.
template <class Open, class Create>
HANDLE OpenOrCreate(Open open, Create create, bool* created) {
  *created = false;
  HANDLE h = open();
  if (h) return h;
  h = create();
  *created = h != nullptr;
  return h;
}

}  // namespace

uint32_t LibraryStartup() {
  while (InterlockedCompareExchange(&g_spinLock, 1, 0) != 0) Sleep(10);
  if (g_startCount == 0) (void)NamespaceStartup(nullptr);  // fails before Windows Vista; names then need none
  ++g_startCount;
  InterlockedCompareExchange(&g_spinLock, 0, 1);
  return Q_OK;
}

uint32_t LibraryRelease() {
  while (InterlockedCompareExchange(&g_spinLock, 1, 0) != 0) Sleep(10);
  if (g_startCount == 0) {
    InterlockedCompareExchange(&g_spinLock, 0, 1);
    return Q_E_NOTSTARTED;
  }
  if (--g_startCount == 0) (void)NamespaceShutdown();  // the handles close at exit anyway
  InterlockedCompareExchange(&g_spinLock, 0, 1);
  return Q_OK;
}

uint32_t NamespaceStartup(void* destination) {
  char lockName[kProcessNameChars];
  char blockName[kProcessNameChars];
  ProcessObjectNames(lockName, blockName);

  bool createdLock = false;
  CHandle lock(OpenOrCreate([&] { return OpenMutexA(SYNCHRONIZE, FALSE, lockName); },
                            [&] { return CreateMutexA(nullptr, FALSE, lockName); }, &createdLock));
  if (!lock) return LastErrorOr(Q_E_GENERAL);
  if (createdLock) g_ownLockMutex = lock.Get();

  uint32_t result = Q_OK;
  {
    CMutexGuard guard(lock.Get());
    bool createdBlock = false;
    CHandle block(OpenOrCreate([&] { return OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, blockName); },
                               [&] {
                                 return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                           sizeof(NamespaceBlock), blockName);
                               },
                               &createdBlock));
    if (!block) {
      result = LastErrorOr(Q_E_GENERAL);
    } else {
      if (createdBlock) g_ownBlock = block.Get();
      CMappedView view(MapViewOfFile(block.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(NamespaceBlock)));
      if (!view) {
        result = LastErrorOr(Q_E_GENERAL);
      } else {
        NamespaceBlock* b = static_cast<NamespaceBlock*>(view.Get());
        if (b->nameSpace == 0) {
          CopyInto(b->boundaryName, kBoundaryName);
          CopyInto(b->namespaceName, kNamespaceName);
          result = SetUpNamespace(b);
        }
        if (result == Q_OK && destination) memcpy(destination, b, kNamespaceBlockCopy);
      }
    }
    if (createdBlock) block.Detach();
  }
  if (createdLock) lock.Detach();
  return result;
}

uint32_t NamespaceShutdown() {
  char lockName[kProcessNameChars];
  char blockName[kProcessNameChars];
  ProcessObjectNames(lockName, blockName);
  CHandle lock(OpenMutexA(SYNCHRONIZE, FALSE, lockName));
  if (!lock) return LastErrorOr(Q_E_GENERAL);

  uint32_t result = Q_OK;
  CMutexGuard guard(lock.Get());
  CHandle block(OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, blockName));
  if (!block) return result;
  CMappedView view(MapViewOfFile(block.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(NamespaceBlock)));
  if (!view) return LastErrorOr(Q_E_GENERAL);
  NamespaceBlock* b = static_cast<NamespaceBlock*>(view.Get());
  const HMODULE module = (HMODULE)(uintptr_t)b->module;
  if (!module) return result;
  const auto closeNamespace = Lookup<ClosePrivateNamespaceFn>(module, "ClosePrivateNamespace");
  const auto deleteBoundary = Lookup<DeleteBoundaryDescriptorFn>(module, "DeleteBoundaryDescriptor");
  if (closeNamespace && deleteBoundary) {
    // Closed without the destroy flag: other processes of the family keep it.
    if (b->nameSpace) {
      closeNamespace((HANDLE)(uintptr_t)b->nameSpace, 0);
      b->nameSpace = 0;
    }
    if (b->boundary) {
      deleteBoundary((HANDLE)(uintptr_t)b->boundary);
      b->boundary = 0;
    }
  }
  return result;
}

int ObjectNameUsesGlobalPrefix(uint32_t osVersionCode, int namespaceFunctionsPresent) {
  return osVersionCode < kVistaCode || !namespaceFunctionsPresent ? 1 : 0;
}

int NamespaceFunctionsPresent() { return LookUpSetupFunctions(LoadSystemLibrary(L"kernel32.dll")).Complete() ? 1 : 0; }

uint32_t MakeObjectName(const char* kindSuffix, const char* baseName, char* destination, uint32_t size) {
  if (!destination || size == 0) return Q_E_INVALIDARG;
  NamespaceBlock copy;
  const char* prefix = kGlobalPrefix;
  if (!ObjectNameUsesGlobalPrefix(GetOsVersionCode(), NamespaceFunctionsPresent())) {
    QRETURN_IF(NamespaceStartup(&copy));
    copy.namespaceName[sizeof copy.namespaceName - 1] = '\0';
    prefix = copy.namespaceName;
  }
  BoundedCopy(destination, size, prefix);
  BoundedAppend(destination, size, kindSuffix ? kindSuffix : "");
  BoundedAppend(destination, size, baseName ? baseName : "");
  return Q_OK;
}

int BuildOpenDacl(SECURITY_DESCRIPTOR* descriptor, PACL* dacl) {
  if (!dacl) return 0;
  *dacl = nullptr;
  if (!descriptor) return 0;
  bool ok = InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) != FALSE;
  OpenSids sids;
  sids.Make();
  if (!sids.everyone) return 0;

  DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sids.everyone.Get());
  if (sids.havePackage) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sids.package.Get());
  size = (size + 3) & ~3u;
  PACL acl = static_cast<PACL>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
  if (!acl) return 0;
  *dacl = acl;

  ok = ok && InitializeAcl(acl, size, ACL_REVISION);
  ok = ok && AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sids.everyone.Get());
  if (sids.havePackage) ok = ok && AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sids.package.Get());
  ok = ok && SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE);
  return ok ? 1 : 0;
}

int SetLowIntegrityLabel(HANDLE object) {
  static const auto convertSddl = SystemProc<decltype(&::ConvertStringSecurityDescriptorToSecurityDescriptorW)>(
      L"advapi32.dll", "ConvertStringSecurityDescriptorToSecurityDescriptorW");
  if (!convertSddl) return 0;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!convertSddl(L"S:(ML;;NW;;;LW)", SDDL_REVISION_1, &descriptor, nullptr)) return 0;
  CLocalMem owner(descriptor);
  PACL sacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  if (!GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted)) return 0;
  return SetSecurityInfo(object, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, sacl) ==
                 ERROR_SUCCESS
             ? 1
             : 0;
}

CInstanceMutex AcquireNamedInstanceMutex(const char* baseName, BOOL* acquired) {
  if (acquired) *acquired = FALSE;
  char name[kObjectNameChars] = {};
  const bool named = baseName && baseName[0];
  if (named) {
    (void)MakeObjectName(kMutexSuffix, baseName, name, kObjectNameChars);  // a failure leaves the name empty
    if (name[0]) {
      // Another instance holds it: its existence is the signal.
      CHandle existing(OpenMutexA(SYNCHRONIZE, FALSE, name));
      if (existing) {
        ReleaseMutex(existing.Get());
        return CInstanceMutex();
      }
    }
  }

  SECURITY_DESCRIPTOR descriptor;
  PACL dacl = nullptr;
  (void)BuildOpenDacl(&descriptor, &dacl);  // best-effort
  CHeapBlock daclOwner(dacl);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
  SetLastError(ERROR_SUCCESS);
  CHandle mutex(CreateMutexA(&attributes, FALSE, name[0] ? name : nullptr));
  const DWORD created = GetLastError();
  // Made by another instance between the open and the create: refused as well.
  if (!mutex || (name[0] && created == ERROR_ALREADY_EXISTS)) return CInstanceMutex();
  (void)SetLowIntegrityLabel(mutex.Get());  // best-effort
  if (acquired) *acquired = TRUE;
  return CInstanceMutex(mutex.Detach());
}

NamespaceProcLookup SetNamespaceProcLookupForTest(NamespaceProcLookup lookup) {
  const NamespaceProcLookup previous = g_procLookup;
  g_procLookup = lookup;
  return previous;
}
