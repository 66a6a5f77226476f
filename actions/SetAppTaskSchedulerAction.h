// SetAppTaskScheduler: creates, deletes, runs or ends a task of the system's task scheduler
// (version 1.0 interface, one task file per task).
#pragma once
#include <windows.h>

#include "actions/SetupAction.h"
#include "sys/ComCreate.h"

// Creates the task scheduler object; tests replace it to hand the action fakes.
using TaskSchedulerCreator = ComObjectCreator;
// Sets the creator (null restores CoCreateInstance) and returns the previous one.
TaskSchedulerCreator SetTaskSchedulerCreatorForTest(TaskSchedulerCreator creator);

class CSetAppTaskSchedulerAction : public CSetupAction {
 public:
  enum Operation { kCreate = 0, kDelete = 1, kRun = 2, kEnd = 3 };
  static constexpr DWORD kRunOnlyIfLoggedOn = 0x2000;
  static constexpr HRESULT kTaskRunning = 0x00041301;

  explicit CSetAppTaskSchedulerAction(CScriptNode* element) : CSetupAction(element) {}

  [[nodiscard]] uint32_t ReadAttributes(int32_t force) override;
  [[nodiscard]] uint32_t Describe(CScriptNode* descriptions, CActionContext* context, CCodePageString& text) override;
  [[nodiscard]] uint32_t Execute(CActionContext* context) override;

  // "Create" 0, "Delete" 1, "Run" 2, "End" 3 (exact); any other text runs as a create.
  static int OperationFor(const wchar_t* type);

 private:
  [[nodiscard]] HRESULT CreateTask(struct ITaskScheduler* scheduler);

  CCodePageString m_name, m_type, m_param, m_appPath, m_description;
  int32_t m_interval = 0;
};
