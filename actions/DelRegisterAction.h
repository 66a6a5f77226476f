// DelRegister: deletes one registry value, or, without a value name, the key with all its subkeys.
#pragma once
#include "actions/RegistryKeyAction.h"

// The key-tree deletion DelRegister calls (RegistryDeleteKeyTree); a test replaces it to see which
// keys would be deleted without deleting them. Returns the one it replaces.
using KeyTreeDeleter = uint32_t (*)(const RegistryLocation* location, RegistryRefusal* refusal);
KeyTreeDeleter SetKeyTreeDeleterForTest(KeyTreeDeleter deleter);

class CDelRegisterAction : public CRegistryKeyAction {
 public:
  explicit CDelRegisterAction(CScriptNode* element) : CRegistryKeyAction(element) {}

  [[nodiscard]] uint32_t ReadAttributes(int32_t force) override;
  // "$[path]", then " m_b64Key=true" or " m_b64Key=false" after the whole text.
  [[nodiscard]] uint32_t Describe(CScriptNode* descriptions, CActionContext* context, CCodePageString& text) override;
  // What does not exist gives the system's not-found error (2). A protected key (a root, a hive,
  // a key every product shares; text/ProtectedKeys.h) is refused with Q_E_PROTECTED before
  // anything is deleted; a refused registry link gives ERROR_ACCESS_DENIED. Both are named in the
  // failure note.
  [[nodiscard]] uint32_t Execute(CActionContext* context) override;
};
