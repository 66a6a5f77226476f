// DelRegister: one value or a whole key tree removed through the registry layer.
#include "actions/DelRegisterAction.h"

#include <new>
#include <string>

#include "actions/ActionFactory.h"
#include "text/ProtectedKeys.h"
#include "text/Result.h"

namespace {

KeyTreeDeleter g_deleteKeyTree = RegistryDeleteKeyTree;

}  // namespace

KeyTreeDeleter SetKeyTreeDeleterForTest(KeyTreeDeleter deleter) {
  const KeyTreeDeleter previous = g_deleteKeyTree;
  g_deleteKeyTree = deleter ? deleter : RegistryDeleteKeyTree;
  return previous;
}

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
  m_failureNote.Clear();
  QRETURN_IF(ReadAttributes(0));
  if (SkippedHere()) return Q_OK;
  RegistryLocation location;
  QRETURN_IF(Locate(&location));
  RegistryRefusal refusal;
  if (!m_valueName.AnsiEmpty()) return NoteRefusal(RegistryDeleteValue(&location, &refusal), refusal);
  // A root, a hive or a key every product shares is never deleted as a whole, whatever the
  // script says; the keys below it are.
  if (IsProtectedRegistryKey(m_root.W(), m_subKey.W())) {
    refusal.link = std::wstring(m_root.W()) + L"\\" + m_subKey.W();
    return NoteRefusal(Q_E_PROTECTED, refusal);
  }
  return NoteRefusal(g_deleteKeyTree(&location, &refusal), refusal);
}

CSetupAction* NewDelRegisterAction(CScriptNode* element) { return new (std::nothrow) CDelRegisterAction(element); }
