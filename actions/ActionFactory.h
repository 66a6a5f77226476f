// The table from script element name to action class.
#pragma once
#include <cstdint>

#include "text/RefObject.h"

class CScriptNode;
class CSetupAction;

using ActionFactoryFn = CSetupAction* (*)(CScriptNode* element);

// 256 entries at most; names are cut at 64 characters and compared exactly (case-sensitive). The
// constructor registers the fourteen action elements; a lookup takes the first entry of a name, so
// the order of registration only matters for names registered twice (tests do that).
class CActionFactory : public CRefObject {
 public:
  static constexpr uint32_t kMaxEntries = 256;
  static constexpr uint32_t kMaxName = 64;

  CActionFactory();
  // 1 on success, 0 when full, the name is null or empty, or the function is null.
  int32_t Register(const char* name, ActionFactoryFn factory);
  // A new action for the node, or null when no entry matches or the class gives none.
  virtual CSetupAction* Create(CScriptNode* node);
  uint32_t Count() const { return m_count; }
  const char* NameAt(uint32_t index) const { return index < m_count ? m_entries[index].name : nullptr; }

 private:
  struct Entry {
    char name[68];
    ActionFactoryFn factory;
  };
  uint32_t m_count = 0;
  Entry m_entries[kMaxEntries] = {};
};

// One factory function per action class, each defined in its action's source file.
CSetupAction* NewKillProcessAction(CScriptNode* element);
CSetupAction* NewStartProcessAction(CScriptNode* element);
CSetupAction* NewFileAction(CScriptNode* element);
CSetupAction* NewDelFileAction(CScriptNode* element);
CSetupAction* NewDelDirAction(CScriptNode* element);
CSetupAction* NewCreateShortcutAction(CScriptNode* element);
CSetupAction* NewAddRegisterAction(CScriptNode* element);
CSetupAction* NewRunRegFileAction(CScriptNode* element);
CSetupAction* NewDelRegisterAction(CScriptNode* element);
CSetupAction* NewAddTrustedSiteAction(CScriptNode* element);
CSetupAction* NewDelTrustedSiteAction(CScriptNode* element);
CSetupAction* NewRegCertFileAction(CScriptNode* element);
CSetupAction* NewUnRegCertAction(CScriptNode* element);
CSetupAction* NewSetAppTaskSchedulerAction(CScriptNode* element);
