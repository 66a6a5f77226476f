// The access check with the user's own (linked, unelevated) token.
#include "sys/UserAccess.h"

#include <aclapi.h>

#include <utility>

#include "text/Result.h"

namespace {

CUserAccess::DescriptorQuery g_descriptorQuery = nullptr;

}  // namespace

uint32_t CUserAccess::ForProcess(CUserAccess* out) {
  if (!out) return Q_E_INVALIDARG;
  out->m_token.Reset();
  out->m_limited = false;
  CHandle process;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, process.Put())) {
    out->m_limited = true;  // no token: nothing is known to be the user's, so nothing is granted
    return LastErrorOr();
  }
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  DWORD size = 0;
  if (!GetTokenInformation(process.Get(), TokenElevationType, &type, sizeof type, &size)) {
    // Systems without UAC have no linked tokens.
    return GetLastError() == ERROR_INVALID_PARAMETER ? Q_OK : (out->m_limited = true, LastErrorOr());
  }
  if (type != TokenElevationTypeFull) return Q_OK;
  TOKEN_LINKED_TOKEN linked = {};
  if (!GetTokenInformation(process.Get(), TokenLinkedToken, &linked, sizeof linked, &size)) {
    out->m_limited = true;
    return LastErrorOr();
  }
  // The linked token as an impersonation token of the identification level, which is what the
  // check needs; a token that cannot be duplicated is used as it is.
  CHandle owned(linked.LinkedToken);
  if (out->LimitTo(owned.Get()) != Q_OK) out->m_token = std::move(owned);
  out->m_limited = true;
  return Q_OK;
}

uint32_t CUserAccess::LimitTo(HANDLE token) {
  m_token.Reset();
  m_limited = true;
  if (!DuplicateTokenEx(token, TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, nullptr, SecurityIdentification,
                        TokenImpersonation, m_token.Put()))
    return LastErrorOr();
  return Q_OK;
}

uint32_t CUserAccess::Check(HANDLE object, ACCESS_MASK desired, bool* granted) const {
  if (!granted) return Q_E_INVALIDARG;
  *granted = false;
  if (!m_limited) {
    *granted = true;
    return Q_OK;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DescriptorQuery query = g_descriptorQuery ? g_descriptorQuery : &::GetSecurityInfo;
  const DWORD got =
      query(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            nullptr, nullptr, nullptr, nullptr, &descriptor);
  if (got != ERROR_SUCCESS) return got;
  CLocalMem owned(descriptor);
  return CheckDescriptor(descriptor, desired, granted);
}

uint32_t CUserAccess::CheckDescriptor(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK desired, bool* granted) const {
  if (!granted || !descriptor) return Q_E_INVALIDARG;
  *granted = false;
  if (!m_limited) {
    *granted = true;
    return Q_OK;
  }
  if (!m_token) return ERROR_NO_TOKEN;  // limited without a token: what the user may do is not known
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  MapGenericMask(&desired, &mapping);
  PRIVILEGE_SET privileges = {};
  DWORD privilegesSize = sizeof privileges;
  DWORD grantedAccess = 0;
  BOOL status = FALSE;
  if (!AccessCheck(descriptor, m_token.Get(), desired, &mapping, &privileges, &privilegesSize, &grantedAccess,
                   &status)) {
    return LastErrorOr();
  }
  *granted = status && (grantedAccess & desired) == desired;
  return Q_OK;
}

void CUserAccess::SetDescriptorQueryForTest(DescriptorQuery query) { g_descriptorQuery = query; }
