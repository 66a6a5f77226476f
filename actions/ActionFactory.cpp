// The element-name table and the registrations of the fourteen action elements.
#include "actions/ActionFactory.h"

#include <cstring>

#include "actions/ScriptNode.h"
#include "actions/SetupAction.h"

// Fills a fixed table of name and function pairs and uses it to turn a script element into its
// action object. The constructor registers the names through Register, which appends one entry at
// a time, and Create scans the filled part in order and calls the function of the matching entry.
// m_count is both the number of entries and the index of the next free slot.
CActionFactory::CActionFactory() {
  Register("KillProcess", NewKillProcessAction);
  Register("StartProcess", NewStartProcessAction);
  Register("File", NewFileAction);
  Register("DelFile", NewDelFileAction);
  Register("DelDir", NewDelDirAction);
  Register("CreateShortcut", NewCreateShortcutAction);
  Register("AddRegister", NewAddRegisterAction);
  Register("RunRegFile", NewRunRegFileAction);
  Register("DelRegister", NewDelRegisterAction);
  Register("AddTrustedSite", NewAddTrustedSiteAction);
  Register("DelTrustedSite", NewDelTrustedSiteAction);
  Register("RegCertFile", NewRegCertFileAction);
  Register("UnRegCert", NewUnRegCertAction);
  Register("SetAppTaskScheduler", NewSetAppTaskSchedulerAction);
}

int32_t CActionFactory::Register(const char* name, ActionFactoryFn factory) {
  if (m_count >= kMaxEntries || !name || !name[0] || !factory) return 0;
  Entry& e = m_entries[m_count];
  size_t n = strlen(name);
  // A name of 70 characters keeps its first 64, so the terminator lands in name[64], still inside
  // the 68-byte field.
  if (n > kMaxName) n = kMaxName;
  memcpy(e.name, name, n);
  e.name[n] = 0;
  e.factory = factory;
  ++m_count;
  return 1;
}

CSetupAction* CActionFactory::Create(CScriptNode* node) {
  if (!node) return nullptr;
  const char* name = node->GetName();
  if (!name) return nullptr;
  for (uint32_t i = 0; i < m_count; ++i) {
    if (strcmp(m_entries[i].name, name) == 0) return m_entries[i].factory(node);
  }
  return nullptr;
}
