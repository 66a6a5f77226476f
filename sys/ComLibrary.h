// COM's functions in ole32.dll, loaded from the system folder on first use: only the actions that
// create the system's COM objects (shortcuts, trusted sites, scheduled tasks) and the shell's
// allocations need it, so a run without them never loads ole32 and the DLLs it pulls in.
#pragma once
#include <windows.h>
#include <objbase.h>

// CoInitialize(nullptr); the HRESULT of the last error (E_FAIL without one) when ole32 or the
// function cannot be loaded.
[[nodiscard]] HRESULT ComInitialize();
// CoUninitialize; nothing when ole32 was never loaded (nothing can have been initialised then).
void ComUninitialize();
// CoCreateInstance; the HRESULT of the last error (E_FAIL without one) with *out null when ole32
// or the function cannot be loaded.
[[nodiscard]] HRESULT ComCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);
// CoTaskMemFree of a block the system allocated (a null block is nothing to free).
void ComTaskMemFree(void* block);
