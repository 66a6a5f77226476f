// Named kernel objects shared with the product family: the private namespace set up once per
// process and remembered in a per-process shared block, object names composed inside it (or in
// the global namespace where private namespaces do not exist), the open DACL and the low
// integrity label, and the reference-counted start-up and release of this library.
#pragma once
#include <windows.h>

#include <cstdint>

#include "sys/Handles.h"

constexpr uint32_t kNamespaceBlockCopy = 532;  // bytes handed out by NamespaceStartup

[[nodiscard]] uint32_t LibraryStartup();
[[nodiscard]] uint32_t LibraryRelease();
[[nodiscard]] uint32_t NamespaceStartup(void* destination);  // destination of kNamespaceBlockCopy bytes, or null
[[nodiscard]] uint32_t NamespaceShutdown();
[[nodiscard]] uint32_t MakeObjectName(const char* kindSuffix, const char* baseName, char* destination, uint32_t size);
// 1 when the descriptor carries the open DACL; *dacl is set whenever the DACL block was allocated
// (a process-heap block: own it with CHeapBlock of sys/Handles.h).
[[nodiscard]] int BuildOpenDacl(SECURITY_DESCRIPTOR* descriptor, PACL* dacl);
[[nodiscard]] int SetLowIntegrityLabel(HANDLE object);

// 1 when object names take the "Global" prefix instead of the private namespace's name: on
// systems before Windows Vista (version code below 549), and where the namespace functions are
// missing (so that the names still reach across sessions there).
int ObjectNameUsesGlobalPrefix(uint32_t osVersionCode, int namespaceFunctionsPresent);
// 1 when the system provides the functions that set the private namespace up.
int NamespaceFunctionsPresent();

// The single-instance guard: opens or creates the mutex "<prefix>\Mutex<baseName>". The new
// mutex, owned, when this process now holds it (*acquired TRUE), empty when another process has it
// or it cannot be made. A null or empty base name gives an unnamed mutex, which never refuses.
CInstanceMutex AcquireNamedInstanceMutex(const char* baseName, BOOL* acquired);

// Test seam: the lookup of the namespace functions by name (GetProcAddress unless replaced; null
// restores it). Returns the lookup set before (null: GetProcAddress).
using NamespaceProcLookup = FARPROC(WINAPI*)(HMODULE module, LPCSTR name);
NamespaceProcLookup SetNamespaceProcLookupForTest(NamespaceProcLookup lookup);
