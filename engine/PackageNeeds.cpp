// quillon-portable
// The decision of what a run extracts into its package folder (engine/PackageNeeds.h).
#include "engine/PackageNeeds.h"

#include <cstdint>
#include <cwchar>

#include "actions/ActionContext.h"
#include "engine/ArchiveIndex.h"
#include "text/PathName.h"

namespace {

wchar_t FoldAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? (wchar_t)(c - L'a' + L'A') : c; }

bool EqualNoCaseAscii(const wchar_t* a, const wchar_t* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool ContainsNoCaseAscii(const std::wstring& text, const std::string& name) {
  if (name.empty()) return true;
  for (size_t at = 0; at + name.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < name.size() && FoldAscii(text[at + i]) == FoldAscii((wchar_t)(unsigned char)name[i])) ++i;
    if (i == name.size()) return true;
  }
  return false;
}

// A name a package entry can have and that the file system reads as it is written: plain ASCII, a
// safe archive name, no "~" (a short name could stand for another entry).
bool PlainComponent(const std::wstring& component) {
  std::string narrow;
  for (wchar_t c : component) {
    if (c >= 0x7F || c == L'~') return false;
    narrow += (char)c;
  }
  return IsSafeArchiveName(narrow.c_str(), narrow.size());
}

// The part of value below the package folder (folder: its lookup form with the closing "\"), as
// plain names joined by "\"; *isFolder when value ends with "\" or "\*" (the "*" dropped, the
// closing "\" kept; "" for the package folder itself). False for any other spelling.
bool BelowPackage(const std::wstring& value, const std::wstring& folder, std::wstring* rest, bool* isFolder) {
  std::wstring path = PackageLookupPath(value.c_str());
  if (path.size() < folder.size() || !EqualNoCaseAscii(path.c_str(), folder.c_str(), folder.size())) return false;
  path.erase(0, folder.size());
  *isFolder = false;
  if (!path.empty() && path.back() == L'*') {
    path.pop_back();
    if (!path.empty() && path.back() != L'\\') return false;
    *isFolder = true;
  }
  if (path.empty() || path.back() == L'\\') *isFolder = true;
  size_t start = 0;
  while (start < path.size()) {
    const size_t slash = path.find(L'\\', start);
    const size_t end = slash == std::wstring::npos ? path.size() : slash;
    if (!PlainComponent(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  *rest = path;
  return true;
}

// An entry's path below the package folder without a leading "\".
const wchar_t* RelativePath(const CPackageEntry& entry) {
  const wchar_t* path = entry.path.c_str();
  return path[0] == L'\\' ? path + 1 : path;
}

// The file entry the relative path names, or SIZE_MAX.
size_t FileEntry(const std::vector<CPackageEntry>& entries, const std::wstring& rest) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const CPackageEntry& entry = entries[i];
    const wchar_t* path = RelativePath(entry);
    if (!entry.IsFolder() && wcslen(path) == rest.size() && EqualNoCaseAscii(path, rest.c_str(), rest.size())) return i;
  }
  return SIZE_MAX;
}

// Whether the relative folder path (with its closing "\", "" for the package folder) holds an entry.
bool HasFolder(const std::vector<CPackageEntry>& entries, const std::wstring& rest) {
  for (const CPackageEntry& entry : entries) {
    const wchar_t* path = RelativePath(entry);
    if (wcslen(path) >= rest.size() && EqualNoCaseAscii(path, rest.c_str(), rest.size())) return true;
  }
  return false;
}

// A value that is one path in double quotes (a program's argument, as RunRegFile passes it on)
// without them; any other value as it is.
std::wstring Unquoted(const std::wstring& value) {
  size_t quotes = 0;
  for (wchar_t c : value) quotes += c == L'"' ? 1 : 0;
  if (quotes == 2 && value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
    return value.substr(1, value.size() - 2);
  return value;
}

bool HasAttribute(const PackageNeedsAction& action, const char* name) {
  for (const auto& attribute : action.attributes) {
    if (attribute.first == name) return true;
  }
  return false;
}

bool ReadsNamedFilesOnly(const std::string& element) {
  static const char* const kReaders[] = {"RunRegFile",     "RegCertFile",   "UnRegCert",   "CreateShortcut",
                                         "DelFile",        "DelDir",        "AddRegister", "DelRegister",
                                         "AddTrustedSite", "DelTrustedSite"};
  for (const char* reader : kReaders) {
    if (element == reader) return true;
  }
  return false;
}

}  // namespace

std::wstring PackageLookupPath(const wchar_t* path) {
  std::wstring text(path ? path : L"");
  if (text.compare(0, 4, L"\\\\?\\") == 0 && text.compare(0, 8, L"\\\\?\\UNC\\") != 0) text.erase(0, 4);
  return CollapseSeparators(text);
}

std::string PackageFolderName(const std::wstring& packageDir) {
  std::wstring folder = packageDir;
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  const size_t slash = folder.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
  std::string ascii;
  for (wchar_t c : name) {
    if (c <= 0x20 || c >= 0x7F) return std::string();
    ascii += (char)c;
  }
  return ascii;
}

PackageNeedsDecision DecidePackageNeeds(int32_t mode, const std::vector<PackageNeedsAction>& actions,
                                        const std::wstring& packageDir, const std::vector<CPackageEntry>& entries) {
  PackageNeedsDecision whole;
  whole.needs = PackageNeeds::kWhole;
  if (mode != kModeInstall && mode != kModeUninstall) return whole;
  const std::string name = PackageFolderName(packageDir);
  if (name.empty()) return whole;
  std::wstring folder = PackageLookupPath(packageDir.c_str());
  if (folder.empty() || folder.back() != L'\\') folder += L'\\';

  bool mentioned = false;
  std::vector<char> extract(entries.size(), 0);
  for (const PackageNeedsAction& action : actions) {
    bool here = action.mentionElsewhere, inName = false;
    for (const auto& attribute : action.attributes) {
      here = here || ContainsNoCaseAscii(attribute.second, name);
      inName = inName || ContainsNoCaseAscii(std::wstring(attribute.first.begin(), attribute.first.end()), name);
    }
    if (!here && !inName) continue;
    mentioned = true;
    // An uninstall run keeps its one rule: a group that names the folder gets all of it.
    if (mode != kModeInstall || action.mentionElsewhere || inName) return whole;
    const bool file = action.element == "File";
    if (!file && !ReadsNamedFilesOnly(action.element)) return whole;
    for (const auto& attribute : action.attributes) {
      if (!ContainsNoCaseAscii(attribute.second, name)) continue;
      std::wstring rest;
      bool isFolder = false;
      if (!BelowPackage(file ? attribute.second : Unquoted(attribute.second), folder, &rest, &isFolder)) return whole;
      if (file && attribute.first == "Src" && isFolder) {
        if (!HasFolder(entries, rest)) return whole;
        continue;
      }
      if (file && attribute.first != "Src") return whole;
      if (isFolder) return whole;
      const size_t index = FileEntry(entries, rest);
      if (index == SIZE_MAX) return whole;
      // A File source is written from the bytes, unless its version is compared: that reads it.
      if (!file || HasAttribute(action, "CmpVer")) extract[index] = 1;
    }
  }
  PackageNeedsDecision decision;
  decision.needs = mentioned ? PackageNeeds::kBytes : PackageNeeds::kScriptOnly;
  for (size_t i = 0; i < extract.size(); ++i) {
    if (extract[i]) decision.entries.push_back(i);
  }
  return decision;
}
