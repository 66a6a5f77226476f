// The one place where an allocation failure thrown by the standard library or the XML library
// becomes a result code, so that no exception leaves the script's operations.
#pragma once
#include <cstdint>
#include <new>
#include <utility>

#include "text/Result.h"

// Runs f (returning a result code) and returns its result; Q_E_NOMEM when an allocation inside it
// fails. f's own objects are destroyed on the way out, so nothing it held leaks.
template <class F> uint32_t ResultCatchingAllocation(F&& f) noexcept {
  try {
    return std::forward<F>(f)();
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}
