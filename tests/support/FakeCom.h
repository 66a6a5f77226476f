// The reference counting of COM fakes that tests hand to code under test through its creation
// seams, with a count of live objects so a test can prove every interface was released.
#pragma once
#include <windows.h>

namespace qtest {

// I is the (first) interface the fake implements; live is incremented while the object exists.
template <class I>
class FakeComObject : public I {
 public:
  explicit FakeComObject(int* live) : m_live(live) { ++*m_live; }
  virtual ~FakeComObject() { --*m_live; }
  FakeComObject(const FakeComObject&) = delete;
  FakeComObject& operator=(const FakeComObject&) = delete;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG r = --m_refs;
    if (r == 0) delete this;
    return r;
  }

 private:
  int* m_live;
  ULONG m_refs = 1;
};

}  // namespace qtest
