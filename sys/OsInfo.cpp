// OS version and language codes, the 64-bit system and WOW64 tests, and the process-wide WOW64
// file-system redirection switch. Functions that older systems lack are looked up by name.
#include "sys/OsInfo.h"

#include <windows.h>

#include "sys/NtFile.h"
#include "text/Result.h"

namespace {

// Stands for a version with no row in the table. As an unsigned number it lies above every real
// code, so a test such as "below 549" (0x225) takes an unknown system for a new one.
constexpr uint32_t kUnknownOs = 0xFFFFFFFF;

using Wow64DisableFn = BOOL(WINAPI*)(PVOID* oldValue);
using Wow64RevertFn = BOOL(WINAPI*)(PVOID oldValue);
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE process, PBOOL wow64);
using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO info);

// Cached lookups; concurrent first calls store the same values. The kernel32.dll functions are
// looked up in the loaded module by its handle, not through SystemProc: the redirection switch
// runs them while this thread's file system redirection may be off, when a load by the system
// folder's path would lead to the 64-bit folder.
HMODULE g_kernel32 = nullptr;
Wow64DisableFn g_wow64Disable = nullptr;
Wow64RevertFn g_wow64Revert = nullptr;
// The state saved by the last disabling call, handed back to the reverting one.
PVOID g_redirectionState = nullptr;
// How many times SetFsRedirection (or a CThreadFsRedirectionOff) switched the redirection off on
// this thread and did not switch it back yet.
thread_local int t_redirectionOff = 0;

// Null when the module lacks the export, so callers test the result before use. The cast checks
// nothing: F has to match the export's signature and calling convention.
template <class F>
F ProcFrom(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Workstation/server pair of one row of the version table.
uint32_t ByProductType(uint32_t productType, uint32_t workstation, uint32_t server) {
  // Anything but VER_NT_WORKSTATION, a domain controller included, takes the server code.
  return productType == VER_NT_WORKSTATION ? workstation : server;
}

}  // namespace

uint32_t MapOsVersionCode(uint32_t major, uint32_t minor, uint32_t productType, uint32_t platformId) {
  switch (major) {
    case 4:
      if (minor == 0) {
        if (platformId == VER_PLATFORM_WIN32_NT) return 0x104;
        if (platformId == VER_PLATFORM_WIN32_WINDOWS) return 0x95;
        return kUnknownOs;
      }
      if (minor == 10) return 0x98;
      return kUnknownOs;
    case 5:
      if (minor == 0) return 0x120;
      if (minor == 1) return 0x121;
      if (minor == 2) return ByProductType(productType, 0x121, 0x123);
      return kUnknownOs;
    case 6:
      if (minor == 0) return ByProductType(productType, 0x225, 0x228);
      if (minor == 1) return ByProductType(productType, 0x229, 0x230);
      if (minor == 2) return ByProductType(productType, 0x408, 0x409);
      if (minor == 3) return ByProductType(productType, 0x603, 0x604);
      return kUnknownOs;
    case 10:
      if (minor == 0) return ByProductType(productType, 0x1000, 0x1001);
      return kUnknownOs;
    default: return kUnknownOs;
  }
}

// A language id keeps the primary language in its low 10 bits and the sublanguage above them:
// 0x0804 splits into 4 and 2 and gives 0, 0x0404 into 4 and 1 and gives 2, while 0x0409 has
// primary 9 and falls to the default 1.
int32_t MapSystemLanguageCode(uint16_t langId) {
  const uint32_t primary = langId & 0x3FF;
  const uint32_t sub = langId >> 10;
  switch (primary) {
    case 0x04:
      if (sub == 2) return 0;
      if (sub == 1 || sub == 3 || sub == 4 || sub == 5) return 2;
      return 1;
    case 0x0C: return 3;
    case 0x19: return 4;
    case 0x11: return 5;
    case 0x21: return 6;
    case 0x07: return 7;
    case 0x01: return 8;
    case 0x12: return 9;
    case 0x3F: return 10;
    default: return 1;
  }
}

uint32_t GetOsVersionCode() {
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);  // 284
  BOOL haveInfo = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
  if (!haveInfo) {
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);  // 276
    haveInfo = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
  }

  uint32_t major = 0, minor = 0, productType = 0, platformId = 0;
  if (haveInfo) {
    major = info.dwMajorVersion;
    minor = info.dwMinorVersion;
    productType = info.wProductType;
    platformId = info.dwPlatformId;
  }

  if (const auto getNtVersionNumbers = Ntdll().getNtVersionNumbers) {
    // Not subject to the compatibility shims that make GetVersionExW report an older system.
    DWORD rtlMajor = 0, rtlMinor = 0, rtlBuild = 0;
    getNtVersionNumbers(&rtlMajor, &rtlMinor, &rtlBuild);
    major = rtlMajor;
    minor = rtlMinor;
    if (!haveInfo) productType = VER_NT_WORKSTATION;
  }
  return MapOsVersionCode(major, minor, productType, platformId);
}

uint32_t GetSystemLanguageCode(int32_t* code) {
  const LANGID langId = GetSystemDefaultLangID();
  if (!code) return Q_E_INVALIDARG;
  *code = MapSystemLanguageCode(langId);
  return Q_OK;
}

// GetNativeSystemInfo describes the real machine even to a 32-bit process, to which GetSystemInfo
// would report x86. Itanium counts as well.
int IsNativeX64() {
  HMODULE kernel32 = GetModuleHandleA("kernel32");
  if (!kernel32) return 0;
  auto getNativeSystemInfo = ProcFrom<GetNativeSystemInfoFn>(kernel32, "GetNativeSystemInfo");
  if (!getNativeSystemInfo) return 0;
  SYSTEM_INFO si = {};
  getNativeSystemInfo(&si);
  return si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                 si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64
             ? 1
             : 0;
}

// Windows keeps the redirection setting per thread, so a disabling call and its revert belong on
// the same thread.
void SetFsRedirection(int disable) {
  if (!IsNativeX64()) return;
  // Both functions are required before either is used; otherwise the redirection could be switched
  // off with no way back.
  if (!g_wow64Disable || !g_wow64Revert) {
    if (!g_kernel32) g_kernel32 = GetModuleHandleW(L"kernel32");
    if (!g_kernel32) return;
    g_wow64Disable = ProcFrom<Wow64DisableFn>(g_kernel32, "Wow64DisableWow64FsRedirection");
    g_wow64Revert = ProcFrom<Wow64RevertFn>(g_kernel32, "Wow64RevertWow64FsRedirection");
    if (!g_wow64Disable || !g_wow64Revert) return;
  }
  if (disable) {
    // Counted only on success: the call fails in a native 64-bit process, which has no
    // redirection.
    if (g_wow64Disable(&g_redirectionState)) ++t_redirectionOff;
  } else {
    g_wow64Revert(g_redirectionState);
    // A revert without a matching disable leaves the count at 0, not negative.
    if (t_redirectionOff > 0) --t_redirectionOff;
  }
}

bool IsFsRedirectionOff() { return t_redirectionOff > 0; }

// Keeps its state in the object and looks the functions up itself, so it shares none of the
// globals SetFsRedirection uses.
CThreadFsRedirectionOff::CThreadFsRedirectionOff(bool off) {
  if (!off || !IsNativeX64()) return;
  HMODULE kernel32 = GetModuleHandleW(L"kernel32");
  if (!kernel32) return;
  const auto disableFn = ProcFrom<Wow64DisableFn>(kernel32, "Wow64DisableWow64FsRedirection");
  const auto revertFn = ProcFrom<Wow64RevertFn>(kernel32, "Wow64RevertWow64FsRedirection");
  if (!disableFn || !revertFn) return;
  if (disableFn(&m_state)) {
    m_active = true;
    ++t_redirectionOff;
  }
}

// Must run on the thread that constructed the object, since both the redirection and
// t_redirectionOff belong to that thread.
CThreadFsRedirectionOff::~CThreadFsRedirectionOff() {
  if (!m_active) return;
  HMODULE kernel32 = GetModuleHandleW(L"kernel32");
  const auto revertFn = kernel32 ? ProcFrom<Wow64RevertFn>(kernel32, "Wow64RevertWow64FsRedirection") : nullptr;
  if (revertFn) revertFn(m_state);
  --t_redirectionOff;
}

// 1 only for a 32-bit process on 64-bit Windows, whereas IsNativeX64 is also 1 in a 64-bit
// process. A missing function or a failed query counts as 0.
int IsWow64() {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32");
  if (!kernel32) return 0;
  auto isWow64Process = ProcFrom<IsWow64ProcessFn>(kernel32, "IsWow64Process");
  if (!isWow64Process) return 0;
  BOOL wow64 = FALSE;
  if (!isWow64Process(GetCurrentProcess(), &wow64)) return 0;
  return wow64 ? 1 : 0;
}
