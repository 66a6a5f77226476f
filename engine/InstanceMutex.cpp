// The engine's single-instance guard: one instance per product, named after the product code.
#include <windows.h>

#include <utility>

#include "engine/SetupEngine.h"
#include "sys/NamedObjects.h"

BOOL CSetupEngine::AcquireInstanceMutex(const char* name) {
  // Owned already (the package load takes it as soon as the script names the product); a run
  // whose package load was refused stays refused, whatever happened since: it did not load its
  // package.
  if (m_instanceMutex) return TRUE;
  if (m_instanceRefused) return FALSE;
  // Without a name the guard is per product, not per program file.
  const char* base = name && name[0] ? name : m_context.productCode.A();
  BOOL acquired = FALSE;
  CInstanceMutex mutex = AcquireNamedInstanceMutex(base, &acquired);
  if (mutex) m_instanceMutex = std::move(mutex);
  return acquired;
}
