// The action group runners: the main group of the run mode with its progress callback, and the
// finishing group.
#include <windows.h>

#include <memory>

#include "actions/ActionFactory.h"
#include "actions/ScriptNode.h"
#include "actions/SetupAction.h"
#include "engine/RunLog.h"
#include "engine/SetupEngine.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// Only install and uninstall have a main group. Any other mode, kModeRepair and kModeUpgrade
// included, gives null, which RunMainGroup turns into Q_E_NOTFOUND before any action is made.
const char* MainGroupFor(int32_t mode) {
  switch (mode) {
    case kModeInstall: return "Insall";
    case kModeUninstall: return "Uninstall";
    default: return nullptr;
  }
}

// Covers the same two modes as MainGroupFor; for the others RunFinishGroup returns FALSE without
// running anything.
const char* FinishGroupFor(int32_t mode) {
  switch (mode) {
    case kModeInstall: return "Install Finish";
    case kModeUninstall: return "Uninstall Finish";
    default: return nullptr;
  }
}

// Without a callback the answer is 0, which means neither stop nor repeat.
int32_t Notify(ProgressCallback callback, ActionProgress& progress, void* runContext) {
  return callback ? callback(&progress, runContext) : 0;
}

// How the log names one action of a group: "action 2/3 File" in the main group, "finishing
// action 1 StartProcess" in the finishing group.
struct ActionLabel {
  wchar_t text[Q_PATH] = {};
  ActionLabel(uint32_t index, const ActionProgress& progress) {
    (void)BoundedFormatW(text, Q_PATH, L"action %u/%d %ls", index + 1, progress.total,
                         progress.elementName.W());  // cut when long
  }
  ActionLabel(uint32_t index, const char* element) {
    (void)BoundedFormatW(text, Q_PATH, L"finishing action %u %hs", index + 1, element);  // cut when long
  }
};

}  // namespace

// One progress record on this stack frame serves the whole run, so a callback must not keep its
// pointer after the run. The administrator flag has to be set before RunMainGroup, which reads it
// to decide whether to start at all.
BOOL CSetupEngine::RunActions(ProgressCallback callback, void* runContext) {
  ActionProgress progress;
  m_lastRunLackedAdministrator = !IsAdministrator();
  m_lastRunResult = RunMainGroup(callback, runContext, progress);
  QLOG(L"action group %hs ended: result 0x%08X", MainGroupFor(m_context.mode) ? MainGroupFor(m_context.mode) : "(none)",
       m_lastRunResult);
  return m_lastRunResult == 0 ? TRUE : FALSE;
}

// Each text falls back on its own, so a script that has only one of the two strings still supplies
// that one.
void CSetupEngine::NotAdministratorTexts(CCodePageString& caption, CCodePageString& text) const {
  // The built-in texts stand in for missing strings, whatever a failed lookup leaves behind.
  if (m_script.GetString("ProductName", caption) != Q_OK) caption = CCodePageString(L"Tips");
  if (m_script.GetString("IDS_NEED_ADMIN", text) != Q_OK)
    text = CCodePageString(L"The program need administrator privileges for running!");
}

uint32_t CSetupEngine::RunMainGroup(ProgressCallback callback, void* runContext, ActionProgress& progress) {
  if (m_lastRunLackedAdministrator) {
    // The caller tells the user (NotAdministratorTexts): the engine shows no window itself.
    QLOG(L"administrator rights missing: no action runs");
    return Q_E_GENERAL;
  }

  std::unique_ptr<CScriptNode> descriptions(m_script.FindGroup("ActionDescString", nullptr));
  if (!descriptions) return Q_E_NOTFOUND;
  const char* groupName = MainGroupFor(m_context.mode);
  if (!groupName) return Q_E_NOTFOUND;
  std::unique_ptr<CScriptNode> group(m_script.FindGroup("Action", groupName));
  if (!group || !m_factory) return Q_E_NOTFOUND;

  progress.total = (int32_t)group->GetChildCount();
  progress.done = 0;
  QLOG(L"action group %hs: %d actions", groupName, progress.total);
  uint32_t result = 0;
  for (uint32_t i = 0; i < group->GetChildCount(); ++i) {
    if (m_cancelRequested == 1) {
      QLOG(L"the run was stopped before action %u/%d", i + 1, progress.total);
      return 0;
    }
    CScriptNode* element = group->ChildAt(i);
    progress.elementName.AssignCodePage(element ? element->GetName() : "", element ? element->CodePage() : 0,
                                        CCodePageString::kUtf8);
    std::unique_ptr<CSetupAction> action(element ? m_factory->Create(element) : nullptr);
    if (!action) {
      QLOG(L"%ls: no such action", ActionLabel(i, progress).text);
      progress.result = -1;
      Notify(callback, progress, runContext);
      return Q_E_NOTFOUND;
    }
    for (;;) {
      progress.phase = 0;
      progress.result = 0;
      const uint32_t described = action->Describe(descriptions.get(), &m_context, progress.description);
      if (described != 0) {
        QLOG(L"%ls: no description, result 0x%08X", ActionLabel(i, progress).text, described);
        return described;
      }
      if (callback && callback(&progress, runContext) == kProgressStop) {
        QLOG(L"the run stops before %ls", ActionLabel(i, progress).text);
        return Q_E_STOPPED;
      }
      QLOG(L"%ls: %ls", ActionLabel(i, progress).text, progress.description.W());
      const DWORD started = GetTickCount();
      const uint32_t code = action->Execute(&m_context);
      QLOG(L"%ls: result 0x%08X (%u) after %lu ms", ActionLabel(i, progress).text, code, code,
           GetTickCount() - started);
      if (code != 0 && !action->FailureNote().IsEmpty())
        QLOG(L"%ls: %ls", ActionLabel(i, progress).text, action->FailureNote().W());
      else if (code == Q_E_PROTECTED)
        QLOG(L"%ls: refused with Q_E_PROTECTED: it would delete a drive or share root or a protected folder as a whole",
             ActionLabel(i, progress).text);
      progress.result = (int32_t)code;
      progress.phase = 1;
      progress.done += 1;
      if (!callback) {
        result = code;
        break;
      }
      const int32_t answer = callback(&progress, runContext);
      if (answer == kProgressRepeat) {
        QLOG(L"%ls is repeated", ActionLabel(i, progress).text);
        progress.done -= 1;
        continue;
      }
      if (answer == kProgressStop) {
        QLOG(L"the run stops at %ls", ActionLabel(i, progress).text);
        return Q_E_STOPPED;
      }
      result = 0;
      break;
    }
  }
  return result;
}

BOOL CSetupEngine::RunFinishGroup() {
  const char* groupName = FinishGroupFor(m_context.mode);
  if (!groupName || !m_factory) return FALSE;
  std::unique_ptr<CScriptNode> group(m_script.FindGroup("Action", groupName));
  if (!group) {
    QLOG(L"action group %hs: not in the script, it fails", groupName);
    return FALSE;
  }
  uint32_t result = 0;
  QLOG(L"action group %hs: %u actions", groupName, group->GetChildCount());
  for (uint32_t i = 0; i < group->GetChildCount() && result == 0; ++i) {
    if (m_cancelRequested == 1) break;
    CScriptNode* element = group->ChildAt(i);
    std::unique_ptr<CSetupAction> action(m_factory->Create(element));
    const char* name = element && element->GetName() ? element->GetName() : "";
    if (!action) {
      QLOG(L"%ls: no such action", ActionLabel(i, name).text);
      continue;
    }
    const DWORD started = GetTickCount();
    result = action->Execute(&m_context);
    QLOG(L"%ls: result 0x%08X (%u) after %lu ms", ActionLabel(i, name).text, result, result, GetTickCount() - started);
    if (result != 0 && !action->FailureNote().IsEmpty())
      QLOG(L"%ls: %ls", ActionLabel(i, name).text, action->FailureNote().W());
    // The group stops at its first failure; what comes after it does not run.
    if (result != 0)
      QLOG(L"action group %hs failed at %ls: result 0x%08X (%u)", groupName, ActionLabel(i, name).text, result, result);
  }
  if (result == 0) QLOG(L"action group %hs ended: result 0x00000000", groupName);
  return result == 0 ? TRUE : FALSE;
}
