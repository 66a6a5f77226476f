// Action elements whose classes are not built yet: their factory functions give no action, so the
// runner reports such an element as one no class takes. Each is removed here when its class lands.
#include "actions/ActionFactory.h"

