// DelTrustedSite: removes a web site's mapping from the Trusted Sites zone.
#pragma once
#include "actions/TrustedSiteAction.h"

class CDelTrustedSiteAction : public CTrustedSiteAction {
 public:
  explicit CDelTrustedSiteAction(CScriptNode* element) : CTrustedSiteAction(element, true) {}
};
