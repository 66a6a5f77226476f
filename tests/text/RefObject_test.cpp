// quillon-test: native
// Reference counting of the engine's records and the scope owner that holds one reference.
#include "text/RefObject.h"

#include <gtest/gtest.h>

namespace {

// Counts destructor runs through an int of the test, which shows when a reference-counted object
// is deleted. The tests first call AddRef and Release by hand, then let CRefPtr hold the reference
// for a scope.
class CCounted : public CRefObject {
 public:
  explicit CCounted(int* destroyed) : m_destroyed(destroyed) {}
  ~CCounted() override { ++*m_destroyed; }

 private:
  // Borrowed: the test's counter must outlive the object, because the destructor writes to it.
  int* m_destroyed;
};

}  // namespace

TEST(RefObject, ReleaseOfTheLastReferenceDestroysTheObjectOnce) {
  int destroyed = 0;
  CCounted* object = new CCounted(&destroyed);
  // A new object starts with no reference, so the first AddRef returns 1.
  EXPECT_EQ(1, object->AddRef());
  EXPECT_EQ(2, object->AddRef());
  EXPECT_EQ(1, object->Release());
  EXPECT_EQ(0, destroyed);
  EXPECT_EQ(0, object->Release());
  EXPECT_EQ(1, destroyed);
}

TEST(RefPtr, HoldsAReferenceForItsScopeAndLeavesOthersAlive) {
  int destroyed = 0;
  CCounted* shared = new CCounted(&destroyed);
  shared->AddRef();
  {
    const CRefPtr<CCounted> held(shared);
    EXPECT_EQ(2, held->RefCount());
  }
  EXPECT_EQ(0, destroyed) << "the other reference keeps the object";
  EXPECT_EQ(1, shared->RefCount());
  {
    // The holder raises the count from 0 to 1 itself, so no AddRef is needed before, and the end
    // of the block destroys the object.
    const CRefPtr<CCounted> fresh(new CCounted(&destroyed));
    EXPECT_TRUE(fresh);
    EXPECT_EQ(1, fresh->RefCount());
  }
  EXPECT_EQ(1, destroyed) << "the fresh object ends with its only holder";
  shared->Release();
  EXPECT_EQ(2, destroyed);
}

TEST(RefPtr, ANullObjectIsHeldAsNothing) {
  const CRefPtr<CCounted> none(nullptr);
  EXPECT_FALSE(none);
  EXPECT_EQ(nullptr, none.Get());
}
