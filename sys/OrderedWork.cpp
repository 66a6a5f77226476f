// Ordered work on a few threads (sys/OrderedWork.h): the one place where the program starts
// threads of its own for a list's items.
#include "sys/OrderedWork.h"

#include <windows.h>

#include <process.h>

#include <climits>
#include <new>

#include "sys/Handles.h"
#include "sys/OsInfo.h"
#include "text/Result.h"

namespace {

// An item's work needs little stack: the system's file calls and a few path buffers.
constexpr unsigned kWorkerStack = 256 * 1024;

// The run's state, shared by its threads: each takes the next item in order and none takes one
// past the first failure found so far.
struct OrderedRun {
  OrderedItemFunction item = nullptr;
  void* context = nullptr;
  size_t count = 0;
  bool redirectionOff = false;
  volatile LONG next = -1;
  volatile LONG firstFailure = LONG_MAX;
  std::vector<uint32_t> results;  // each item's thread sets its own element
  std::vector<OrderedItemState>* states = nullptr;

  void Fail(LONG index) {
    for (;;) {
      const LONG seen = firstFailure;
      if (seen <= index || InterlockedCompareExchange(&firstFailure, index, seen) == seen) return;
    }
  }
  void Work() {
    for (;;) {
      const LONG index = InterlockedIncrement(&next);
      if ((size_t)index >= count || index > firstFailure) return;
      uint32_t status;
      try {
        status = item(context, (size_t)index);
      } catch (const std::bad_alloc&) {
        status = Q_E_NOMEM;
      }
      results[(size_t)index] = status;
      (*states)[(size_t)index] = status == Q_OK ? OrderedItemState::kSucceeded : OrderedItemState::kFailed;
      if (status != Q_OK) Fail(index);
    }
  }
  static unsigned __stdcall Entry(void* self) {
    OrderedRun* run = static_cast<OrderedRun*>(self);
    CThreadFsRedirectionOff redirection(run->redirectionOff);
    run->Work();
    return 0;
  }
};

}  // namespace

uint32_t RunOrderedWork(size_t count, size_t threads, OrderedItemFunction item, void* context,
                        OrderedWorkResult* result) {
  result->status = Q_OK;
  result->failed = SIZE_MAX;
  result->items.assign(count, OrderedItemState::kNotRun);
  if (count == 0) return Q_OK;
  if (!item || count >= (size_t)LONG_MAX) return result->status = Q_E_INVALIDARG;

  OrderedRun run;
  run.item = item;
  run.context = context;
  run.count = count;
  run.redirectionOff = IsFsRedirectionOff();
  run.results.assign(count, Q_OK);
  run.states = &result->items;
  if (threads > kOrderedWorkMaxThreads) threads = kOrderedWorkMaxThreads;
  if (threads > count) threads = count;
  CHandle started[kOrderedWorkMaxThreads];
  size_t startedCount = 0;
  for (size_t n = 1; n < threads; ++n) {
    const uintptr_t thread =
        _beginthreadex(nullptr, kWorkerStack, &OrderedRun::Entry, &run, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) break;  // fewer threads do the same work
    started[startedCount++].Reset(reinterpret_cast<HANDLE>(thread));
  }
  run.Work();  // this thread has its redirection as it should be already
  for (size_t n = 0; n < startedCount; ++n) WaitForSingleObject(started[n].Get(), INFINITE);
  if (run.firstFailure == LONG_MAX) return Q_OK;
  result->failed = (size_t)run.firstFailure;
  result->status = run.results[result->failed];
  return result->status;
}
