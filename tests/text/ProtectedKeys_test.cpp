// quillon-test: native
// Which registry keys a deletion may never remove as a whole, read from the script's text.
#include "text/ProtectedKeys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
  const wchar_t* root;
  const wchar_t* subKey;
  bool protectedKey;
};

std::string Show(const Row& r) {
  std::string s;
  for (const wchar_t* p = r.root; p && *p; ++p) s += (char)*p;
  s += " | ";
  for (const wchar_t* p = r.subKey; p && *p; ++p) s += (char)*p;
  return s;
}

const wchar_t* const kLm = L"HKEY_LOCAL_MACHINE";
const wchar_t* const kCu = L"HKEY_CURRENT_USER";
const wchar_t* const kCr = L"HKEY_CLASSES_ROOT";
const wchar_t* const kUs = L"HKEY_USERS";
const wchar_t* const kCc = L"HKEY_CURRENT_CONFIG";

TEST(ProtectedRegistryKey, RootsHivesAndSharedKeysAreProtected) {
  const Row rows[] = {
      {kLm, L"", true},
      {kLm, nullptr, true},
      {kCu, L"", true},
      {kCr, L"", true},
      {kUs, L"", true},
      {kCc, L"", true},
      {kLm, L"SOFTWARE", true},
      {kLm, L"SYSTEM", true},
      {kLm, L"HARDWARE", true},
      {kLm, L"SAM", true},
      {kLm, L"SECURITY", true},
      {kLm, L"SOFTWARE\\Classes", true},
      {kLm, L"SOFTWARE\\Microsoft", true},
      {kLm, L"SOFTWARE\\Microsoft\\Windows", true},
      {kLm, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", true},
      {kLm, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", true},
      {kLm, L"SOFTWARE\\Policies", true},
      {kLm, L"SOFTWARE\\Wow6432Node", true},
      {kLm, L"SOFTWARE\\Wow6432Node\\Classes", true},
      {kLm, L"SOFTWARE\\Wow6432Node\\Microsoft", true},
      {kLm, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows", true},
      {kLm, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion", true},
      {kLm, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall", true},
      {kLm, L"SOFTWARE\\Wow6432Node\\Policies", true},
      {kLm, L"SOFTWARE\\Classes\\CLSID", true},
      {kLm, L"SYSTEM\\CurrentControlSet", true},
      {kLm, L"SYSTEM\\ControlSet001", true},
      {kLm, L"SYSTEM\\CurrentControlSet\\Services", true},
      {kLm, L"SYSTEM\\ControlSet002\\Control", true},
      {kLm, L"SYSTEM\\CurrentControlSet\\Enum", true},
      {kLm, L"system\\currentcontrolset\\hardware profiles", true},
      {kLm, L"SOFTWARE\\Classes\\Wow6432Node", true},
      {kLm, L"SOFTWARE\\Classes\\Wow6432Node\\TypeLib", true},
      {kCu, L"Software", true},
      {kCu, L"Software\\Classes", true},
      {kCu, L"Software\\Microsoft", true},
      {kCu, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", true},
      {kCu, L"Software\\Policies", true},
      {kCu, L"Software\\Classes\\Interface", true},
      {kCr, L"Wow6432Node", true},
      {kCr, L"CLSID", true},
      {kCr, L"Interface", true},
      {kCr, L"TypeLib", true},
      {kCr, L"AppID", true},
      {kCr, L"Wow6432Node\\CLSID", true},
      {kUs, L".DEFAULT", true},
      {kUs, L"S-1-5-21-1-2-3-1001", true},
      {kUs, L"S-1-5-21-1-2-3-1001\\Software", true},
      {kUs, L"S-1-5-21-1-2-3-1001\\Software\\Classes", true},
      {kUs, L"S-1-5-21-1-2-3-1001\\Software\\Microsoft", true},
      {kUs, L"S-1-5-21-1-2-3-1001\\Software\\Policies", true},
      {kUs, L".DEFAULT\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", true},
      {kUs, L"S-1-5-21-1-2-3-1001_Classes", true},
      {kUs, L"S-1-5-21-1-2-3-1001_Classes\\CLSID", true},
      {kUs, L"S-1-5-21-1-2-3-1001_Classes\\Wow6432Node", true},
      {kCc, L"Software", true},
      {kCc, L"System", true},
  };
  for (const Row& r : rows) EXPECT_TRUE(IsProtectedRegistryKey(r.root, r.subKey)) << Show(r);
}

TEST(ProtectedRegistryKey, SpellingsOfAProtectedKeyAreAllProtected) {
  const Row rows[] = {
      {kLm, L"software", true},
      {kLm, L"\\SOFTWARE", true},
      {kLm, L"SOFTWARE\\", true},
      {kLm, L"/SOFTWARE/", true},
      {kLm, L"\\", true},
      {kLm, L"\\\\//", true},
      {kLm, L"SOFTWARE\\\\Microsoft", true},
      {kLm, L"SOFTWARE/Microsoft\\Windows", true},
      {kLm, L"software\\wow6432node\\microsoft\\windows\\currentversion\\uninstall\\", true},
      {L"hkey_local_machine", L"SOFTWARE", true},
      {L"HKLM", L"SYSTEM", true},
      {L"HKCU", L"Software\\Classes", true},
      {L"HKCR", L"", true},
      {L"HKU", L"S-1-5-18", true},
      {L"HKCC", L"", true},
      {kUs, L"s-1-5-21-1-2-3-1001_classes", true},
  };
  for (const Row& r : rows) EXPECT_TRUE(IsProtectedRegistryKey(r.root, r.subKey)) << Show(r);
}

TEST(ProtectedRegistryKey, KeysBelowTheProtectedOnesAreNot) {
  const Row rows[] = {
      {kLm, L"SOFTWARE\\Ferrow", false},
      {kLm, L"SOFTWARE\\Wow6432Node\\Ferrow", false},
      {kLm, L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Ferrow CSP", false},
      {kLm, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", false},
      {kLm, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Ferrow}", false},
      {kLm, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Ferrow}", false},
      {kLm, L"SOFTWARE\\Classes\\.ferrow", false},
      {kLm, L"SOFTWARE\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}", false},
      {kLm, L"SOFTWARE\\Policies\\Ferrow", false},
      {kLm, L"SYSTEM\\CurrentControlSet\\Services\\FerrowSvc", false},
      {kLm, L"SYSTEM\\ControlSet001\\Services\\FerrowSvc", false},
      {kLm, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", false},
      {kLm, L"SYSTEM\\ControlSet01", false},
      {kLm, L"SYSTEM\\ControlSet00A", false},
      {kLm, L"SYSTEM\\Ferrow", false},
      {kLm, L"SOFTWAREX", false},
      {kLm, L"Ferrow\\SOFTWARE", false},
      {kCu, L"Software\\Ferrow", false},
      {kCu, L"Software\\Classes\\.ferrow", false},
      {kCu, L"Software\\Classes\\Ferrow.Document\\shell\\open", false},
      {kCu, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", false},
      {kCu, L"Software\\Policies\\Ferrow", false},
      {kCu, L"Ferrow", false},
      {kCr, L".ferrow", false},
      {kCr, L"CLSID\\{00000000-0000-0000-0000-000000000001}", false},
      {kCr, L"Wow6432Node\\CLSID\\{00000000-0000-0000-0000-000000000001}", false},
      {kUs, L"S-1-5-21-1-2-3-1001\\Software\\Ferrow", false},
      {kUs, L"S-1-5-21-1-2-3-1001_Classes\\.ferrow", false},
      {kCc, L"Software\\Ferrow", false},
      {kLm, L"A\\B\\C\\D\\E\\F\\G\\H\\I\\J\\SOFTWARE", false},
      {L"HKEY_BOGUS", L"SOFTWARE", false},
      {nullptr, L"SOFTWARE", false},
  };
  for (const Row& r : rows) EXPECT_EQ(r.protectedKey, IsProtectedRegistryKey(r.root, r.subKey)) << Show(r);
}

}  // namespace
