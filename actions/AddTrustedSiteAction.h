// AddTrustedSite: maps a web site into the Trusted Sites zone; an existing mapping is success.
#pragma once
#include "actions/TrustedSiteAction.h"

class CAddTrustedSiteAction : public CTrustedSiteAction {
 public:
  explicit CAddTrustedSiteAction(CScriptNode* element) : CTrustedSiteAction(element, false) {}
};
