// Factory function of the DelTrustedSite element.
#include "actions/DelTrustedSiteAction.h"

#include <new>

#include "actions/ActionFactory.h"

CSetupAction* NewDelTrustedSiteAction(CScriptNode* element) {
  return new (std::nothrow) CDelTrustedSiteAction(element);
}
