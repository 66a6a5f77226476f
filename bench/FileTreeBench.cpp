// Times the file work of an installation in one process, phase by phase, on a product folder:
// the package's extraction into a package folder of the run's own below the temporary folder (made
// as the program makes it), the folder copy of its payload into an install folder, and the
// deletion of both trees. Prints the median of each phase and its cost per file.
//
//   FileTreeBench.exe <product folder holding PackageFiles\payload> <install folder> [rounds [plain]]
//
// "plain" extracts into a folder with the temporary folder's default security instead.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "engine/ArchiveWriter.h"
#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "text/Result.h"
#include "text/TextUtil.h"
#include "engine/PackageArchive.h"
#include "engine/PackageLoader.h"
#include "engine/PackageSource.h"

namespace {

std::wstring Widen(const std::string& s) {
  std::wstring w(s.size(), L'\0');
  for (size_t i = 0; i < s.size(); ++i) w[i] = (unsigned char)s[i];
  return w;
}

std::string Narrow(const wchar_t* w) {
  std::string s;
  for (; *w; ++w) s += (char)*w;  // the payloads have ASCII names
  return s;
}

class CFileReader : public CArchiveFileReader {
 public:
  explicit CFileReader(HANDLE file) : m_file(file) {}
  uint32_t Read(void* dst, uint32_t capacity, uint32_t* got) override {
    DWORD n = 0;
    if (!ReadFile(m_file.Get(), dst, capacity, &n, nullptr)) return GetLastError();
    *got = n;
    return Q_OK;
  }

 private:
  CFileHandle m_file;
};

// The folder on disk as the tree to pack.
class CFolderTree : public CArchiveTree {
 public:
  explicit CFolderTree(std::wstring root) : m_root(std::move(root)) {}
  uint32_t ListFolder(const std::string& path, std::vector<Item>* items) override {
    items->clear();
    WIN32_FIND_DATAW entry;
    CFindHandle find(FindFirstFileW((Full(path) + L"\\*").c_str(), &entry));
    if (!find) return GetLastError();
    do {
      if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0) continue;
      Item item;
      item.name = Narrow(entry.cFileName);
      item.folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      item.sizeHint = ((uint64_t)entry.nFileSizeHigh << 32) | entry.nFileSizeLow;
      items->push_back(item);
    } while (FindNextFileW(find.Get(), &entry));
    return Q_OK;
  }
  uint32_t OpenFile(const std::string& path, std::unique_ptr<CArchiveFileReader>* reader) override {
    HANDLE file = CreateFileW(Full(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    reader->reset(new CFileReader(file));
    return Q_OK;
  }

 private:
  std::wstring Full(const std::string& path) const { return path.empty() ? m_root : m_root + L"\\" + Widen(path); }
  std::wstring m_root;
};

class CFileSink : public CArchiveSink {
 public:
  explicit CFileSink(HANDLE file) : m_file(file) {}
  uint32_t Write(const void* data, uint32_t count) override {
    DWORD n = 0;
    if (!WriteFile(m_file, data, count, &n, nullptr) || n != count) return LastErrorOr();
    return Q_OK;
  }

 private:
  HANDLE m_file;
};

double Now() { return BenchNowMs(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool Check(const char* what, uint32_t result) {
  if (result == Q_OK) return true;
  printf("%s failed with 0x%08X\n", what, (unsigned)result);
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    printf("usage: FileTreeBench <product folder> <install folder> [rounds [plain]]\n");
    return 2;
  }
  const std::wstring product = argv[1];
  const std::wstring install = argv[2];
  const int rounds = argc > 3 && _wtoi(argv[3]) > 0 ? _wtoi(argv[3]) : 5;
  const bool plain = argc > 4 && wcscmp(argv[4], L"plain") == 0;
  wchar_t temp[Q_PATH];
  if (!GetTempPathW(Q_PATH, temp)) return 1;
  const std::wstring archivePath = std::wstring(temp) + L"QBenchArchive.bin";

  // The package: the product folder's PackageFiles as the archive's root entry.
  uint32_t files = 0;
  uint32_t archiveLength = 0;
  {
    CFileHandle out(CreateFileW(archivePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!out) return 1;
    CFolderTree tree(product);
    CFileSink sink(out.Get());
    CArchiveWriter writer(tree, sink);
    if (!Check("packing", writer.Write())) return 1;
    files = writer.FileCount();
    archiveLength = writer.Length();
  }
  (void)RemoveDirectoryTree(install.c_str());  // a leftover of an earlier run, if any

  std::vector<double> extract, copy, removePackage, removeInstall;
  for (int r = 0; r <= rounds; ++r) {  // round 0 warms up and is not counted
    double t0 = Now();
    wchar_t folder[Q_PATH];
    if (plain) {
      if (!BoundedFormatW(folder, Q_PATH, L"%lsQBenchPackage_%d\\", temp, r)) return 1;
      if (!CreateDirectoryW(folder, nullptr)) return 1;
    } else if (!Check("package folder", CreatePackageFolder(temp, folder))) {
      return 1;
    }
    const std::wstring package = folder;
    const std::wstring payload = package + L"PackageFiles\\payload\\";
    {
      CFileRegionBytes bytes;
      if (!Check("opening the archive", bytes.Open(archivePath.c_str(), 0, archiveLength))) return 1;
      CPackageArchive archive(bytes);
      std::vector<CPackageEntry> list;
      if (!Check("reading the index", archive.ReadIndex(list))) return 1;
      if (!Check("extraction", archive.Extract(list, L"", package.c_str()))) return 1;
    }
    double t1 = Now();
    if (!Check("folder creation", CreateDirectoryTree((install + L"\\").c_str()))) return 1;
    if (!Check("folder copy", CopyDirectoryTree(payload.c_str(), (install + L"\\").c_str()))) return 1;
    double t2 = Now();
    if (!Check("package removal", RemoveDirectoryTree(package.c_str()))) return 1;
    double t3 = Now();
    if (!Check("install removal", RemoveDirectoryTree(install.c_str()))) return 1;
    double t4 = Now();
    if (r == 0) continue;
    extract.push_back(t1 - t0);
    copy.push_back(t2 - t1);
    removePackage.push_back(t3 - t2);
    removeInstall.push_back(t4 - t3);
  }
  DeleteFileW(archivePath.c_str());

  printf("%u files, %d rounds (medians), package folder %ls\n", (unsigned)files, rounds,
         plain ? L"with default security" : L"as the program makes it");
  struct Row {
    const char* name;
    const std::vector<double>* v;
  } rows[] = {{"extraction", &extract},
              {"folder copy", &copy},
              {"package removal", &removePackage},
              {"install removal", &removeInstall}};
  printf("%-16s %10s %12s\n", "phase", "ms", "ms per file");
  for (const Row& row : rows) {
    const double m = Median(*row.v);
    printf("%-16s %10.1f %12.3f\n", row.name, m, files ? m / files : 0.0);
  }
  return 0;
}
