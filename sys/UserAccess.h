// Whether the user behind an elevated run could do something with a file or folder themselves.
// An administrator elevated by UAC has a linked token: the same user without administrator
// rights. Where it exists, what the elevated run does on the user's behalf in places the user
// names (a log, a folder of the user's profile) is decided by an access check of the object's
// security descriptor with that token, so that the run can do there only what the user could do
// anyway. A run without a linked token (SYSTEM, an administrator without UAC) is not limited.
#pragma once
#include <windows.h>
#include <aclapi.h>

#include <cstdint>

#include "sys/Handles.h"

class CUserAccess {
 public:
  // Not limited: every check grants.
  CUserAccess() = default;
  CUserAccess(const CUserAccess&) = delete;
  CUserAccess& operator=(const CUserAccess&) = delete;

  // The limit of this process: its linked token when it has one (an elevated UAC administrator),
  // else none. 0, or the Win32 error of a token query that failed (then *out is limited to
  // nothing: every check refuses, since what the user may do is not known).
  [[nodiscard]] static uint32_t ForProcess(CUserAccess* out);
  // The limit of a given token (a test's restricted token); the token is duplicated for the
  // checks, the caller keeps its own. 0 or the Win32 error of the duplication.
  [[nodiscard]] uint32_t LimitTo(HANDLE token);

  // True when checks are made with a token (false: every check grants).
  bool Limited() const { return m_limited; }

  // Whether the token may have desired (specific or generic file rights) on the object whose
  // descriptor the handle gives (the handle needs READ_CONTROL). 0 and *granted; a query or check
  // that fails gives its Win32 error and *granted false.
  [[nodiscard]] uint32_t Check(HANDLE object, ACCESS_MASK desired, bool* granted) const;
  // The same for a descriptor in memory.
  [[nodiscard]] uint32_t CheckDescriptor(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK desired, bool* granted) const;

  // Tests: where Check reads a handle's descriptor (null restores GetSecurityInfo). Wine keeps no
  // descriptors of files, so a test hands out those of the places it plays.
  using DescriptorQuery = decltype(&::GetSecurityInfo);
  static void SetDescriptorQueryForTest(DescriptorQuery query);

 private:
  bool m_limited = false;
  CHandle m_token;  // an impersonation token (identification level suffices for the check)
};
