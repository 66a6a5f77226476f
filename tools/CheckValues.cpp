// The values of attributes and the product's Version against what the engine reads.
#include "tools/CheckValues.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "actions/AddRegisterAction.h"
#include "engine/InstalledProduct.h"
#include "text/ProductVersion.h"
#include "text/Result.h"
#include "text/TextUtil.h"
#include "tools/ScriptText.h"

namespace {

// The short names of the registry roots that other tools write, and the names the engine reads.
const char* const kRootAliases[][2] = {{"HKLM", "HKEY_LOCAL_MACHINE"},
                                       {"HKCU", "HKEY_CURRENT_USER"},
                                       {"HKCR", "HKEY_CLASSES_ROOT"},
                                       {"HKU", "HKEY_USERS"},
                                       {"HKCC", "HKEY_CURRENT_CONFIG"}};

// Tests attribute values, REG_DWORD data, the product code and the version, and gives a message
// for each mismatch or an empty string. ValueProblem chooses its test by the attribute's kind and
// takes its suggestions from NearestChoice; DwordDataProblem gets its proposed number from
// OtherFormNumber. Both test the expanded value but show the text as written, so that the user
// finds it in the script. Nothing is kept between calls, so they can come in any order.
const char* NearestChoice(const AttributeSpec& a, const std::string& value) {
  // The table is recognized by its address, not its content, so an attribute has to point at
  // kRegistryRoots itself to get the short names. They are tried first and in any case: "hklm"
  // leads to HKEY_LOCAL_MACHINE.
  if (a.values == kRegistryRoots) {
    for (const auto& alias : kRootAliases)
      if (CompareNoCase(value.c_str(), alias[0]) == 0) return alias[1];
  }
  std::vector<const char*> values;
  // The list ends at a null pointer; without it this loop would run past the table.
  for (const char* const* v = a.values; *v; ++v) values.push_back(*v);
  return ClosestName(value.c_str(), values.data(), values.size());
}

// A 32-bit number written in another form than the engine's decimal one: hexadecimal (0x...) or
// an unsigned decimal above the signed range.
bool OtherFormNumber(const std::string& text, uint32_t* value) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  const char* digits = hex ? p + 2 : p;
  // Refuses empty text and a bare "0x", which would otherwise pass as 0.
  if (!*digits) return false;
  unsigned long long n = 0;
  for (const char* d = digits; *d; ++d) {
    int v = -1;
    if (*d >= '0' && *d <= '9')
      v = *d - '0';
    else if (hex && *d >= 'a' && *d <= 'f')
      v = *d - 'a' + 10;
    else if (hex && *d >= 'A' && *d <= 'F')
      v = *d - 'A' + 10;
    if (v < 0) return false;
    n = n * (hex ? 16 : 10) + (unsigned)v;
    // Tested after each digit, so n is at most 0xFFFFFFFF before the next multiplication and the
    // 64-bit value cannot overflow, however long the text is.
    if (n > 0xFFFFFFFFull) return false;
  }
  *value = (uint32_t)n;
  return true;
}

}  // namespace

std::wstring ValueProblem(const ElementSpec& schema, const AttributeSpec& a, const std::string& value,
                          const std::string& rawValue) {
  const std::wstring name = WideText(schema.name);
  const std::wstring shown = Shown(rawValue);
  switch (a.kind) {
    case AttrKind::kChoice: {
      // The comparison is exact, so a value that differs only in case is told as a problem too.
      for (const char* const* v = a.values; *v; ++v)
        if (value == *v) return L"";
      const char* closest = NearestChoice(a, value);
      const wchar_t* what = a.values == kRegistryRoots ? L"not a registry root"
                            : a.values == kValueTypes  ? L"not a value type the action writes"
                                                       : L"not one of the values";
      if (closest)
        return FormatText(L"<%ls> %hs=\"%ls\": %ls; did you mean %hs? (valid: %hs)", name.c_str(), a.name,
                          shown.c_str(), what, closest, JoinValues(a.values).c_str());
      return FormatText(L"<%ls> %hs=\"%ls\": %ls (valid: %hs)", name.c_str(), a.name, shown.c_str(), what,
                        JoinValues(a.values).c_str());
    }
    case AttrKind::kBool:
      // Case does not matter here, unlike for a choice. Other texts, "1" and "yes" and the empty
      // one included, get the message.
      if (CompareNoCase(value.c_str(), "true") != 0 && CompareNoCase(value.c_str(), "false") != 0)
        return FormatText(L"<%ls> %hs=\"%ls\": reads as false; write \"true\" or \"false\"", name.c_str(), a.name,
                          shown.c_str());
      return L"";
    case AttrKind::kInt: {
      const char* p = value.c_str();
      while (*p == ' ' || *p == '\t') ++p;
      if (*p == '-' || *p == '+') ++p;
      // Only the first character behind blanks and a sign is tested: "12px" passes and "px12" does
      // not.
      if (!isdigit((unsigned char)*p))
        return FormatText(L"<%ls> %hs=\"%ls\": not a number; it reads as %hs", name.c_str(), a.name, shown.c_str(),
                          a.defaultValue ? a.defaultValue : "0");
      return L"";
    }
    case AttrKind::kText:
      if (strcmp(a.name, "os") == 0 && value != "os64")
        return FormatText(
            L"<%ls> os=\"%ls\": only \"os64\" (exactly so) has a meaning; %ls", name.c_str(), shown.c_str(),
            strcmp(schema.name, "RunRegFile") == 0 ? L"with this value the file is imported only on 32-bit systems"
                                                   : L"with this value the action runs on every system");
      return L"";
  }
  return L"";
}

std::wstring DwordDataProblem(const std::string& value, const std::string& rawValue) {
  const char* p = value.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  const char* digits = (*p == '-' || *p == '+') ? p + 1 : p;
  // Starts false for empty text or a lone sign, so those go on to the message as well.
  bool decimal = *digits != 0;
  for (const char* d = digits; *d; ++d) decimal = decimal && isdigit((unsigned char)*d);
  if (decimal) {
    const long long n = strtoll(p, nullptr, 10);
    if (strlen(digits) <= 10 && n >= INT32_MIN && n <= INT32_MAX) return L"";
  }
  // Asks the action's own conversion, so the number in the message is the one that would be
  // stored.
  const uint32_t stored = DwordFromText(value.c_str());
  uint32_t meant = 0;
  wchar_t fix[64] = L"";
  // The number is shown as signed because that is the form the engine reads: "4294967295" is
  // 0xFFFFFFFF and gives "write -1", the same 32 bits, and "0x10" gives "write 16".
  if (OtherFormNumber(value, &meant)) (void)BoundedFormatW(fix, 64, L"; write %d", (int)(int32_t)meant);
  return FormatText(
      L"<AddRegister> ValueData=\"%ls\": REG_DWORD data is read as a decimal number from -2147483648 "
      L"to 2147483647, so this stores %d%ls",
      Shown(rawValue).c_str(), (int)(int32_t)stored, fix);
}

std::wstring ProductCodeProblem(const std::wstring& code) {
  // Case is ignored because the hexadecimal digits of a GUID mean the same in either case.
  if (_wcsicmp(code.c_str(), kBuiltInProductCode) != 0) return L"";
  return FormatText(
      L"<ProductCode> \"%ls\": the example product's code, built into the engine; a product of its "
      L"own needs its own code (a new GUID), or it shares the example's uninstall entry and instance "
      L"lock and gets the example product's own behaviours",
      code.c_str());
}

std::wstring VersionProblem(const std::wstring& text) {
  ProductVersion version;
  if (ParseProductVersion(text.c_str(), &version) != Q_OK)
    return FormatText(L"<Version> \"%ls\": not a version of four numbers (such as 1.2.0.7)", text.c_str());
  // The parser keeps 16 bits of each part; a larger part would silently become another version.
  std::wstring part;
  std::wstring cleaned;
  for (wchar_t c : text) {
    if (c == L' ') continue;
    cleaned += c == L',' ? L'.' : c;
  }
  // Parts are tested when a dot is met, so this added dot makes the loop test the last one too.
  cleaned += L'.';
  for (wchar_t c : cleaned) {
    if (c != L'.') {
      part += c;
      continue;
    }
    // Without this test "1.2.70000.0" would pass and be read as 1.2.4464.0, since 70000 - 65536 is
    // 4464.
    const unsigned long long n = wcstoull(part.c_str(), nullptr, 10);
    if (part.size() > 5 || n > 65535)
      return FormatText(L"<Version> \"%ls\": the part %ls is above 65535 (each part of a version is 0 to 65535)",
                        text.c_str(), part.c_str());
    part.clear();
  }
  return L"";
}
