// quillon-helper: dll
// A self-registering library: DllRegisterServer writes its own path as the value "Path" of
// HKCU\Software\Quillon Tests\RegServerDll, DllUnregisterServer deletes that value.
#include <windows.h>

// Process attach saves the module handle that registration later turns into the recorded path;
// unregistration needs only the shared key name.
static const wchar_t kKey[] = L"Software\\Quillon Tests\\RegServerDll";
static HMODULE g_module = nullptr;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // With a null handle, GetModuleFileNameW would give the host program's path, not this library's.
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return E_FAIL;
  const LONG rc =
      RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), (n + 1) * sizeof(wchar_t));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? S_OK : E_FAIL;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() {
  HKEY key = nullptr;
  // A key that cannot be opened counts as success, so unregistering twice works.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return S_OK;
  RegDeleteValueW(key, L"Path");
  RegCloseKey(key);
  return S_OK;
}
