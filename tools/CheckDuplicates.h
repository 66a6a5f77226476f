// The check's rule for things written twice: a second SetupInfo child of one name and a second
// Action group of one name. The engine takes the first of each; the second is an error, told at
// its place with the place of the one that counts. A SetupInfo child named nearly as one the engine
// or the packer reads ("Copyrigth") is warned about.
#pragma once
#include "tools/ScriptText.h"

void CheckDuplicates(const CScriptText& script, CCheckReport& report);
