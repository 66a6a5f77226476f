// Shared helpers for the Windows tests: where the sources, the build's programs and scratch
// folders are, result-code printing, and running helper programs.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace qtest {

// The source tree (Z:\...\main) and the folder of the built programs (bin), as Windows paths.
std::wstring SourceDir();
std::wstring BinDir();
// A file below tests/data.
std::wstring DataPath(const std::wstring& relative);
// The 64-bit test prefix ("64") or the 32-bit one ("32").
std::string PrefixKind();
bool Is64BitPrefix();

// A fresh folder below the temporary folder, removed (with its contents) on destruction.
class ScratchDir {
 public:
  explicit ScratchDir(const wchar_t* tag = L"qt");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::wstring& Path() const { return m_path; }
  // Path + "\" + name.
  std::wstring operator/(const std::wstring& name) const { return m_path + L"\\" + name; }

 private:
  std::wstring m_path;
};

// Deletes a folder tree with plain system calls (independent of the code under test).
void DeleteTree(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool ReadFileBytes(const std::wstring& path, std::string* bytes);
bool FileExists(const std::wstring& path);

// Starts a program and waits for it; returns its exit code, or -1 when it could not be started.
int RunAndWait(const std::wstring& commandLine, DWORD timeoutMs = 60000);
// Starts a program without waiting; the process handle (close it) or null.
HANDLE Start(const std::wstring& commandLine, DWORD* pid = nullptr);

std::string Utf8(const std::wstring& w);
std::wstring Wide(const std::string& utf8);

// Result codes print as 0x%08X in assertion messages.
struct Hex {
  uint32_t value;
  bool operator==(const Hex& o) const { return value == o.value; }
  bool operator!=(const Hex& o) const { return value != o.value; }
};
inline std::ostream& operator<<(std::ostream& os, const Hex& h) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%08X", (unsigned)h.value);
  return os << buf;
}

}  // namespace qtest

// EXPECT_RESULT(expected, actual) compares result codes and prints them in hexadecimal.
#define EXPECT_RESULT(expected, actual) EXPECT_EQ(::qtest::Hex{(uint32_t)(expected)}, ::qtest::Hex{(uint32_t)(actual)})
#define ASSERT_RESULT(expected, actual) ASSERT_EQ(::qtest::Hex{(uint32_t)(expected)}, ::qtest::Hex{(uint32_t)(actual)})
