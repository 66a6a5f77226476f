// Action elements whose classes are not built yet: their factory functions give no action, so the
// runner reports such an element as one no class takes. Each is removed here when its class lands.
#include "actions/ActionFactory.h"

CSetupAction* NewKillProcessAction(CScriptNode*) { return nullptr; }
CSetupAction* NewStartProcessAction(CScriptNode*) { return nullptr; }
CSetupAction* NewCreateShortcutAction(CScriptNode*) { return nullptr; }
CSetupAction* NewAddRegisterAction(CScriptNode*) { return nullptr; }
CSetupAction* NewRunRegFileAction(CScriptNode*) { return nullptr; }
CSetupAction* NewDelRegisterAction(CScriptNode*) { return nullptr; }
CSetupAction* NewRegCertFileAction(CScriptNode*) { return nullptr; }
CSetupAction* NewUnRegCertAction(CScriptNode*) { return nullptr; }
