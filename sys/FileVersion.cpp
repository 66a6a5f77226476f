// The version of a file, read from the FileVersion text of its version resource (sys/FileOps.h).
#include "sys/FileOps.h"

#include <windows.h>
#include <winver.h>

#include <cstring>
#include <memory>
#include <new>

#include "sys/SystemDll.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// version.dll is reached at run time only.
struct VersionApi {
  decltype(&::GetFileVersionInfoSizeW) getSize = nullptr;
  decltype(&::GetFileVersionInfoW) getInfo = nullptr;
  decltype(&::VerQueryValueW) query = nullptr;
};

uint32_t LoadVersionApi(VersionApi* api) {
  api->getSize = SystemProc<decltype(&::GetFileVersionInfoSizeW)>(L"version.dll", "GetFileVersionInfoSizeW");
  if (!api->getSize) return LastErrorOr();
  api->getInfo = SystemProc<decltype(&::GetFileVersionInfoW)>(L"version.dll", "GetFileVersionInfoW");
  if (!api->getInfo) return LastErrorOr();
  api->query = SystemProc<decltype(&::VerQueryValueW)>(L"version.dll", "VerQueryValueW");
  if (!api->query) return LastErrorOr();
  return Q_OK;
}

}  // namespace

uint32_t ReadFileVersion(const wchar_t* path, ProductVersion* version) {
  if (!path || !path[0] || !version) return Q_E_INVALIDARG;
  *version = ProductVersion();
  VersionApi api;
  QRETURN_IF(LoadVersionApi(&api));

  DWORD ignored = 0;
  const DWORD size = api.getSize(path, &ignored);
  if (size == 0) return LastErrorOr();
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]);
  if (!block) return Q_E_NOMEM;
  if (!api.getInfo(path, 0, size, block.get())) return LastErrorOr();
  const BYTE* const blockEnd = block.get() + size;

  DWORD language = 0x0409;
  DWORD codePage = 0x04B0;
  void* translation = nullptr;
  UINT translationLength = 0;
  SetLastError(0);
  if (api.query(block.get(), L"\\VarFileInfo\\Translation", &translation, &translationLength) && translation &&
      translationLength >= 4) {
    DWORD pair = 0;
    memcpy(&pair, translation, sizeof pair);
    language = pair & 0xFFFF;
    codePage = pair >> 16;
  } else if (GetLastError() != ERROR_RESOURCE_TYPE_NOT_FOUND) {
    return LastErrorOr(Q_E_MALFORMED);
  }

  wchar_t key[256];
  (void)BoundedFormatW(key, 256, L"\\StringFileInfo\\%04x%04x\\FileVersion", (unsigned)language, (unsigned)codePage);
  void* value = nullptr;
  UINT valueLength = 0;
  SetLastError(0);
  if (!api.query(block.get(), key, &value, &valueLength) || !value || valueLength == 0)
    return LastErrorOr(Q_E_MALFORMED);
  // The text lies inside the block; copy it without reading past the block's end.
  const wchar_t* text = static_cast<const wchar_t*>(value);
  const BYTE* const textStart = static_cast<const BYTE*>(value);
  if (textStart < block.get() || textStart >= blockEnd) return Q_E_MALFORMED;
  const size_t available = (size_t)(blockEnd - textStart) / sizeof(wchar_t);
  wchar_t copy[Q_PATH];
  size_t i = 0;
  for (; i < available && i + 1 < Q_PATH && text[i]; ++i) copy[i] = text[i];
  copy[i] = 0;
  if (!copy[0]) return Q_E_MALFORMED;

  ProductVersion parsed;
  if (ParseProductVersion(copy, &parsed) != Q_OK) return Q_E_MALFORMED;
  *version = parsed;
  return Q_OK;
}
