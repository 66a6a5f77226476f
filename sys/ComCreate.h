// The creation of the system's in-process COM objects, as a function that an action's test seam
// can replace.
#pragma once
#include <windows.h>
#include <objbase.h>

#include "sys/ComLibrary.h"

using ComObjectCreator = HRESULT (*)(REFCLSID clsid, REFIID iid, void** out);

[[nodiscard]] inline HRESULT CreateInProcessObject(REFCLSID clsid, REFIID iid, void** out) {
  return ComCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out);
}
