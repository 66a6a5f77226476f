// The reference-counted base of the engine's records, the script, its nodes and the actions.
#pragma once
#include <atomic>
#include <cstdint>

// The count starts at 0 (not 1). AddRef and Release are atomic and return the new count; Release
// destroys the object through its virtual destructor when the count reaches 0. Actions are owned
// by their runner and destroyed directly, never through Release.
class CRefObject {
 public:
  CRefObject() = default;
  CRefObject(const CRefObject&) : m_refCount(0) {}
  CRefObject& operator=(const CRefObject&) { return *this; }
  virtual ~CRefObject() = default;

  virtual int32_t AddRef() { return m_refCount.fetch_add(1) + 1; }
  virtual int32_t Release() {
    const int32_t count = m_refCount.fetch_sub(1) - 1;
    if (count == 0) delete this;
    return count;
  }
  int32_t RefCount() const { return m_refCount.load(); }

 private:
  std::atomic<int32_t> m_refCount{0};
};

// Holds one reference to a reference-counted object for a scope: taking a freshly made object (or
// null) adds the reference, the end of the scope releases it.
template <class T>
class CRefPtr {
 public:
  explicit CRefPtr(T* object) : m_p(object) {
    if (m_p) m_p->AddRef();
  }
  CRefPtr(const CRefPtr&) = delete;
  CRefPtr& operator=(const CRefPtr&) = delete;
  ~CRefPtr() {
    if (m_p) m_p->Release();
  }
  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p;
};
