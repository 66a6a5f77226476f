// quillon-test: prefixes=64,32 timeout=600
// The largest package an installer carries: a package of exactly the limit builds and installs;
// check, pack and embed refuse more, naming the limit. The large files are sparse, so only the
// bytes the packer and the installer really copy cost time.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "sys/Handles.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/PackerRun.h"
#include "tools/PackageEmbed.h"

using qtest::ScratchDir;

namespace {

using qtest::Pack;
using qtest::PackRun;
using qtest::Q;

// A file of the size whose bytes are zero but for a mark at its start and its end, made without
// writing the zeros (the file system keeps them as a hole).
void MakeLargeFile(const std::wstring& path, uint64_t size) {
  // CREATE_ALWAYS empties a file that exists, so the same path can be filled again with another
  // size, as the limit test does with big.bin.
  CFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file) << qtest::Utf8(path);
  LARGE_INTEGER at;
  at.QuadPart = (LONGLONG)size;
  ASSERT_TRUE(SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN));
  // The end of the file is set at the pointer's place, which lengthens the file without any bytes
  // being written.
  ASSERT_TRUE(SetEndOfFile(file.Get()));
  DWORD put = 0;
  at.QuadPart = 0;
  ASSERT_TRUE(SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(file.Get(), "head", 4, &put, nullptr));
  // The last mark covers the final four bytes, so the size must be at least 8 for the two marks
  // not to overlap.
  at.QuadPart = (LONGLONG)size - 4;
  ASSERT_TRUE(SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(file.Get(), "tail", 4, &put, nullptr));
}

// The marks of MakeLargeFile and the file's size.
void ExpectLargeFile(const std::wstring& path, uint64_t size) {
  CFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(file) << qtest::Utf8(path);
  LARGE_INTEGER length;
  ASSERT_TRUE(GetFileSizeEx(file.Get(), &length));
  // The size and the two marks are what is compared. A copy cut short or shifted shows in them,
  // while the bytes between are not read, which keeps the test quick.
  EXPECT_EQ(size, (uint64_t)length.QuadPart);
  char head[4] = {}, tail[4] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file.Get(), head, 4, &got, nullptr));
  LARGE_INTEGER at;
  at.QuadPart = (LONGLONG)size - 4;
  ASSERT_TRUE(SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN));
  ASSERT_TRUE(ReadFile(file.Get(), tail, 4, &got, nullptr));
  EXPECT_EQ("head", std::string(head, 4));
  EXPECT_EQ("tail", std::string(tail, 4));
}

// The size comes in two 32-bit halves that are joined here. A file that cannot be looked up gives
// 0, the same as an empty one, so callers compare with an exact size or ask for more than 0.
uint64_t SizeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// A product that installs PackageFiles\big.bin into $(pf32)\QuillBig.
std::wstring MakeProduct(const ScratchDir& dir) {
  // The script is written out in full, with all the strings and the descriptions for the two
  // actions it uses, because build runs the check first. The uninstall group deletes what the
  // install group copies.
  const std::string strings = qtest::Strings();
  const std::string script =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Config name=\"InstallConfig\">\n"
      "<SetupInfo><ProductCode>{5C0E2B7A-3D41-4F7A-9E0B-2A6C1D8E4F13}</ProductCode><ProductName>Big</ProductName>"
      "<Publisher>P</Publisher><Version>1.0.0.0</Version><InstallDir>$(pf32)\\QuillBig</InstallDir></SetupInfo>\n"
      "<CustomString>\n" +
      strings +
      "</CustomString>\n"
      "<ActionDescString><File><zh_cn>c</zh_cn><zh_tw>t</zh_tw><en_us>Copy $[src]</en_us></File>"
      "<DelFile><zh_cn>c</zh_cn><zh_tw>t</zh_tw><en_us>Delete $[src]</en_us></DelFile></ActionDescString>\n"
      "<Action name=\"Insall\"><File Src=\"$(srcroot)\\PackageFiles\\big.bin\" Dest=\"$(InstallDir)\\big.bin\"/></Action>\n"
      "<Action name=\"Install Finish\"></Action>\n"
      "<Action name=\"Uninstall\"><DelFile Src=\"$(InstallDir)\\big.bin\"/></Action>\n"
      "<Action name=\"Uninstall Finish\"></Action>\n</Config>\n";
  const std::wstring product = dir / L"Big";
  EXPECT_TRUE(CreateDirectoryW(product.c_str(), nullptr));
  EXPECT_TRUE(CreateDirectoryW((product + L"\\PackageFiles").c_str(), nullptr));
  EXPECT_TRUE(qtest::WriteFileBytes(product + L"\\PackageFiles\\SetupScript.xml", script));
  // The large file starts out empty, so that a first pack measures what the package adds around
  // it; the tests then replace it.
  EXPECT_TRUE(qtest::WriteFileBytes(product + L"\\PackageFiles\\big.bin", ""));
  return product;
}

// The part of the message that check, pack and embed share. The size is written out in the text,
// so the test below also ties the constant to 512 MB.
const char kLimit[] =
    "512 MB, the most an installer carries (the running installer, a 32-bit program, maps its whole file)";

TEST(PackageLimit, APackageOfExactlyTheLimitInstallsAndOneByteMoreIsNotPacked) {
  ASSERT_EQ(512ull * 1024 * 1024, kPackageSizeLimit);
  ScratchDir dir(L"qlim");
  const std::wstring product = MakeProduct(dir), archive = dir / L"p.arc", setup = dir / L"BigSetup.exe";
  const std::wstring big = product + L"\\PackageFiles\\big.bin";
  // What the package adds to its files: the script and the indexes.
  ASSERT_EQ(0, Pack(dir, L"pack " + Q(product) + L" -o " + Q(archive)).code);
  // With big.bin empty, the archive's size is all overhead. The index stores sizes in fields of
  // fixed width, so the overhead stays the same when the file grows, and limit minus overhead
  // gives an archive of exactly the limit; the size check after the pack confirms it.
  const uint64_t overhead = SizeOf(archive);
  ASSERT_GT(overhead, 0u);
  const uint64_t fileSize = kPackageSizeLimit - overhead;

  MakeLargeFile(big, fileSize);
  PackRun r = Pack(dir, L"pack " + Q(product) + L" -o " + Q(archive));
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_EQ(kPackageSizeLimit, SizeOf(archive));
  r = Pack(dir, L"embed " + Q(archive) + L" -o " + Q(setup) + L" --stub " + Q(qtest::BinDir() + L"\\Quillon.exe"));
  ASSERT_EQ(0, r.code) << r.err;
  // Besides freeing half a gigabyte, this is needed for the last check of the test: the refused
  // pack must leave no file under this same name.
  ASSERT_TRUE(DeleteFileW(archive.c_str()));
  const std::wstring installed =
      std::wstring(L"C:\\Program Files") + (qtest::Is64BitPrefix() ? L" (x86)" : L"") + L"\\QuillBig";
  qtest::DeleteTree(installed);
  EXPECT_EQ(0, qtest::RunAndWait(Q(setup) + L" /S", 300000));
  ExpectLargeFile(installed + L"\\big.bin", fileSize);
  qtest::DeleteTree(installed);
  ASSERT_TRUE(DeleteFileW(setup.c_str()));

  // One byte more in the file is one byte more in the archive, the smallest excess there is. The
  // pack has to fail with exit code 1, name the folder and leave no partial archive.
  MakeLargeFile(big, fileSize + 1);
  r = Pack(dir, L"pack " + Q(product) + L" -o " + Q(archive));
  EXPECT_EQ(1, r.code);
  EXPECT_EQ("QuillonPack: " + qtest::Utf8(product) + "\\PackageFiles: the package comes to more than " + kLimit +
                "; ship large files beside the installer or split the product\n",
            r.err);
  EXPECT_FALSE(qtest::FileExists(archive));
}

TEST(PackageLimit, CheckAndEmbedRefuseAPackageLargerThanTheLimit) {
  ScratchDir dir(L"qlic");
  const std::wstring product = MakeProduct(dir);
  // One megabyte over the limit makes 513.0 MB in the message; the script's few kilobytes do not
  // change the rounded figure.
  MakeLargeFile(product + L"\\PackageFiles\\big.bin", kPackageSizeLimit + 1024 * 1024);
  const PackRun check = Pack(dir, L"check " + Q(product));
  EXPECT_EQ(1, check.code);
  EXPECT_NE(std::string::npos, check.out.find(std::string("PackageFiles: error: the files come to 513.0 MB; a package "
                                                          "holds at most ") +
                                              kLimit + "\n"))
      << check.out;
  const PackRun build = Pack(dir, L"build " + Q(product) + L" -o " + Q(dir / L"Setup.exe"));
  EXPECT_EQ(1, build.code);
  EXPECT_FALSE(qtest::FileExists(dir / L"Setup.exe"));

  // An archive one byte over the limit, well formed: one root file whose bytes are a hole.
  const std::wstring archive = dir / L"large.arc", setup = dir / L"Setup.exe";
  // The index is built by hand because pack refuses to make an archive this large. It follows the
  // file's bytes, and each text in it is followed by its length, so it can be read from the end of
  // the archive backwards.
  const std::string name = "big.bin", closing = "This is a file list .";
  std::string index;
  auto put32 = [&index](uint32_t v) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) index.push_back((char)(v >> (8 * i)));
  };
  // 4 + 4 + 1 + 7 + 4 for the one file, 8 for the two numbers after it, 21 for the closing text
  // and 4 for its length make 53 bytes. The file then gets 536870913 - 53 = 536870860 bytes, which
  // fits the 32-bit field. The ASSERT below keeps this sum in step with the calls that build the
  // index.
  const uint64_t tailSize = 4 + 4 + 1 + name.size() + 4 + 8 + closing.size() + 4;
  const uint32_t fileBytes = (uint32_t)(kPackageSizeLimit + 1 - tailSize);
  put32(0), put32(fileBytes), index.push_back('\0'), index += name, put32((uint32_t)name.size());
  put32(0), put32(1), index += closing, put32((uint32_t)closing.size());
  ASSERT_EQ(tailSize, index.size());
  MakeLargeFile(archive, fileBytes);
  {
    // With FILE_APPEND_DATA alone each write goes to the end of the file, whatever the pointer.
    // The block closes the handle, which shares nothing, before the packer opens the archive.
    CFileHandle file(CreateFileW(archive.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(file.Get(), index.data(), (DWORD)index.size(), &put, nullptr));
  }
  ASSERT_EQ(kPackageSizeLimit + 1, SizeOf(archive));
  // Listing must succeed, so that the refusal by embed can be put down to the size and not to a
  // badly built index.
  const PackRun list = Pack(dir, L"list " + Q(archive));  // the archive itself is sound
  EXPECT_EQ(0, list.code) << list.err;
  const PackRun embed =
      Pack(dir, L"embed " + Q(archive) + L" -o " + Q(setup) + L" --stub " + Q(qtest::BinDir() + L"\\Quillon.exe"));
  EXPECT_EQ(1, embed.code);
  EXPECT_NE(std::string::npos,
            embed.err.find("QuillonPack: " + qtest::Utf8(archive) + ": the package is larger than " + kLimit + "\n"))
      << embed.err;
  EXPECT_FALSE(qtest::FileExists(setup));
  EXPECT_FALSE(qtest::FileExists(setup + L".tmp"));
}

}  // namespace
