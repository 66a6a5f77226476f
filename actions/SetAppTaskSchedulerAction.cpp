// Scheduled tasks through Task Scheduler 1.0: create (replacing), delete, run now, end.
#include "actions/SetAppTaskSchedulerAction.h"

#include <objbase.h>
#include <mstask.h>

#include <cstdlib>
#include <cwchar>
#include <new>

#include "actions/ActionFactory.h"
#include "sys/ComLibrary.h"
#include "sys/Handles.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// The one Delete failure that both create and delete tolerate, because the task is then absent as
// wanted.
constexpr HRESULT kNoSuchTask = (HRESULT)0x80070002;

TaskSchedulerCreator g_creator = CreateInProcessObject;

// Folds every success code into 0, so S_FALSE, for example, does not reach the caller as an error;
// failures keep their HRESULT bits.
uint32_t Result(HRESULT hr) { return SUCCEEDED(hr) ? 0 : (uint32_t)hr; }

}  // namespace

TaskSchedulerCreator SetTaskSchedulerCreatorForTest(TaskSchedulerCreator creator) {
  TaskSchedulerCreator previous = g_creator;
  g_creator = creator ? creator : CreateInProcessObject;
  return previous;
}

int CSetAppTaskSchedulerAction::OperationFor(const wchar_t* type) {
  if (!type) return kCreate;
  if (wcscmp(type, L"Delete") == 0) return kDelete;
  if (wcscmp(type, L"Run") == 0) return kRun;
  if (wcscmp(type, L"End") == 0) return kEnd;
  return kCreate;
}

uint32_t CSetAppTaskSchedulerAction::ReadAttributes(int32_t force) {
  bool skip = false;
  QRETURN_IF(BeginRead(force, &skip));
  if (skip) return 0;
  uint32_t r = ReadRequired("Name", m_name);
  if (r == 0) r = ReadRequired("Type", m_type);
  // Stricter than OperationFor: a Type of "create" also maps to kCreate, but its missing AppPath
  // or Interval is no read error. Execute then finds them empty or 0 and does nothing.
  const bool exactCreate = r == 0 && wcscmp(m_type.W(), L"Create") == 0;
  // Param, AppPath and Interval may be absent (AppPath and Interval only when not creating), but
  // never present and empty.
  if (r == 0) {
    // ReadRequired tells the two cases apart: Q_E_NOATTR for an absent attribute, which is
    // accepted here, and Q_E_INVALIDARG for an empty one, which ends the read.
    const uint32_t p = ReadRequired("Param", m_param);
    if (p != 0 && p != Q_E_NOATTR) r = p;
  }
  if (r == 0) {
    const uint32_t p = ReadRequired("AppPath", m_appPath);
    if (p != 0 && (p != Q_E_NOATTR || exactCreate)) r = p;
  }
  if (r == 0) ReadOptional("Description", m_description);
  if (r == 0) {
    CCodePageString interval;
    const uint32_t p = ReadRequired("Interval", interval);
    // Text without leading digits gives 0, which passes this read but makes Execute return without
    // creating a task.
    if (p == 0)
      m_interval = atoi(interval.A());
    else if (p != Q_E_NOATTR || exactCreate)
      r = p;
  }
  return EndRead(r);
}

uint32_t CSetAppTaskSchedulerAction::Describe(CScriptNode* descriptions, CActionContext*, CCodePageString& text) {
  QRETURN_IF(LoadTemplate(descriptions, text));
  text.ReplaceAll(L"$[name]", m_name.W());
  text.ReplaceAll(L"$[type]", m_type.W());
  if (wcscmp(m_type.W(), L"Create") == 0) {
    // Built apart from the template, so these two placeholders are replaced only in the tail.
    // AppPath C:\a.exe with Param /x appends "[C:\a.exe /x]".
    CCodePageString tail(L"[$[AppPath] $[Param]]");
    tail.ReplaceAll(L"$[AppPath]", m_appPath.W());
    tail.ReplaceAll(L"$[Param]", m_param.W());
    text.Append(tail);
  }
  return 0;
}

HRESULT CSetAppTaskSchedulerAction::CreateTask(ITaskScheduler* scheduler) {
  HRESULT hr = scheduler->Delete(m_name.W());
  if (FAILED(hr) && hr != kNoSuchTask) return hr;

  CComPtr<ITask> task;
  hr = scheduler->NewWorkItem(m_name.W(), CLSID_CTask, IID_ITask, reinterpret_cast<IUnknown**>(task.Put()));
  if (FAILED(hr)) return hr;

  // ITask derives from IScheduledWorkItem; where the object refuses to hand that part out
  // separately, the task pointer itself serves.
  CComPtr<IScheduledWorkItem> asked;
  hr = task->QueryInterface(IID_IScheduledWorkItem, asked.PutVoid());
  if (FAILED(hr) && hr != E_NOINTERFACE) return hr;
  IScheduledWorkItem* item = asked ? asked.Get() : static_cast<IScheduledWorkItem*>(task.Get());

  // The settings are made one after the other and their results are not examined: a setting the
  // scheduler refuses leaves that field at its default, and the task is still saved. A task
  // without its program runs nothing; one without its account or its logged-on flag cannot run
  // unattended (no password is ever stored), so no refusal here makes it run as anyone else.
  DWORD flags = 0;
  if (FAILED(item->GetFlags(&flags))) flags = 0;
  (void)item->SetFlags(flags | kRunOnlyIfLoggedOn);
  (void)task->SetApplicationName(m_appPath.W());
  (void)task->SetParameters(m_param.W());
  wchar_t user[Q_PATH] = {};
  DWORD userLen = Q_PATH;
  if (!GetUserNameW(user, &userLen)) user[0] = 0;
  (void)item->SetAccountInformation(user, nullptr);
  (void)item->SetComment(m_description.W());

  WORD index = 0;
  CComPtr<ITaskTrigger> trigger;
  hr = item->CreateTrigger(&index, trigger.Put());
  if (FAILED(hr)) return hr;
  SYSTEMTIME today;
  GetSystemTime(&today);
  TASK_TRIGGER t = {};
  t.cbTriggerSize = sizeof(TASK_TRIGGER);
  t.wBeginYear = today.wYear;
  t.wBeginMonth = today.wMonth;
  t.wBeginDay = today.wDay;
  t.wStartHour = 0;
  t.wStartMinute = 1;
  t.MinutesDuration = 1440;
  t.MinutesInterval = (DWORD)m_interval;
  t.rgFlags = 0;
  t.TriggerType = TASK_TIME_TRIGGER_DAILY;
  t.Type.Daily.DaysInterval = 1;
  t.wRandomMinutesInterval = 0;
  hr = trigger->SetTrigger(&t);
  if (FAILED(hr)) return hr;

  CComPtr<IPersistFile> file;
  hr = task->QueryInterface(IID_IPersistFile, file.PutVoid());
  if (FAILED(hr)) return hr;
  hr = file->Save(nullptr, TRUE);
  if (FAILED(hr)) return hr;
  return file->SaveCompleted(nullptr);
}

uint32_t CSetAppTaskSchedulerAction::Execute(CActionContext*) {
  QRETURN_IF(ReadAttributes(0));
  const int op = OperationFor(m_type.W());
  if (m_name.AnsiEmpty() || (op == kCreate && (m_appPath.AnsiEmpty() || m_interval == 0))) {
    ComUninitialize();
    return 0;
  }
  // Drops one level of the thread's COM initialisation and initialises it afresh for this
  // operation; the final ComUninitialize below ends it.
  ComUninitialize();
  HRESULT hr = ComInitialize();
  if (FAILED(hr)) return (uint32_t)hr;
  {
    CComPtr<ITaskScheduler> scheduler;
    hr = g_creator(CLSID_CTaskScheduler, IID_ITaskScheduler, scheduler.PutVoid());
    if (SUCCEEDED(hr) && scheduler) {
      switch (op) {
        case kCreate: hr = CreateTask(scheduler.Get()); break;
        case kDelete:
          hr = scheduler->Delete(m_name.W());
          if (hr == kNoSuchTask) hr = S_OK;
          break;
        case kRun:
        case kEnd: {
          CComPtr<ITask> task;
          hr = scheduler->Activate(m_name.W(), IID_ITask, reinterpret_cast<IUnknown**>(task.Put()));
          if (SUCCEEDED(hr) && op == kRun) {
            hr = task->Run();
          } else if (SUCCEEDED(hr)) {
            HRESULT status = 0;
            hr = task->GetStatus(&status);
            if (SUCCEEDED(hr) && status == kTaskRunning) hr = task->Terminate();
          }
          break;
        }
      }
    } else if (SUCCEEDED(hr)) {
      hr = E_POINTER;
    }
  }
  ComUninitialize();
  return Result(hr);
}

CSetupAction* NewSetAppTaskSchedulerAction(CScriptNode* element) {
  return new (std::nothrow) CSetAppTaskSchedulerAction(element);
}
