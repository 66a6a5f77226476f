// The key attributes, root names and os rule shared by AddRegister and DelRegister.
#include "actions/RegistryKeyAction.h"

#include <cstring>

#include "text/Result.h"

// Turns a script element's registry attributes into a RegistryLocation. ReadKeyAttributes and
// ReadViewAttributes fill the strings and the view flag, and Locate then combines them, so both
// reads must come first.
HKEY RegistryRootFromName(const char* name) {
  static const struct {
    const char* name;
    HKEY root;
  } kRoots[] = {
      {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},     {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},   {"HKEY_USERS", HKEY_USERS},
      {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
  };
  if (!name) return nullptr;
  for (const auto& r : kRoots) {
    if (strcmp(r.name, name) == 0) return r.root;
  }
  return nullptr;
}

uint32_t CRegistryKeyAction::ReadKeyAttributes() {
  QRETURN_IF(ReadRequired("Root", m_root));
  QRETURN_IF(ReadRequired("SubKey", m_subKey));
  ReadOptional("ValueName", m_valueName);
  return Q_OK;
}

void CRegistryKeyAction::ReadViewAttributes() {
  m_key64 = m_element ? m_element->GetBoolAttribute("Key64", 0) : 0;
  ReadOptional("os", m_os);
}

// Skipping needs both conditions: an os text other than "os64" lets the action run on either kind
// of system.
bool CRegistryKeyAction::SkippedHere() const { return IsOs64Only(m_os) && IsNativeX64() == 0; }

uint32_t CRegistryKeyAction::Locate(RegistryLocation* location) const {
  const HKEY root = RegistryRootFromName(m_root.A());
  // The check comes before the first write, so an unknown root name leaves *location untouched.
  if (!root) return Q_E_INVALIDARG;
  location->root = root;
  location->keyPath = m_subKey.W();
  location->valueName = m_valueName.W();
  location->view64 = m_key64;
  return Q_OK;
}

uint32_t CRegistryKeyAction::NoteRefusal(uint32_t result, const RegistryRefusal& refusal) {
  if (result == 0 || refusal.link.empty()) return result;
  if (result == Q_E_PROTECTED) {
    m_failureNote.AssignWide(refusal.link.c_str());
    m_failureNote.AppendWide(L" is a protected key: it is not deleted as a whole");
    return result;
  }
  m_failureNote.AssignWide(L"registry link ");
  m_failureNote.AppendWide(refusal.link.c_str());
  m_failureNote.AppendWide(L" (to ");
  m_failureNote.AppendWide(refusal.target.empty() ? L"an unreadable target" : refusal.target.c_str());
  // Below the user's keys a link leads only into the user's own hives; anywhere, a link leads only
  // into the registry's hives, and a chain of links is cut after a few.
  m_failureNote.AppendWide(L") is not followed");
  return result;
}
