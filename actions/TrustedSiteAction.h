// The shared work of AddTrustedSite and DelTrustedSite: a site mapped into, or removed from, the
// Trusted Sites zone through the system's Internet security manager and zone manager.
#pragma once
#include <windows.h>

#include "actions/SetupAction.h"
#include "sys/ComCreate.h"

// Creates one in-process COM object; tests replace it to hand the action fakes.
using ZoneObjectCreator = ComObjectCreator;
// Sets the creator (null restores CoCreateInstance) and returns the previous one.
ZoneObjectCreator SetZoneObjectCreatorForTest(ZoneObjectCreator creator);

class CTrustedSiteAction : public CSetupAction {
 public:
  static constexpr DWORD kTrustedZone = 2;
  static constexpr DWORD kRequireServerVerification = 0x4;

  CTrustedSiteAction(CScriptNode* element, bool remove) : CSetupAction(element), m_remove(remove) {}

  [[nodiscard]] uint32_t ReadAttributes(int32_t force) override;
  [[nodiscard]] uint32_t Describe(CScriptNode* descriptions, CActionContext* context, CCodePageString& text) override;
  [[nodiscard]] uint32_t Execute(CActionContext* context) override;

  const CCodePageString& Url() const { return m_url; }

 private:
  bool m_remove;
  CCodePageString m_url;
};
