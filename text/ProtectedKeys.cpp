// quillon-portable
// The registry keys that no action may delete as a whole (see text/ProtectedKeys.h).
#include "text/ProtectedKeys.h"

#include <cstddef>

namespace {

// One component of a key path: [begin, end).
struct Part {
  const wchar_t* begin;
  const wchar_t* end;
};

// Key paths with more components than this are below every protected key.
constexpr size_t kMaxParts = 8;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? (wchar_t)(c - L'A' + L'a') : c; }

bool EqualNoCase(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b) {
  for (; a != aEnd; ++a, ++b)
    if (*b == 0 || AsciiLower(*a) != AsciiLower(*b)) return false;
  return *b == 0;
}

bool PartIs(const Part& p, const wchar_t* name) { return EqualNoCase(p.begin, p.end, name); }

bool EndsWithNoCase(const Part& p, const wchar_t* suffix) {
  size_t n = 0;
  while (suffix[n]) ++n;
  if ((size_t)(p.end - p.begin) <= n) return false;
  return EqualNoCase(p.end - n, p.end, suffix);
}

// Splits path into its non-empty components. Returns the count, or kMaxParts + 1 when there are
// more than kMaxParts (then only the first kMaxParts are stored).
size_t Split(const wchar_t* path, Part (&parts)[kMaxParts]) {
  size_t count = 0;
  if (!path) return 0;
  const wchar_t* p = path;
  while (*p) {
    while (IsSeparator(*p)) ++p;
    if (!*p) break;
    const wchar_t* begin = p;
    while (*p && !IsSeparator(*p)) ++p;
    if (count == kMaxParts) return kMaxParts + 1;
    parts[count++] = Part{begin, p};
  }
  return count;
}

// The keys below a class root (HKEY_CLASSES_ROOT, or a "Classes" key) that are protected.
bool IsProtectedBelowClasses(const Part* parts, size_t count) {
  if (count == 0) return true;
  size_t i = 0;
  if (PartIs(parts[0], L"Wow6432Node")) {
    if (count == 1) return true;
    i = 1;
  }
  if (count != i + 1) return false;
  static const wchar_t* const kShared[] = {L"CLSID", L"Interface", L"TypeLib", L"AppID"};
  for (const wchar_t* name : kShared)
    if (PartIs(parts[i], name)) return true;
  return false;
}

// The keys below a "Software" key (and below its "Wow6432Node") that are protected.
bool IsProtectedBelowSoftware(const Part* parts, size_t count) {
  if (count == 0) return true;
  if (PartIs(parts[0], L"Wow6432Node")) {
    ++parts;
    --count;
    if (count == 0) return true;
  }
  if (PartIs(parts[0], L"Classes")) return IsProtectedBelowClasses(parts + 1, count - 1);
  if (PartIs(parts[0], L"Policies")) return count == 1;
  if (!PartIs(parts[0], L"Microsoft")) return false;
  if (count == 1) return true;
  if (!PartIs(parts[1], L"Windows")) return false;
  if (count == 2) return true;
  if (!PartIs(parts[2], L"CurrentVersion")) return false;
  if (count == 3) return true;
  return count == 4 && PartIs(parts[3], L"Uninstall");
}

// The keys of a user's hive (HKEY_CURRENT_USER, or HKEY_USERS\<SID>) that are protected.
bool IsProtectedBelowUser(const Part* parts, size_t count) {
  if (count == 0) return true;
  if (!PartIs(parts[0], L"Software")) return false;
  return IsProtectedBelowSoftware(parts + 1, count - 1);
}

// "CurrentControlSet" (the system's link to the control set in use) or "ControlSet" and three digits.
bool IsControlSet(const Part& p) {
  if (PartIs(p, L"CurrentControlSet")) return true;
  constexpr size_t kStem = 10;  // "ControlSet"
  if ((size_t)(p.end - p.begin) != kStem + 3 || !EqualNoCase(p.begin, p.begin + kStem, L"ControlSet")) return false;
  for (const wchar_t* c = p.begin + kStem; c != p.end; ++c)
    if (*c < L'0' || *c > L'9') return false;
  return true;
}

// The keys below HKEY_LOCAL_MACHINE\SYSTEM that are protected: the hive itself, each control set
// and its "Control", "Services", "Enum" and "Hardware Profiles".
bool IsProtectedBelowSystem(const Part* parts, size_t count) {
  if (count == 0) return true;
  if (!IsControlSet(parts[0])) return false;
  if (count == 1) return true;
  if (count != 2) return false;
  static const wchar_t* const kShared[] = {L"Control", L"Services", L"Enum", L"Hardware Profiles"};
  for (const wchar_t* name : kShared)
    if (PartIs(parts[1], name)) return true;
  return false;
}

bool IsProtectedBelowMachine(const Part* parts, size_t count) {
  if (count == 0) return true;
  if (PartIs(parts[0], L"SOFTWARE")) return IsProtectedBelowSoftware(parts + 1, count - 1);
  if (PartIs(parts[0], L"SYSTEM")) return IsProtectedBelowSystem(parts + 1, count - 1);
  static const wchar_t* const kHives[] = {L"HARDWARE", L"SAM", L"SECURITY"};
  for (const wchar_t* hive : kHives)
    if (PartIs(parts[0], hive)) return count == 1;
  return false;
}

bool IsProtectedBelowUsers(const Part* parts, size_t count) {
  if (count == 0) return true;
  if (EndsWithNoCase(parts[0], L"_Classes")) return IsProtectedBelowClasses(parts + 1, count - 1);
  return IsProtectedBelowUser(parts + 1, count - 1);
}

bool IsProtectedBelowConfig(const Part* parts, size_t count) {
  if (count == 0) return true;
  return count == 1 && (PartIs(parts[0], L"Software") || PartIs(parts[0], L"System"));
}

bool RootIs(const wchar_t* rootName, const wchar_t* longName, const wchar_t* shortName) {
  const wchar_t* end = rootName;
  while (*end) ++end;
  return EqualNoCase(rootName, end, longName) || EqualNoCase(rootName, end, shortName);
}

}  // namespace

bool IsProtectedRegistryKey(const wchar_t* rootName, const wchar_t* subKey) {
  if (!rootName) return false;
  Part parts[kMaxParts];
  const size_t count = Split(subKey, parts);
  if (count > kMaxParts) return false;
  if (RootIs(rootName, L"HKEY_LOCAL_MACHINE", L"HKLM")) return IsProtectedBelowMachine(parts, count);
  if (RootIs(rootName, L"HKEY_CURRENT_USER", L"HKCU")) return IsProtectedBelowUser(parts, count);
  if (RootIs(rootName, L"HKEY_CLASSES_ROOT", L"HKCR")) return IsProtectedBelowClasses(parts, count);
  if (RootIs(rootName, L"HKEY_USERS", L"HKU")) return IsProtectedBelowUsers(parts, count);
  if (RootIs(rootName, L"HKEY_CURRENT_CONFIG", L"HKCC")) return IsProtectedBelowConfig(parts, count);
  return false;
}
