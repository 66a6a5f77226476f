// The engine's single-instance guard: one instance per product, named after the product code.
#include <windows.h>

#include "engine/SetupEngine.h"
#include "sys/NamedObjects.h"

BOOL CSetupEngine::AcquireInstanceMutex(const char* name) {
  // Without a name the guard is per product, not per program file.
  const char* base = name && name[0] ? name : m_context.productCode.A();
  BOOL acquired = FALSE;
  HANDLE mutex = AcquireNamedInstanceMutex(base, &acquired);
  if (mutex) {
    if (m_instanceMutex) CloseHandle(m_instanceMutex);
    m_instanceMutex = mutex;
  }
  return acquired;
}
