// The package's files against what the archive can hold and what the script takes from it.
#include "tools/CheckPackageNames.h"

#include <windows.h>

#include <cwctype>
#include <map>
#include <vector>

#include "engine/ArchiveIndex.h"
#include "sys/Handles.h"
#include "text/Result.h"
#include "tools/FolderTree.h"
#include "tools/PackageEmbed.h"

namespace {

void WalkPackage(const std::wstring& folder, const std::wstring& shown, uint32_t depth, uint64_t* total,
                 CCheckReport& report) {
  WIN32_FIND_DATAW data;
  CFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (!find) return;
  std::map<std::wstring, std::wstring> seen;  // upper-case name -> name
  std::vector<std::pair<std::wstring, bool>> items;
  do {
    const std::wstring item = data.cFileName;
    if (item == L"." || item == L"..") continue;
    items.push_back({item, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      *total += ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
  } while (FindNextFileW(find.Get(), &data));
  find.Reset();
  for (const auto& item : items) {
    const std::wstring path = shown + L"\\" + item.first;
    std::string ascii;
    std::wstring upper = item.first;
    for (wchar_t& c : upper) c = (wchar_t)towupper(c);
    if (!TreeNameFromWide(item.first.c_str(), &ascii)) {
      report.Problem(true, path, XmlPlace(),
                     L"the name is not printable ASCII; the package holds printable ASCII names only");
      continue;
    }
    if (!IsSafeArchiveName(ascii.data(), ascii.size())) {
      report.Problem(true, path, XmlPlace(), L"the name is not a plain file name");
      continue;
    }
    if (ascii.size() > kArchiveMaxName) {
      report.Problem(true, path, XmlPlace(), L"the name is %u characters long; the package holds names of up to %u",
                     (unsigned)ascii.size(), kArchiveMaxName);
      continue;
    }
    auto it = seen.find(upper);
    if (it != seen.end()) {
      report.Problem(true, path, XmlPlace(),
                     L"the same name as %ls in letters of another case; the package tells names "
                     L"apart without regard to case",
                     (shown + L"\\" + it->second).c_str());
      continue;
    }
    seen[upper] = item.first;
    if (item.second) {
      if (depth + 1 > kArchiveMaxDepth) {
        report.Problem(true, path, XmlPlace(), L"folders nest more than %u deep below PackageFiles", kArchiveMaxDepth);
        continue;
      }
      WalkPackage(folder + L"\\" + item.first, path, depth + 1, total, report);
    }
  }
}

}  // namespace

void CheckPackageFileNames(const std::wstring& root, CCheckReport& report) {
  uint64_t total = 0;
  WalkPackage(root + L"PackageFiles", L"PackageFiles", 0, &total, report);
  if (!PackageFitsInstaller(total))
    report.Problem(true, L"PackageFiles", XmlPlace(), L"the files come to %.1f MB; a package holds at most %ls",
                   (double)total / (1024.0 * 1024.0), PackageLimitText().c_str());
}

void CheckFaceFiles(const std::wstring& root, CCheckReport& report) {
  struct Item {
    const wchar_t* name;
    uint32_t (*read)(const wchar_t*, std::vector<uint8_t>*, std::wstring*);
  } items[] = {{L"Setup.ico", ReadIconFile}, {L"Banner.bmp", ReadBannerFile}};
  for (const Item& item : items) {
    const std::wstring path = root + item.name;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    std::vector<uint8_t> bytes;
    std::wstring why;
    const uint32_t status = item.read(path.c_str(), &bytes, &why);
    if (status == Q_E_MALFORMED)
      report.Problem(true, item.name, XmlPlace(), L"%ls", why.c_str());
    else if (status != Q_OK)
      report.Problem(true, item.name, XmlPlace(), L"cannot be read (0x%08X)", status);
  }
}

void CheckPackageSource(const std::wstring& root, const std::wstring& element, const std::wstring& source,
                        const XmlPlace& place, CCheckReport& report) {
  std::wstring src = source;
  if (!src.empty() && src.back() == L'*') src.pop_back();
  if (_wcsnicmp(src.c_str(), root.c_str(), root.size()) == 0 &&
      GetFileAttributesW(src.c_str()) == INVALID_FILE_ATTRIBUTES)
    report.Error(place, L"<%ls> Src: names no file of the package: %ls", element.c_str(), source.c_str() + root.size());
}
