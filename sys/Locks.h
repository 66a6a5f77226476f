// Critical sections: an owner that initialises one and deletes it with itself, and a guard that
// holds one for a scope, so that no path out of a locked region leaves it held.
#pragma once
#include <windows.h>

// A critical section for the owner's lifetime. Recursive, as every critical section: a thread
// that holds it may take it again. Neither copied nor moved (the system keeps its address).
class CCriticalSection {
 public:
  CCriticalSection() { InitializeCriticalSection(&m_section); }
  ~CCriticalSection() { DeleteCriticalSection(&m_section); }
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

 private:
  friend class CCriticalSectionGuard;
  CRITICAL_SECTION m_section;
};

// Holds a critical section from construction to the end of the scope. Constructed from a null
// pointer it holds nothing (a lock that could not be made).
class CCriticalSectionGuard {
 public:
  explicit CCriticalSectionGuard(CCriticalSection& lock) : m_section(&lock.m_section) {
    EnterCriticalSection(m_section);
  }
  explicit CCriticalSectionGuard(CCriticalSection* lock) : m_section(lock ? &lock->m_section : nullptr) {
    if (m_section) EnterCriticalSection(m_section);
  }
  ~CCriticalSectionGuard() {
    if (m_section) LeaveCriticalSection(m_section);
  }
  CCriticalSectionGuard(const CCriticalSectionGuard&) = delete;
  CCriticalSectionGuard& operator=(const CCriticalSectionGuard&) = delete;

 private:
  CRITICAL_SECTION* m_section;
};
