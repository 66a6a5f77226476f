// The helpers that every action's ReadAttributes and Describe share.
#include "actions/SetupAction.h"

#include <cwchar>

#include "text/Result.h"

uint32_t CSetupAction::BeginRead(int32_t force, bool* skip) {
  *skip = false;
  if (!m_element) {
    m_attributesLoaded = 0;
    return Q_E_INVALIDARG;
  }
  if (m_attributesLoaded && force != 1) *skip = true;
  return Q_OK;
}

uint32_t CSetupAction::EndRead(uint32_t result) {
  m_attributesLoaded = result == Q_OK ? 1 : 0;
  return result;
}

uint32_t CSetupAction::ReadRequired(const char* name, CCodePageString& out) const {
  if (!m_element) return Q_E_INVALIDARG;
  QRETURN_IF(m_element->GetAttribute(name, out));
  return out.AnsiEmpty() ? Q_E_INVALIDARG : Q_OK;
}

void CSetupAction::ReadOptional(const char* name, CCodePageString& out) const {
  if (m_element) (void)m_element->GetAttribute(name, out);
}

uint32_t CSetupAction::LoadTemplate(CScriptNode* descriptions, CCodePageString& text) {
  QRETURN_IF(ReadAttributes(0));
  const char* name = m_element ? m_element->GetName() : nullptr;
  CScriptNode* node = descriptions && name ? descriptions->FindChild(name) : nullptr;
  if (!node) return Q_E_NODESC;
  // A template without a text for the language gives an empty text, never the one the progress
  // record still holds from the previous action.
  text.Clear();
  return node->GetLocalizedText(text);
}

bool CSetupAction::IsOs64Only(const CCodePageString& os) { return wcscmp(os.W(), L"os64") == 0; }

void CSetupAction::ReplacePath(CCodePageString& text, const CCodePageString& first, const CCodePageString& second,
                               const CCodePageString& third) {
  CCodePageString path(first);
  path.AppendWide(L"\\");
  path.Append(second);
  path.AppendWide(L"\\");
  path.Append(third);
  text.ReplaceAll(L"$[path]", path.W());
}
