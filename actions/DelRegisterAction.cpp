// DelRegister: one value or a whole key tree removed through the registry layer.
#include "actions/DelRegisterAction.h"

#include <new>

#include "actions/ActionFactory.h"
#include "text/Result.h"

uint32_t CDelRegisterAction::ReadAttributes(int32_t force) {
  bool skip = false;
  QRETURN_IF(BeginRead(force, &skip));
  if (skip) return Q_OK;
  const uint32_t result = ReadKeyAttributes();
  if (result == Q_OK) ReadViewAttributes();
  return EndRead(result);
}

uint32_t CDelRegisterAction::Describe(CScriptNode* descriptions, CActionContext*, CCodePageString& text) {
  QRETURN_IF(LoadTemplate(descriptions, text));
  ReplacePath(text, m_root, m_subKey, m_valueName);
  // The registry view is shown under the name the product family's progress texts have always
  // carried; logs and support notes search for it, so it stays as it is.
  text.AppendWide(m_key64 ? L" m_b64Key=true" : L" m_b64Key=false");
  return Q_OK;
}

uint32_t CDelRegisterAction::Execute(CActionContext*) {
  QRETURN_IF(ReadAttributes(0));
  if (SkippedHere()) return Q_OK;
  RegistryLocation location;
  QRETURN_IF(Locate(&location));
  if (!m_valueName.AnsiEmpty()) return RegistryDeleteValue(&location);
  return RegistryDeleteKeyTree(&location);
}

CSetupAction* NewDelRegisterAction(CScriptNode* element) { return new (std::nothrow) CDelRegisterAction(element); }
