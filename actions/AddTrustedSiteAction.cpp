// Factory function of the AddTrustedSite element.
#include "actions/AddTrustedSiteAction.h"

#include <new>

#include "actions/ActionFactory.h"

CSetupAction* NewAddTrustedSiteAction(CScriptNode* element) {
  return new (std::nothrow) CAddTrustedSiteAction(element);
}
