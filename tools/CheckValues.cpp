// The values of attributes and the product's Version against what the engine reads.
#include "tools/CheckValues.h"

#include <cctype>
#include <cstring>
#include <cwchar>
#include <vector>

#include "text/ProductVersion.h"
#include "text/Result.h"
#include "text/TextUtil.h"
#include "tools/ScriptText.h"

std::wstring ValueProblem(const ElementSpec& schema, const AttributeSpec& a, const std::string& value,
                          const std::string& rawValue) {
  const std::wstring name = WideText(schema.name);
  const std::wstring shown = Shown(rawValue);
  switch (a.kind) {
    case AttrKind::kChoice: {
      for (const char* const* v = a.values; *v; ++v)
        if (value == *v) return L"";
      std::vector<const char*> values;
      for (const char* const* v = a.values; *v; ++v) values.push_back(*v);
      const char* closest = ClosestName(value.c_str(), values.data(), values.size());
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
      if (CompareNoCase(value.c_str(), "true") != 0 && CompareNoCase(value.c_str(), "false") != 0)
        return FormatText(L"<%ls> %hs=\"%ls\": reads as false; write \"true\" or \"false\"", name.c_str(), a.name,
                          shown.c_str());
      return L"";
    case AttrKind::kInt: {
      const char* p = value.c_str();
      while (*p == ' ' || *p == '\t') ++p;
      if (*p == '-' || *p == '+') ++p;
      if (!isdigit((unsigned char)*p))
        return FormatText(L"<%ls> %hs=\"%ls\": not a number; it reads as %hs", name.c_str(), a.name, shown.c_str(),
                          a.defaultValue ? a.defaultValue : "0");
      return L"";
    }
    case AttrKind::kText:
      if (strcmp(a.name, "os") == 0 && value != "os64")
        return FormatText(L"<%ls> os=\"%ls\": only \"os64\" (exactly so) has a meaning; %ls", name.c_str(),
                          shown.c_str(),
                          strcmp(schema.name, "RunRegFile") == 0
                              ? L"with this value the file is imported only on 32-bit systems"
                              : L"with this value the action runs on every system");
      return L"";
  }
  return L"";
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
  cleaned += L'.';
  for (wchar_t c : cleaned) {
    if (c != L'.') {
      part += c;
      continue;
    }
    const unsigned long long n = wcstoull(part.c_str(), nullptr, 10);
    if (part.size() > 5 || n > 65535)
      return FormatText(L"<Version> \"%ls\": the part %ls is above 65535 (each part of a version is 0 to 65535)",
                        text.c_str(), part.c_str());
    part.clear();
  }
  return L"";
}
