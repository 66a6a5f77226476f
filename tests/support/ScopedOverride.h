// ScopedOverride: sets a test seam for one scope and puts back what it replaced. A
// Set...ForTest seam takes the new value and returns the one it replaces, so the previous
// value is restored at scope end whatever the test did in between (an assertion that returns
// early included).
#pragma once

#include <functional>
#include <utility>

namespace qtest {

template <typename T>
class ScopedOverride {
 public:
  using Setter = std::function<T(T)>;

  ScopedOverride(Setter set, T value) : m_set(std::move(set)) { m_previous = m_set(value); }
  ~ScopedOverride() { m_set(m_previous); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

  // The value the seam had before this scope.
  const T& Previous() const { return m_previous; }

 private:
  Setter m_set;
  T m_previous{};
};

// ScopedOverride seam(SetCertApiForTest, &table): the type comes from the setter, so a value
// that converts to it (a pointer to non-const, a function name) is taken as well.
template <typename T, typename V>
ScopedOverride(T (*)(T), V) -> ScopedOverride<T>;

}  // namespace qtest
