// The part that AddRegister and DelRegister share: the key attributes (Root, SubKey, ValueName),
// the view flag Key64, the os rule, the root names and the redirection switch that spans the
// object's lifetime.
#pragma once
#include <windows.h>

#include "actions/SetupAction.h"
#include "sys/OsInfo.h"
#include "sys/Registry.h"

// The predefined root handle that one of the five root names selects ("HKEY_CLASSES_ROOT",
// "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_CURRENT_CONFIG"; exact and
// case-sensitive), or null for any other text.
HKEY RegistryRootFromName(const char* name);

class CRegistryKeyAction : public CSetupAction {
 public:
  const CCodePageString& Root() const { return m_root; }
  const CCodePageString& SubKey() const { return m_subKey; }
  const CCodePageString& ValueName() const { return m_valueName; }
  const CCodePageString& Os() const { return m_os; }
  int32_t Key64() const { return m_key64; }

 protected:
  explicit CRegistryKeyAction(CScriptNode* element) : CSetupAction(element) {}

  // Root and SubKey (required; the first failure is returned) and then ValueName (optional).
  [[nodiscard]] uint32_t ReadKeyAttributes();
  // Key64 (default false) and os, both optional.
  void ReadViewAttributes();
  // True when os="os64" keeps the action from running on this system.
  bool SkippedHere() const;
  // The location of the value, pointing into this object's strings; Q_E_INVALIDARG for an unknown
  // root name.
  [[nodiscard]] uint32_t Locate(RegistryLocation* location) const;
  // Returns result; for a refused registry link (ERROR_ACCESS_DENIED) or a protected key
  // (Q_E_PROTECTED) named in refusal, the failure note says which and why.
  [[nodiscard]] uint32_t NoteRefusal(uint32_t result, const RegistryRefusal& refusal);

  CCodePageString m_root;
  CCodePageString m_subKey;
  CCodePageString m_valueName;
  CCodePageString m_os;
  int32_t m_key64 = 0;

 private:
  CFsRedirectionOff m_redirection;
};
