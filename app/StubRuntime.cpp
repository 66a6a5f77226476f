// Lean replacements, linked into the installer stub only, for pieces of the static C++ runtime
// that would otherwise be carried whole:
//  - the verbose terminate handler, which pulls in the symbol demangler to print an uncaught
//    exception's type on a console the GUI program does not have: here it ends the process the
//    same way, with abort();
//  - the library's throw helpers for logic errors (length, range, argument): their exception
//    classes pull in a second string implementation. The program catches only std::bad_alloc, so
//    such an error ends the process as an uncaught one would; std::bad_alloc and the other
//    language-support exceptions are still thrown as before;
//  - the guard of function-local statics, which pulls in the condition variables and locks of the
//    POSIX threads layer: one process-wide recursive critical section, taken only while a static
//    is first initialised;
//  - (in StubFormat.cpp) the C99 formatting functions;
//  - the string classes, instantiated here so that the link takes their members from this object
//    instead of the library's prebuilt instantiation.
#include <windows.h>

#include <bits/functexcept.h>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <typeinfo>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
void __throw_bad_exception() { throw std::bad_exception(); }
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_bad_cast() { throw std::bad_cast(); }
void __throw_bad_typeid() { throw std::bad_typeid(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_domain_error(const char*) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_runtime_error(const char*) { std::abort(); }
void __throw_range_error(const char*) { std::abort(); }
void __throw_overflow_error(const char*) { std::abort(); }
void __throw_underflow_error(const char*) { std::abort(); }
void __throw_ios_failure(const char*) { std::abort(); }
void __throw_ios_failure(const char*, int) { std::abort(); }
void __throw_system_error(int) { std::abort(); }
void __throw_future_error(int) { std::abort(); }
void __throw_bad_function_call() { std::abort(); }
}  // namespace std

namespace {

INIT_ONCE g_guardOnce = INIT_ONCE_STATIC_INIT;
CRITICAL_SECTION g_guardLock;

BOOL CALLBACK InitGuardLock(PINIT_ONCE, PVOID, PVOID*) {
  InitializeCriticalSection(&g_guardLock);
  return TRUE;
}

// The first byte of a guard is nonzero once its static is initialised.
bool Initialised(const int64_t* guard) {
  return __atomic_load_n(reinterpret_cast<const uint8_t*>(guard), __ATOMIC_ACQUIRE) != 0;
}

}  // namespace

// The compiler's protocol for a function-local static: acquire returns 1 when the caller must
// initialise it (holding the lock), then release (done) or abort (its constructor threw). The lock
// is recursive, so a static whose constructor uses another static initialises both. It is held
// from one call to the next, so no scope guard (sys/Locks.h) can hold it, and it is made on first
// use, since statics may be initialised before any static object of this file is constructed.
extern "C" int __cxa_guard_acquire(int64_t* guard) {
  if (Initialised(guard)) return 0;
  InitOnceExecuteOnce(&g_guardOnce, InitGuardLock, nullptr, nullptr);
  EnterCriticalSection(&g_guardLock);
  if (Initialised(guard)) {
    LeaveCriticalSection(&g_guardLock);
    return 0;
  }
  return 1;
}

extern "C" void __cxa_guard_release(int64_t* guard) {
  __atomic_store_n(reinterpret_cast<uint8_t*>(guard), 1, __ATOMIC_RELEASE);
  LeaveCriticalSection(&g_guardLock);
}

extern "C" void __cxa_guard_abort(int64_t*) { LeaveCriticalSection(&g_guardLock); }

template class std::basic_string<char>;
template class std::basic_string<wchar_t>;
