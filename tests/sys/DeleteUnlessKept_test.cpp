// quillon-test: prefixes=64
// The clean-up of a file a failing step created: deleted at the scope's end unless kept, with the
// failing call's last error still there afterwards.
#include "sys/DeleteUnlessKept.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "sys/Handles.h"
#include "tests/support/TestSupport.h"

using qtest::FileExists;
using qtest::ScratchDir;
using qtest::WriteFileBytes;

TEST(DeleteUnlessKept, DeletesTheFileAtTheScopesEndAndKeepsTheLastError) {
  ScratchDir scratch(L"qdk");
  const std::wstring path = scratch / L"made.bin";
  ASSERT_TRUE(WriteFileBytes(path, "partial"));
  {
    const CDeleteUnlessKept removal(path.c_str());
    SetLastError(ERROR_DISK_FULL);  // the failing step's error
  }
  EXPECT_EQ((DWORD)ERROR_DISK_FULL, GetLastError());
  EXPECT_FALSE(FileExists(path));
}

TEST(DeleteUnlessKept, AFileKeptStays) {
  ScratchDir scratch(L"qdk");
  const std::wstring kept = scratch / L"kept.bin";
  ASSERT_TRUE(WriteFileBytes(kept, "whole"));
  {
    CDeleteUnlessKept removal(kept.c_str());
    removal.Keep();
    const CDeleteUnlessKept none(nullptr);  // names no file: nothing to delete
  }
  EXPECT_TRUE(FileExists(kept));
}

TEST(DeleteUnlessKept, NamedAfterTheCreationDeletesOnceTheWritingHandleIsClosed) {
  ScratchDir scratch(L"qdk");
  const std::wstring path = scratch / L"written.bin";
  {
    CDeleteUnlessKept removal;  // declared before the handle, destroyed after it
    CFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    removal.Set(path.c_str());
    SetLastError(ERROR_WRITE_FAULT);
  }
  EXPECT_EQ((DWORD)ERROR_WRITE_FAULT, GetLastError());
  EXPECT_FALSE(FileExists(path));
}
