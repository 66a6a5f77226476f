// Trusted Sites zone mappings through the Internet security manager and zone manager.
#include "actions/TrustedSiteAction.h"

#include <objbase.h>
#include <urlmon.h>

#include "sys/Handles.h"
#include "text/Result.h"

namespace {

constexpr HRESULT kMappingExists = (HRESULT)0x80070050;

ZoneObjectCreator g_creator = CreateInProcessObject;

}  // namespace

ZoneObjectCreator SetZoneObjectCreatorForTest(ZoneObjectCreator creator) {
  ZoneObjectCreator previous = g_creator;
  g_creator = creator ? creator : CreateInProcessObject;
  return previous;
}

uint32_t CTrustedSiteAction::ReadAttributes(int32_t force) {
  bool skip = false;
  QRETURN_IF(BeginRead(force, &skip));
  if (skip) return 0;
  return EndRead(ReadRequired("Url", m_url));
}

uint32_t CTrustedSiteAction::Describe(CScriptNode* descriptions, CActionContext*, CCodePageString& text) {
  QRETURN_IF(LoadTemplate(descriptions, text));
  text.ReplaceAll(L"$[url]", m_url.W());
  return 0;
}

uint32_t CTrustedSiteAction::Execute(CActionContext*) {
  QRETURN_IF(ReadAttributes(0));
  // COM for the duration of this operation only; a failed initialisation is not undone.
  CComInit com;

  CComPtr<IInternetSecurityManager> security;
  HRESULT hr = g_creator(CLSID_InternetSecurityManager, IID_IInternetSecurityManager, security.PutVoid());
  if (hr != S_OK) return (uint32_t)hr;
  CComPtr<IInternetZoneManager> zones;
  hr = g_creator(CLSID_InternetZoneManager, IID_IInternetZoneManager, zones.PutVoid());
  if (hr != S_OK) return (uint32_t)hr;

  ZONEATTRIBUTES attributes = {};
  attributes.cbSize = sizeof attributes;
  zones->GetZoneAttributes(kTrustedZone, &attributes);
  const DWORD mode = m_remove ? SZM_DELETE : SZM_CREATE;
  HRESULT mapped;
  if (attributes.dwFlags & kRequireServerVerification) {
    // The zone accepts only encrypted sites while it requires server verification: relax it for
    // the mapping and always put it back.
    attributes.dwFlags &= ~kRequireServerVerification;
    zones->SetZoneAttributes(kTrustedZone, &attributes);
    mapped = security->SetZoneMapping(kTrustedZone, m_url.W(), mode);
    attributes.dwFlags |= kRequireServerVerification;
    zones->SetZoneAttributes(kTrustedZone, &attributes);
  } else {
    mapped = security->SetZoneMapping(kTrustedZone, m_url.W(), mode);
  }
  if (!m_remove && mapped == kMappingExists) mapped = S_OK;
  return (uint32_t)mapped;
}
