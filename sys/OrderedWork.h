// Ordered work on a few threads: the items of a list, with the result the list gives when its
// items run one after the other (the package's extraction and the tree copy use it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The most threads one ordered run uses, the calling thread included.
constexpr size_t kOrderedWorkMaxThreads = 4;

// What one item of a run came to.
enum class OrderedItemState : uint8_t { kNotRun, kSucceeded, kFailed };

struct OrderedWorkResult {
  uint32_t status = 0;                  // the result of the first failing item in list order; 0 when none failed
  size_t failed = SIZE_MAX;             // that item's index; SIZE_MAX when none failed
  std::vector<OrderedItemState> items;  // per item: whether it ran and how it ended
};

// The work of one item: 0 or its failure. Called once per item that runs, on any thread of the
// run; a std::bad_alloc it throws counts as the item's failure Q_E_NOMEM.
using OrderedItemFunction = uint32_t (*)(void* context, size_t index);

// Runs items 0 .. count-1 on the calling thread and up to threads - 1 threads of its own (at most
// kOrderedWorkMaxThreads in all; when a thread cannot be started, the others carry its share).
// The result is the one the list in order gives: the first failing item's in list order,
// whichever failed first in time. For that, the next free thread takes the next item in list
// order, and once an item has failed no item after it starts; every item before it still runs.
// Items after it that had started before the failure was seen run to their end (result.items
// says which ran): the caller undoes them where the list in order would not have left them.
// Each thread works with the calling thread's WOW64 file-system redirection (IsFsRedirectionOff),
// and every thread has ended when the call returns. Returns result.status; Q_E_INVALIDARG, with
// no item run, for a null item function or a list too long to count.
[[nodiscard]] uint32_t RunOrderedWork(size_t count, size_t threads, OrderedItemFunction item, void* context,
                                      OrderedWorkResult* result);

// The same with any callable taking the item's index: uint32_t(size_t).
template <typename Item>
[[nodiscard]] uint32_t RunOrderedWork(size_t count, size_t threads, Item& item, OrderedWorkResult* result) {
  return RunOrderedWork(
      count, threads, [](void* context, size_t index) -> uint32_t { return (*static_cast<Item*>(context))(index); },
      &item, result);
}
