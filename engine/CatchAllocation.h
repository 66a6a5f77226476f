// Where the script's operations (loading, expanding, reading values) turn an allocation failure
// thrown by the standard library or the XML library into a result code, so that no exception leaves
// them. The other modules that allocate through the standard library (the archive reader and writer,
// the package sources, the XML layer, the tree copy, the packer) catch std::bad_alloc at their own
// interface in the same way, each returning Q_E_NOMEM.
#pragma once
#include <cstdint>
#include <new>
#include <utility>

#include "text/Result.h"

// Runs f (returning a result code) and returns its result; Q_E_NOMEM when an allocation inside it
// fails. f's own objects are destroyed on the way out, so nothing it held leaks.
template <class F>
uint32_t ResultCatchingAllocation(F&& f) noexcept {
  try {
    return std::forward<F>(f)();
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}
