// Trusted Sites zone mappings through the Internet security manager and zone manager.
#include "actions/TrustedSiteAction.h"

#include <objbase.h>
#include <urlmon.h>

#include "sys/Handles.h"
#include "text/Result.h"

namespace {

const CLSID kClsidSecurityManager = {0x7B8A2D94, 0x0AC9, 0x11D1, {0x89, 0x6C, 0x00, 0xC0, 0x4F, 0xB6, 0xBF, 0xC4}};
const CLSID kClsidZoneManager = {0x7B8A2D95, 0x0AC9, 0x11D1, {0x89, 0x6C, 0x00, 0xC0, 0x4F, 0xB6, 0xBF, 0xC4}};
const IID kIidSecurityManager = {0x79EAC9EE, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
const IID kIidZoneManager = {0x79EAC9EF, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};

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
  HRESULT hr = g_creator(kClsidSecurityManager, kIidSecurityManager, security.PutVoid());
  if (hr != S_OK) return (uint32_t)hr;
  CComPtr<IInternetZoneManager> zones;
  hr = g_creator(kClsidZoneManager, kIidZoneManager, zones.PutVoid());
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
