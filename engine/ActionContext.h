// The record of run facts that the engine hands to every action is defined with the actions
// (actions/ActionContext.h), so that an action reads the facts it is handed; the engine fills it.
#pragma once
#include "actions/ActionContext.h"
