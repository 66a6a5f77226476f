// ole32's entry points, looked up once from the system folder.
#include "sys/ComLibrary.h"

#include "sys/SystemDll.h"

namespace {

// The entry points, found on first use; null ones when ole32 or the function is missing.
struct ComEntries {
  decltype(&::CoInitialize) initialize;
  decltype(&::CoUninitialize) uninitialize;
  decltype(&::CoCreateInstance) createInstance;
  decltype(&::CoTaskMemFree) taskMemFree;
  DWORD loadError;
};

const ComEntries& Entries() {
  static const ComEntries entries = [] {
    ComEntries e = {};
    e.initialize = SystemProc<decltype(&::CoInitialize)>(L"ole32.dll", "CoInitialize");
    if (!e.initialize) e.loadError = GetLastError();
    e.uninitialize = SystemProc<decltype(&::CoUninitialize)>(L"ole32.dll", "CoUninitialize");
    e.createInstance = SystemProc<decltype(&::CoCreateInstance)>(L"ole32.dll", "CoCreateInstance");
    e.taskMemFree = SystemProc<decltype(&::CoTaskMemFree)>(L"ole32.dll", "CoTaskMemFree");
    if (!e.loadError && (!e.uninitialize || !e.createInstance || !e.taskMemFree)) e.loadError = GetLastError();
    return e;
  }();
  return entries;
}

HRESULT LoadFailure() {
  const DWORD error = Entries().loadError;
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace

HRESULT ComInitialize() {
  const auto fn = Entries().initialize;
  return fn ? fn(nullptr) : LoadFailure();
}

void ComUninitialize() {
  // Never loads the library just to undo what was never done in it.
  if (!LoadedSystemLibrary(L"ole32.dll")) return;
  if (const auto fn = Entries().uninitialize) fn();
}

HRESULT ComCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out) {
  if (out) *out = nullptr;
  const auto fn = Entries().createInstance;
  return fn ? fn(clsid, outer, context, iid, out) : LoadFailure();
}

void ComTaskMemFree(void* block) {
  if (!block) return;
  if (const auto fn = Entries().taskMemFree) fn(block);
}
