// AddRegister: the value text converted by its type and written through the registry layer.
#include "actions/AddRegisterAction.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "actions/ActionFactory.h"
#include "text/Result.h"

namespace {

// 0-15 for a hexadecimal digit, -1 for anything else.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

uint32_t DwordFromText(const char* text) {
  if (!text) return 0;
  // strtol reads what atoi reads (base 10 only) and, unlike atoi, defines the out-of-range result.
  return (uint32_t)(int32_t)strtol(text, nullptr, 10);
}

uint32_t BytesFromHexText(const char* text, std::unique_ptr<uint8_t[]>* bytes, uint32_t* count) {
  // Both outputs are cleared before the first check, so each error return below leaves them null
  // and 0 even when the caller passes in a buffer already in use.
  bytes->reset();
  *count = 0;
  // Null text is treated like empty text: it passes both checks and ends as Q_OK with a count of
  // 0.
  const size_t length = text ? strlen(text) : 0;
  if (length % 2 != 0) return Q_E_INVALIDARG;
  // The digits are all checked before anything is allocated, so the decoding loop below never
  // shifts or combines the -1 that HexDigit gives for another character.
  for (size_t i = 0; i < length; ++i) {
    if (HexDigit(text[i]) < 0) return Q_E_INVALIDARG;
  }
  // The extra byte gives empty text a buffer too, so success comes with a non-null pointer.
  std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[length / 2 + 1]);
  if (!out) return Q_E_NOMEM;
  for (size_t i = 0; i < length / 2; ++i) {
    // For "1F" the digits are 1 and 15, and 1 << 4 | 15 gives 0x1F.
    out[i] = (uint8_t)(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
  }
  *bytes = std::move(out);
  *count = (uint32_t)(length / 2);
  return Q_OK;
}

uint32_t CAddRegisterAction::ReadAttributes(int32_t force) {
  bool skip = false;
  QRETURN_IF(BeginRead(force, &skip));
  if (skip) return Q_OK;
  uint32_t result = ReadKeyAttributes();
  if (result == Q_OK) {
    // The type is not checked here; Execute compares it exactly with three names and returns
    // Q_E_INVALIDARG when none matches.
    ReadOptional("ValueType", m_valueType);
    result = ReadRequired("ValueData", m_valueData);
    // The view and the os rule are read even when the data failed.
    ReadViewAttributes();
  }
  return EndRead(result);
}

uint32_t CAddRegisterAction::Describe(CScriptNode* descriptions, CActionContext*, CCodePageString& text) {
  QRETURN_IF(LoadTemplate(descriptions, text));
  ReplacePath(text, m_root, m_subKey, m_valueName);
  return Q_OK;
}

uint32_t CAddRegisterAction::Execute(CActionContext*) {
  m_failureNote.Clear();
  QRETURN_IF(ReadAttributes(0));
  if (SkippedHere()) return Q_OK;
  RegistryLocation location;
  QRETURN_IF(Locate(&location));
  RegistryRefusal refusal;
  const char* type = m_valueType.A();
  if (strcmp(type, "REG_SZ") == 0)
    return NoteRefusal(RegistryWriteString(&location, m_valueData.W(), &refusal), refusal);
  if (strcmp(type, "REG_DWORD") == 0)
    return NoteRefusal(RegistryWriteDword(&location, DwordFromText(m_valueData.A()), &refusal), refusal);
  if (strcmp(type, "REG_BINARY") == 0) {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t count = 0;
    QRETURN_IF(BytesFromHexText(m_valueData.A(), &bytes, &count));
    return NoteRefusal(RegistryWriteBinary(&location, bytes.get(), count, &refusal), refusal);
  }
  return Q_E_INVALIDARG;
}

CSetupAction* NewAddRegisterAction(CScriptNode* element) { return new (std::nothrow) CAddRegisterAction(element); }
