// AddRegister: writes one registry value (REG_SZ, REG_DWORD or REG_BINARY) from its text, creating
// the keys along the path.
#pragma once
#include <cstdint>
#include <memory>

#include "actions/RegistryKeyAction.h"

// The REG_DWORD of a data text, read as a signed decimal number: leading white space, an optional
// sign, then decimal digits up to the first other character; no digits give 0, a value beyond the
// 32-bit range gives the nearest limit. "0x10" is 0, "-1" is 0xFFFFFFFF.
uint32_t DwordFromText(const char* text);
// The bytes of a REG_BINARY data text: two hexadecimal digits per byte, the first one the high
// half, either letter case. Q_E_INVALIDARG for an odd length or any other character (bytes null,
// count 0), Q_E_NOMEM when the bytes cannot be allocated.
[[nodiscard]] uint32_t BytesFromHexText(const char* text, std::unique_ptr<uint8_t[]>* bytes, uint32_t* count);

class CAddRegisterAction : public CRegistryKeyAction {
 public:
  explicit CAddRegisterAction(CScriptNode* element) : CRegistryKeyAction(element) {}

  [[nodiscard]] uint32_t ReadAttributes(int32_t force) override;
  [[nodiscard]] uint32_t Describe(CScriptNode* descriptions, CActionContext* context, CCodePageString& text) override;
  [[nodiscard]] uint32_t Execute(CActionContext* context) override;

  const CCodePageString& ValueType() const { return m_valueType; }
  const CCodePageString& ValueData() const { return m_valueData; }

 private:
  CCodePageString m_valueType;
  CCodePageString m_valueData;
};
