// Security descriptors played for chosen files and folders: the access check with the user's own
// token (sys/UserAccess.h) reads them in place of the file system's, which under Wine keeps none.
#pragma once
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sys/Handles.h"
#include "sys/UserAccess.h"
#include "tests/support/TestSupport.h"

namespace qtest {

// The descriptors of the places a test plays, by file identity; every other file gets its own
// (Wine keeps none a test could set).
struct PlayedDescriptor {
  std::wstring path;
  const wchar_t* sddl;
  ULONGLONG id = 0;
};
inline std::vector<PlayedDescriptor> g_played;

inline ULONGLONG IdOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(h, &info)) return 0;
  return ((ULONGLONG)info.nFileIndexHigh << 32) | info.nFileIndexLow;
}

inline DWORD WINAPI PlayedQuery(HANDLE h, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID* owner, PSID* group,
                                PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* sd) {
  const ULONGLONG id = IdOf(h);
  for (const PlayedDescriptor& p : g_played) {
    if (p.id != id) continue;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(p.sddl, SDDL_REVISION_1, sd, nullptr))
      return GetLastError();
    return ERROR_SUCCESS;
  }
  return GetSecurityInfo(h, type, what, owner, group, dacl, sacl, sd);
}

// Plays the descriptor sddl for the existing file or folder path until the test ends.
class PlayedPlaces {
 public:
  PlayedPlaces() { CUserAccess::SetDescriptorQueryForTest(&PlayedQuery); }
  ~PlayedPlaces() {
    CUserAccess::SetDescriptorQueryForTest(nullptr);
    g_played.clear();
  }
  void Add(const std::wstring& path, const wchar_t* sddl) {
    CFileHandle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(h) << qtest::Utf8(path);
    g_played.push_back({path, sddl, IdOf(h.Get())});
  }
};

}  // namespace qtest
