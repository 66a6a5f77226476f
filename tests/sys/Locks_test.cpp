// quillon-test: prefixes=64
// The critical-section guard: held against other threads for its scope, left when the scope ends.
#include "sys/Locks.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "sys/Handles.h"

namespace {

struct Contender {
  CCriticalSection* lock;
  volatile LONG entered;
};

// Takes the lock on another thread and notes that it got it.
DWORD WINAPI TakeLock(void* parameter) {
  Contender* contender = static_cast<Contender*>(parameter);
  CCriticalSectionGuard locked(*contender->lock);
  InterlockedExchange(&contender->entered, 1);
  return 0;
}

// Starts a thread that takes the lock; true when it got it within the wait.
bool OtherThreadGetsLock(Contender* contender, CHandle* thread, DWORD wait) {
  if (!*thread) thread->Reset(CreateThread(nullptr, 0, TakeLock, contender, 0, nullptr));
  return *thread && WaitForSingleObject(thread->Get(), wait) == WAIT_OBJECT_0 && contender->entered == 1;
}

}  // namespace

TEST(CriticalSectionGuard, HoldsTheLockAgainstOtherThreadsUntilItsScopeEnds) {
  CCriticalSection lock;
  Contender contender = {&lock, 0};
  CHandle thread;
  {
    CCriticalSectionGuard locked(lock);
    EXPECT_FALSE(OtherThreadGetsLock(&contender, &thread, 300));
    ASSERT_TRUE(thread);
    // Taken again by the thread that holds it: recursive, no deadlock.
    CCriticalSectionGuard again(&lock);
  }
  EXPECT_TRUE(OtherThreadGetsLock(&contender, &thread, 10000));
}

TEST(CriticalSectionGuard, ThroughAPointerHoldsAsThroughAReference) {
  CCriticalSection lock;
  Contender contender = {&lock, 0};
  CHandle thread;
  {
    CCriticalSectionGuard locked(&lock);
    EXPECT_FALSE(OtherThreadGetsLock(&contender, &thread, 300));
    ASSERT_TRUE(thread);
  }
  EXPECT_TRUE(OtherThreadGetsLock(&contender, &thread, 10000));
  // A null pointer (a lock that could not be made) is neither entered nor left.
  { CCriticalSectionGuard nothing(static_cast<CCriticalSection*>(nullptr)); }
}
