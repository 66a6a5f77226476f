// Times the ways of writing one large installed file: the copy of an extracted file (CopyFileW)
// against writing it from bytes mapped from a file (as the package's bytes lie in the program's
// image), in one write, in pieces of several sizes, and with the file's length set first. The
// methods take turns at going first, round by round. Prints the median and spread of each.
//
//   LargeWriteBench.exe <folder> [megabytes [rounds]]
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "sys/Handles.h"

namespace {

struct Method {
  const char* name;
  uint32_t piece;  // 0: one write
  bool lengthFirst;
  bool copyFile;
};

bool WriteFrom(const uint8_t* data, uint32_t size, const std::wstring& path, const Method& m) {
  CFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_ARCHIVE | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return false;
  if (m.lengthFirst) {
    LARGE_INTEGER end;
    end.QuadPart = size;
    if (!SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.Get())) return false;
    end.QuadPart = 0;
    if (!SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN)) return false;
  }
  const uint32_t piece = m.piece ? m.piece : size;
  for (uint32_t done = 0; done < size;) {
    const uint32_t n = size - done < piece ? size - done : piece;
    DWORD written = 0;
    if (!WriteFile(file.Get(), data + done, n, &written, nullptr) || written != n) return false;
    done += n;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    printf("usage: LargeWriteBench <folder> [megabytes [rounds]]\n");
    return 2;
  }
  const std::wstring folder = std::wstring(argv[1]) + L"\\";
  const uint32_t megabytes = argc > 2 && _wtoi(argv[2]) > 0 ? (uint32_t)_wtoi(argv[2]) : 64;
  const int rounds = argc > 3 && _wtoi(argv[3]) > 0 ? _wtoi(argv[3]) : 5;
  const uint32_t size = megabytes * 1024 * 1024;
  CreateDirectoryW(folder.c_str(), nullptr);

  // The source: a file of its own, mapped for the writes, and copied by CopyFileW.
  const std::wstring source = folder + L"source.bin";
  {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 12345;
    for (uint32_t i = 0; i < size; ++i) bytes[i] = (uint8_t)((x = x * 1103515245u + 12345u) >> 24);
    CFileHandle out(CreateFileW(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (!out || !WriteFile(out.Get(), bytes.data(), size, &written, nullptr) || written != size) return 1;
  }
  CFileHandle in(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!in) return 1;
  CHandle mapping(CreateFileMappingW(in.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return 1;
  const uint8_t* view = static_cast<const uint8_t*>(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
  if (!view) return 1;

  const Method methods[] = {
      {"CopyFileW of the file", 0, false, true},         {"one write", 0, false, false},
      {"pieces of 256 KB", 256 * 1024, false, false},    {"pieces of 1 MB", 1024 * 1024, false, false},
      {"pieces of 8 MB", 8 * 1024 * 1024, false, false}, {"length first, one write", 0, true, false},
  };
  const size_t count = sizeof methods / sizeof methods[0];
  std::vector<std::vector<double>> times(count);
  for (int r = 0; r <= rounds; ++r) {  // round 0 warms up and is not counted
    for (size_t k = 0; k < count; ++k) {
      const size_t i = (k + (size_t)r) % count;
      const std::wstring dest = folder + L"dest" + std::to_wstring(i) + L".bin";
      DeleteFileW(dest.c_str());
      const double t0 = BenchNowMs();
      const bool ok = methods[i].copyFile ? CopyFileW(source.c_str(), dest.c_str(), TRUE) != FALSE
                                          : WriteFrom(view, size, dest, methods[i]);
      const double t1 = BenchNowMs();
      if (!ok) {
        printf("%s failed with %lu\n", methods[i].name, GetLastError());
        return 1;
      }
      DeleteFileW(dest.c_str());
      if (r > 0) times[i].push_back(t1 - t0);
    }
  }
  UnmapViewOfFile(view);
  printf("%u MB, %d rounds\n%-26s %10s %10s %10s\n", (unsigned)megabytes, rounds, "method", "median ms", "min", "max");
  for (size_t i = 0; i < count; ++i) {
    std::vector<double> v = times[i];
    std::sort(v.begin(), v.end());
    const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    printf("%-26s %10.1f %10.1f %10.1f\n", methods[i].name, median, v.front(), v.back());
  }
  in.Reset();
  DeleteFileW(source.c_str());
  return 0;
}
