// DelRegister: deletes one registry value, or, without a value name, the key with all its subkeys.
#pragma once
#include "actions/RegistryKeyAction.h"

class CDelRegisterAction : public CRegistryKeyAction {
 public:
  explicit CDelRegisterAction(CScriptNode* element) : CRegistryKeyAction(element) {}

  [[nodiscard]] uint32_t ReadAttributes(int32_t force) override;
  // "$[path]", then " m_b64Key=true" or " m_b64Key=false" after the whole text.
  [[nodiscard]] uint32_t Describe(CScriptNode* descriptions, CActionContext* context, CCodePageString& text) override;
  // What does not exist gives the system's not-found error (2).
  [[nodiscard]] uint32_t Execute(CActionContext* context) override;
};
