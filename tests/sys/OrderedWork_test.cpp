// quillon-test: prefixes=64,32
// Ordered work on several threads: the result is the first failing item's in list order whichever
// fails first in time, every item before it runs, nothing starts after a failure, every item runs
// once, and each thread works with the caller's WOW64 redirection.
#include "sys/OrderedWork.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "sys/OsInfo.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"

namespace {

// A list whose items fail at given positions with given results; the item at slowAt waits
// slowMs before it ends, so that later items can end (and fail) first in time.
struct FaultPlan {
  std::map<size_t, uint32_t> failures;
  size_t slowAt = SIZE_MAX;
  DWORD slowMs = 0;
  std::vector<LONG> runs;  // how often each item ran

  explicit FaultPlan(size_t count) : runs(count, 0) {}
  uint32_t operator()(size_t index) {
    InterlockedIncrement(&runs[index]);
    if (index == slowAt) Sleep(slowMs);
    const auto failure = failures.find(index);
    return failure == failures.end() ? Q_OK : failure->second;
  }
};

// Two failures, the earlier one (in list order) slow or not: the table of both callers' cases
// (a held file and a vanished one among 100, folders blocked among 128), on 1 to 4 threads.
TEST(OrderedWork, TheFirstFailingItemInListOrderWinsWhicheverFailsFirstInTime) {
  struct Row {
    const char* what;
    size_t count;
    size_t firstAt;
    size_t secondAt;
    size_t slowAt;  // the item that waits 300 ms before it ends
  };
  const Row rows[] = {
      {"early failure slow, the later one first in time", 100, 3, 90, 3},
      {"early failure slow, the later one right behind it", 100, 4, 95, 4},
      {"early failure first in time too", 100, 2, 97, 97},
      {"the later failure on the next item", 128, 63, 64, 63},
      {"far apart", 128, 5, 120, 5},
      {"both late", 128, 90, 100, 90},
      {"neighbours at the start", 128, 1, 2, 1},
      {"neighbours, the later one slow", 128, 30, 31, 31},
  };
  const uint32_t firstError = ERROR_SHARING_VIOLATION, secondError = ERROR_FILE_NOT_FOUND;
  for (const Row& r : rows) {
    for (size_t threads = 1; threads <= kOrderedWorkMaxThreads; ++threads) {
      SCOPED_TRACE(std::string(r.what) + ", threads " + std::to_string(threads));
      FaultPlan plan(r.count);
      plan.failures = {{r.firstAt, firstError}, {r.secondAt, secondError}};
      plan.slowAt = r.slowAt;
      plan.slowMs = 300;
      OrderedWorkResult result;
      EXPECT_RESULT(firstError, RunOrderedWork(r.count, threads, plan, &result));
      EXPECT_RESULT(firstError, result.status);
      EXPECT_EQ(r.firstAt, result.failed);
      ASSERT_EQ(r.count, result.items.size());
      for (size_t i = 0; i < r.count; ++i) {
        EXPECT_GE(1, plan.runs[i]) << "item " << i << " ran twice";
        const bool ran = result.items[i] != OrderedItemState::kNotRun;
        EXPECT_EQ(ran, plan.runs[i] == 1) << "item " << i;
        if (i < r.firstAt) {
          EXPECT_EQ(OrderedItemState::kSucceeded, result.items[i]) << "item " << i << " before the failure";
        }
      }
      EXPECT_EQ(OrderedItemState::kFailed, result.items[r.firstAt]);
      if (threads == 1) {
        // One thread is the list in order: nothing after the failure.
        for (size_t i = r.firstAt + 1; i < r.count; ++i) EXPECT_EQ(0, plan.runs[i]) << "item " << i;
      } else if (r.slowAt == r.firstAt) {
        // The other threads went on while the early item waited: the later failure came first in
        // time, and still does not decide.
        EXPECT_EQ(OrderedItemState::kFailed, result.items[r.secondAt]);
      }
    }
  }
}

// Once an item has failed, only the items the other threads had already taken still run: at
// most one per other thread, however long the list.
TEST(OrderedWork, NothingStartsAfterAFailure) {
  for (size_t threads = 1; threads <= kOrderedWorkMaxThreads; ++threads) {
    SCOPED_TRACE(threads);
    const size_t count = 200, failAt = 40;
    std::vector<LONG> runs(count, 0);
    auto item = [&runs, failAt](size_t index) -> uint32_t {
      InterlockedIncrement(&runs[index]);
      if (index == failAt) return ERROR_ACCESS_DENIED;
      if (index > failAt) Sleep(100);  // long beside the failing item's time
      return Q_OK;
    };
    OrderedWorkResult result;
    EXPECT_RESULT(ERROR_ACCESS_DENIED, RunOrderedWork(count, threads, item, &result));
    size_t after = 0;
    for (size_t i = failAt + 1; i < count; ++i) after += runs[i];
    EXPECT_GE(threads - 1, after);
    for (size_t i = 0; i <= failAt; ++i) EXPECT_EQ(1, runs[i]) << i;
  }
}

// Without a failure every item runs exactly once, on at most the threads asked for (and never
// more than kOrderedWorkMaxThreads), several of them at once when more than one is asked for.
TEST(OrderedWork, EveryItemRunsOnceOnTheThreadsAskedFor) {
  struct Row {
    size_t count, threads, expectedMost;
  };
  const Row rows[] = {{0, 4, 0}, {1, 4, 1}, {3, 4, 3}, {64, 1, 1}, {64, 2, 2}, {300, 4, 4}, {300, 0, 1}, {300, 16, 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE("count " + std::to_string(r.count) + ", threads " + std::to_string(r.threads));
    std::vector<LONG> runs(r.count, 0);
    std::vector<DWORD> ranOn(r.count, 0);
    volatile LONG inside = 0, mostInside = 0;
    auto item = [&](size_t index) -> uint32_t {
      InterlockedIncrement(&runs[index]);
      ranOn[index] = GetCurrentThreadId();
      const LONG now = InterlockedIncrement(&inside);
      for (LONG seen = mostInside; now > seen; seen = mostInside) InterlockedCompareExchange(&mostInside, now, seen);
      Sleep(2);
      InterlockedDecrement(&inside);
      return Q_OK;
    };
    OrderedWorkResult result;
    EXPECT_RESULT(Q_OK, RunOrderedWork(r.count, r.threads, item, &result));
    EXPECT_EQ(SIZE_MAX, result.failed);
    ASSERT_EQ(r.count, result.items.size());
    for (size_t i = 0; i < r.count; ++i) {
      EXPECT_EQ(1, runs[i]) << i;
      EXPECT_EQ(OrderedItemState::kSucceeded, result.items[i]) << i;
    }
    const std::set<DWORD> threads(ranOn.begin(), ranOn.end());
    EXPECT_GE(r.expectedMost, threads.size());
    EXPECT_GE((LONG)r.expectedMost, mostInside);
    if (r.expectedMost > 1 && r.count >= 64) {
      EXPECT_LT(1, mostInside) << "the items ran one after the other";
    }
    if (r.expectedMost == 1 && r.count > 0) {
      EXPECT_EQ(GetCurrentThreadId(), *threads.begin()) << "one thread is the caller's";
    }
  }
}

// An item that runs out of memory fails with Q_E_NOMEM like any other failure.
TEST(OrderedWork, AnAllocationFailureIsTheItemsFailure) {
  for (size_t threads : {size_t(1), size_t(4)}) {
    auto item = [](size_t index) -> uint32_t {
      if (index == 70) throw std::bad_alloc();
      return index == 80 ? ERROR_ACCESS_DENIED : Q_OK;
    };
    OrderedWorkResult result;
    EXPECT_RESULT(Q_E_NOMEM, RunOrderedWork(100, threads, item, &result));
    EXPECT_EQ(70u, result.failed);
    EXPECT_EQ(OrderedItemState::kFailed, result.items[70]);
  }
}

// Each thread works with the calling thread's redirection: with it off, System32 is the 64-bit
// folder on every thread; with it on, the 32-bit one.
TEST(OrderedWork, EveryThreadHasTheCallersRedirection) {
  if (!qtest::Is64BitPrefix()) GTEST_SKIP() << "no redirection on a 32-bit system";
  const std::wstring name = L"qow_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  const std::wstring native = L"C:\\windows\\sysnative\\" + name;
  ASSERT_TRUE(qtest::WriteFileBytes(native, "64-bit"));
  const std::wstring system32 = L"C:\\windows\\System32\\" + name;
  for (bool off : {true, false}) {
    SCOPED_TRACE(off ? "redirection off" : "redirection on");
    const size_t count = 200;
    std::vector<char> seen(count, 0), offSeen(count, 0);
    std::vector<DWORD> ranOn(count, 0);
    auto item = [&](size_t index) -> uint32_t {
      seen[index] = GetFileAttributesW(system32.c_str()) != INVALID_FILE_ATTRIBUTES;
      offSeen[index] = IsFsRedirectionOff();
      ranOn[index] = GetCurrentThreadId();
      Sleep(1);
      return Q_OK;
    };
    OrderedWorkResult result;
    {
      CThreadFsRedirectionOff redirection(off);
      ASSERT_EQ(off, IsFsRedirectionOff());
      EXPECT_RESULT(Q_OK, RunOrderedWork(count, kOrderedWorkMaxThreads, item, &result));
    }
    EXPECT_LT(1u, std::set<DWORD>(ranOn.begin(), ranOn.end()).size()) << "the items ran on one thread";
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(off, seen[i] != 0) << i;
      EXPECT_EQ(off, offSeen[i] != 0) << i;
    }
  }
  EXPECT_TRUE(DeleteFileW(native.c_str()));
}

}  // namespace
