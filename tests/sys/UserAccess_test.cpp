// quillon-test: prefixes=64,32
// The access check with the user's own token: a descriptor that grants the right only to the
// administrators refuses a user whose administrator group is deny-only (what a UAC administrator's
// linked token is), grants it to the full token and to a run that is not limited; and the check
// reads a real file's descriptor through its handle.
#include "sys/UserAccess.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <cstdio>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

namespace {

CLocalMem Descriptor(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
      << qtest::Utf8(sddl);
  return CLocalMem(sd);
}

CHandle OwnToken() {
  CHandle own;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, own.Put()));
  return own;
}

}  // namespace

TEST(UserAccess, TheUsersOwnRightsDecide) {
  CHandle restricted = qtest::CreateNonAdministratorToken();
  ASSERT_TRUE(restricted) << GetLastError();
  CUserAccess user, full, unlimited;
  ASSERT_EQ(0u, user.LimitTo(restricted.Get()));
  ASSERT_EQ(0u, full.LimitTo(OwnToken().Get()));
  EXPECT_TRUE(user.Limited());
  EXPECT_FALSE(unlimited.Limited());
  struct Case {
    const wchar_t* sddl;
    ACCESS_MASK desired;
    bool userGranted, fullGranted;
  } const cases[] = {
      // A system folder: administrators and SYSTEM may write, users only read.
      {L"O:BAG:SYD:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FR;;;BU)", FILE_APPEND_DATA, false, true},
      {L"O:BAG:SYD:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FR;;;BU)", FILE_ADD_FILE, false, true},
      {L"O:BAG:SYD:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FR;;;BU)", FILE_READ_DATA, true, true},
      // The user's own folder: everyone of the machine may write there.
      {L"O:BAG:SYD:(A;;FA;;;WD)", FILE_APPEND_DATA, true, true},
      {L"O:BAG:SYD:(A;;FA;;;WD)", DELETE, true, true},
      // Delete refused to the users, allowed to the administrators.
      {L"O:BAG:SYD:(A;;FA;;;BA)(A;;0x1201bf;;;BU)", DELETE, false, true},
      {L"O:BAG:SYD:(A;;FA;;;BA)(A;;0x1201bf;;;BU)", FILE_APPEND_DATA, true, true},
      // A generic right is mapped to the file rights.
      {L"O:BAG:SYD:(A;;FR;;;WD)", GENERIC_WRITE, false, false},
  };
  for (const Case& c : cases) {
    CLocalMem sd = Descriptor(c.sddl);
    bool granted = true;
    EXPECT_EQ(0u, user.CheckDescriptor(sd.Get(), c.desired, &granted)) << qtest::Utf8(c.sddl);
    EXPECT_EQ(c.userGranted, granted) << qtest::Utf8(c.sddl) << " user " << c.desired;
    granted = !c.fullGranted;
    EXPECT_EQ(0u, full.CheckDescriptor(sd.Get(), c.desired, &granted)) << qtest::Utf8(c.sddl);
    EXPECT_EQ(c.fullGranted, granted) << qtest::Utf8(c.sddl) << " full " << c.desired;
    granted = false;
    EXPECT_EQ(0u, unlimited.CheckDescriptor(sd.Get(), c.desired, &granted));
    EXPECT_TRUE(granted) << "a run without a linked token is not limited";
  }
}

TEST(UserAccess, AFilesDescriptorIsReadThroughItsHandle) {
  qtest::ScratchDir dir(L"quac");
  const std::wstring path = dir / L"f.txt";
  ASSERT_TRUE(qtest::WriteFileBytes(path, "x"));
  CFileHandle file(CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(INVALID_HANDLE_VALUE, file.Get());
  CUserAccess full;
  ASSERT_EQ(0u, full.LimitTo(OwnToken().Get()));
  bool granted = false;
  EXPECT_EQ(0u, full.Check(file.Get(), FILE_READ_DATA, &granted));
  EXPECT_TRUE(granted) << "the file's owner may read it";
  // A handle without READ_CONTROL gives the query's error and no grant.
  CFileHandle bare(
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(INVALID_HANDLE_VALUE, bare.Get());
  granted = true;
  const uint32_t result = full.Check(bare.Get(), FILE_READ_DATA, &granted);
  if (result != 0) {
    EXPECT_FALSE(granted);
  }
}

TEST(UserAccess, TheProcessLimitIsItsLinkedToken) {
  CUserAccess access;
  ASSERT_EQ(0u, CUserAccess::ForProcess(&access));
  CHandle own = OwnToken();
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(own.Get(), TokenElevationType, &type, sizeof type, &size));
  EXPECT_EQ(type == TokenElevationTypeFull, access.Limited());
  if (access.Limited()) {
    CLocalMem sd = Descriptor(L"O:BAG:SYD:(A;;FA;;;WD)");
    bool granted = false;
    EXPECT_EQ(0u, access.CheckDescriptor(sd.Get(), FILE_APPEND_DATA, &granted));
    EXPECT_TRUE(granted);
  }
}
