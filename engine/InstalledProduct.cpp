// The installed-version check against the product's entry in the list of installed programs,
// and the reading of values of a product's entry.
#include "engine/InstalledProduct.h"

#include <windows.h>

#include <cstring>

#include "engine/SetupEngine.h"
#include "sys/Handles.h"
#include "sys/OsInfo.h"
#include "sys/Registry.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

constexpr DWORD kDisplayVersionUnits = 128;
constexpr wchar_t kWow64UninstallKeyPrefix[] =
    L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// RegOpenKeyExW reports an absent key with either of these codes; any other code, such as access
// denied, says nothing about whether the product is there.
bool KeyMissing(LONG result) { return result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND; }

}  // namespace

// Kept free of registry calls, so the decision depends on nothing but its arguments.
uint32_t InstalledStateFor(uint32_t readResult, const wchar_t* installedText, const ProductVersion& package,
                           int32_t* state) {
  if (!state) return Q_E_INVALIDARG;
  // Tested before the general failure check, because this one failure is an answer, not an error.
  if (readResult == ERROR_FILE_NOT_FOUND) {
    *state = kNotInstalled;
    return Q_OK;
  }
  if (readResult != Q_OK) return readResult;
  ProductVersion installed;
  (void)ParseProductVersion(installedText, &installed);  // unparsable text counts as 0.0.0.0
  const int order = CompareProductVersion(installed, package);
  *state = order < 0 ? kOlderInstalled : (order > 0 ? kNewerInstalled : kSameInstalled);
  return Q_OK;
}

uint32_t ReadProductEntryString(const wchar_t* productCode, const wchar_t* valueName, wchar_t* text, DWORD* count) {
  if (!productCode || !valueName || !text || !count) return Q_E_INVALIDARG;
  wchar_t keyPath[Q_PATH];
  if (!BoundedFormatW(keyPath, Q_PATH, L"%ls%ls", kUninstallKeyPrefix, productCode)) return Q_E_SMALLBUF;
  RegistryLocation location;
  location.root = HKEY_LOCAL_MACHINE;
  location.keyPath = keyPath;
  location.valueName = valueName;
  location.view64 = 0;
  return RegistryReadString(&location, text, count);
}

uint32_t ReadInstalledState(const wchar_t* productCode, const ProductVersion& package, int32_t* state) {
  if (!productCode || !state) return Q_E_INVALIDARG;
  wchar_t text[kDisplayVersionUnits] = {};
  DWORD count = kDisplayVersionUnits;
  const uint32_t read = ReadProductEntryString(productCode, L"DisplayVersion", text, &count);
  return InstalledStateFor(read, text, package, state);
}

// The product code comes from the script but the version from m_context, so both must be loaded
// before this call.
uint32_t CSetupEngine::GetInstalledState(int32_t* state) {
  if (!state) return Q_E_INVALIDARG;
  CCodePageString productCode;
  QRETURN_IF(m_script.GetString("ProductCode", productCode));
  return ReadInstalledState(productCode.W(), m_context.version, state);
}

bool IsBuiltInProduct(const wchar_t* productCode) {
  return productCode && _wcsicmp(productCode, kBuiltInProductCode) == 0;
}

uint32_t ReadInstalledProductValue(const wchar_t* productCode, const wchar_t* valueName, wchar_t (&out)[Q_PATH]) {
  if (!productCode || !productCode[0]) return Q_E_INVALIDARG;
  // The first pass's prefix is the longer one: when its path fits, so does the second's.
  wchar_t keyPath[Q_PATH];
  if (!BoundedFormatW(keyPath, Q_PATH, L"%ls%ls", kWow64UninstallKeyPrefix, productCode)) return Q_E_SMALLBUF;
  const REGSAM view = IsNativeX64() ? KEY_WOW64_64KEY : 0;
  CRegKey key;
  LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE | view, key.Put());
  if (KeyMissing(opened)) {
    (void)BoundedFormatW(keyPath, Q_PATH, L"%ls%ls", kUninstallKeyPrefix, productCode);  // shorter: fits
    opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, key.Put());
    if (KeyMissing(opened)) return Q_OK;
  }
  if (opened != ERROR_SUCCESS) return Q_E_NOTFOUND;

  // One unit beyond the 520 bytes offered, so that a text that fills them can be seen to lack
  // its terminator instead of being handed out unterminated.
  wchar_t text[261] = {};
  DWORD bytes = sizeof out;
  if (RegQueryValueExW(key.Get(), valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS)
    return Q_E_REGREAD;
  if (bytes == sizeof out && text[259] != L'\0') return Q_E_REGREAD;
  memcpy(out, text, sizeof out);
  return Q_OK;
}
