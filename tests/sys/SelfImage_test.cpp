// quillon-test: prefixes=64,32
// The pinned program file and the copies of it: a sealed installer is copied byte for byte, a file
// that is not the one the image describes is refused and nothing of it is left, a program without
// a digest is copied as it is, the pinned file cannot be changed or renamed, the program file is
// recognised under any of its names, the whole pinned file is checked against its seal once, the
// one read-and-hash loop gives the reference digest, and copies keep the program's last-write time.
#include "sys/SelfImage.h"

#include <gtest/gtest.h>

#include <string>

#include "sys/ImageDigest.h"
#include "sys/Sha256.h"
#include "tests/engine/PackageFixtures.h"
#include "tests/support/ProgramPin.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"
#include "tools/PackageEmbed.h"

using qtest::ScratchDir;

namespace {

std::string Archive(const std::string& text) {
  CMemoryArchiveTree tree;
  tree.AddFile("PackageFiles\\SetupScript.xml", "<Config/>");
  tree.AddFile("PackageFiles\\data.bin", text);
  return PackTree(tree);
}

// A sealed installer made from the stub helper, with its own package.
std::wstring SealedProgram(const ScratchDir& dir, const wchar_t* name, const std::string& text) {
  const std::wstring made = StubWithPackage(dir, Archive(text));
  const std::wstring program = dir / name;
  EXPECT_TRUE(MoveFileExW(made.c_str(), program.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_RESULT(Q_OK, SealInstaller(program.c_str()));
  return program;
}

std::string Bytes(const std::wstring& path) {
  std::string bytes;
  EXPECT_TRUE(qtest::ReadFileBytes(path, &bytes)) << qtest::Utf8(path);
  return bytes;
}

class SelfImageTest : public ::testing::Test {
 protected:
  ScratchDir dir{L"qsi"};
  qtest::ScopedProgramPin pin;
};

TEST_F(SelfImageTest, SealedProgramIsCopiedByteForByte) {
  const std::wstring program = SealedProgram(dir, L"Setup.exe", std::string(3 << 20, 'p'));
  ASSERT_RESULT(Q_OK, pin.Pin(program.c_str(), program.c_str()));
  EXPECT_TRUE(ProgramHasDigest());
  const std::wstring copy = dir / L"Uninstall.exe";
  ASSERT_RESULT(Q_OK, CreateProgramCopy(copy.c_str(), nullptr, nullptr));
  EXPECT_TRUE(Bytes(program) == Bytes(copy));
}

TEST_F(SelfImageTest, AnotherFileThanTheImageDescribesIsRefusedAndRemoved) {
  // The image was loaded from the first installer; the pinned path holds another valid installer,
  // or the first one with one byte changed.
  const std::wstring started = SealedProgram(dir, L"started.exe", "first");
  const std::wstring other = SealedProgram(dir, L"other.exe", "second");
  const std::wstring changed = dir / L"changed.exe";
  std::string bytes = Bytes(started);
  bytes[bytes.size() / 2] ^= 1;
  ASSERT_TRUE(qtest::WriteFileBytes(changed, bytes));
  for (const std::wstring& pinned : {other, changed}) {
    ASSERT_RESULT(Q_OK, pin.Pin(pinned.c_str(), started.c_str()));
    const std::wstring copy = dir / L"Uninstall.exe";
    EXPECT_RESULT(kErrorNotOwnImage, CreateProgramCopy(copy.c_str(), nullptr, nullptr)) << qtest::Utf8(pinned);
    EXPECT_FALSE(qtest::FileExists(copy));
    // Also when the copy is to be held (checked through the holding handle).
    CFileHandle held;
    EXPECT_RESULT(kErrorNotOwnImage, CreateProgramCopy(copy.c_str(), nullptr, &held)) << qtest::Utf8(pinned);
    EXPECT_FALSE(held);
    EXPECT_FALSE(qtest::FileExists(copy));
  }
}

TEST_F(SelfImageTest, DigestOfFileHashesTheWholeFileWithItsFieldsAsZeroAndCopiesIt) {
  // Several buffers' worth and an odd rest; the record's digest field straddles two buffers.
  std::string bytes((5 << 19) + 12345, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)(i * 131 + (i >> 9));
  const std::wstring path = dir / L"file.bin", copy = dir / L"copy.bin";
  ASSERT_TRUE(qtest::WriteFileBytes(path, bytes));
  ImageSignatureFields fields;
  fields.checksumAt = 100;
  fields.securityEntryAt = 200;
  const uint64_t recordAt = (1 << 20) - kDigestRecordDigestAt - 10;
  std::string zeroed = bytes;
  zeroed.replace(100, 4, std::string(4, '\0'));
  zeroed.replace(200, 8, std::string(8, '\0'));
  zeroed.replace((size_t)recordAt + kDigestRecordDigestAt, kSha256Size, std::string(kSha256Size, '\0'));
  uint8_t expected[kSha256Size];
  CSha256 reference;
  reference.Update(zeroed.data(), zeroed.size());
  reference.Finish(expected);

  CFileHandle in(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  CFileHandle out(CreateFileW(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  ASSERT_TRUE(in && out);
  CImageDigest digest(bytes.size(), fields, recordAt);
  ASSERT_RESULT(Q_OK, DigestOfFile(in.Get(), &digest, out.Get()));
  EXPECT_TRUE(digest.Matches(expected));
  out.Reset();
  EXPECT_TRUE(Bytes(copy) == bytes);
}

TEST_F(SelfImageTest, PinnedFileIsCheckedWholeAgainstItsSeal) {
  // The started installer, and files at its path that differ from it: 64 zero bytes inside its
  // package, one byte more at its end, one byte less.
  const std::wstring started = SealedProgram(dir, L"started.exe", std::string(1 << 20, 'q'));
  const std::string bytes = Bytes(started);
  std::string zeroed = bytes;
  const size_t at = zeroed.find(std::string(4096, 'q'));
  ASSERT_NE(std::string::npos, at);
  zeroed.replace(at + 1000, 64, std::string(64, '\0'));
  struct Case {
    const wchar_t* name;
    std::string bytes;
    uint32_t result;
  } const cases[] = {{L"same.exe", bytes, Q_OK},
                     {L"zeroed.exe", zeroed, kErrorNotOwnImage},
                     {L"longer.exe", bytes + std::string(1, '\0'), kErrorNotOwnImage},
                     {L"shorter.exe", bytes.substr(0, bytes.size() - 1), kErrorNotOwnImage}};
  for (const Case& c : cases) {
    const std::wstring path = dir / c.name;
    ASSERT_TRUE(qtest::WriteFileBytes(path, c.bytes));
    ASSERT_RESULT(Q_OK, pin.Pin(path.c_str(), started.c_str()));
    bool sealed = false;
    EXPECT_RESULT(c.result, CheckProgramFile(&sealed)) << qtest::Utf8(path);
    EXPECT_TRUE(sealed);
    // The result stands for the rest of the run: a file that failed is never copied.
    EXPECT_RESULT(c.result, CheckProgramFile(nullptr)) << qtest::Utf8(path);
    const std::wstring copy = dir / L"copy.exe";
    EXPECT_RESULT(c.result, CreateProgramCopy(copy.c_str(), nullptr, nullptr)) << qtest::Utf8(path);
    EXPECT_EQ(c.result == Q_OK, qtest::FileExists(copy));
    DeleteFileW(copy.c_str());
  }
  // A program without a seal is not checked.
  const std::wstring stub = dir / L"Quillon.exe";
  ASSERT_TRUE(CopyFileW((qtest::BinDir() + L"\\Quillon.exe").c_str(), stub.c_str(), FALSE));
  ASSERT_RESULT(Q_OK, pin.Pin(stub.c_str(), stub.c_str()));
  bool sealed = true;
  EXPECT_RESULT(Q_OK, CheckProgramFile(&sealed));
  EXPECT_FALSE(sealed);
}

TEST_F(SelfImageTest, CopyCarriesTheProgramFilesLastWriteTime) {
  const std::wstring program = SealedProgram(dir, L"Setup.exe", "times");
  FILETIME old = {};
  old.dwHighDateTime = 0x01D00000;  // 2014
  {
    CFileHandle file(CreateFileW(program.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    ASSERT_TRUE(SetFileTime(file.Get(), nullptr, nullptr, &old));
  }
  ASSERT_RESULT(Q_OK, pin.Pin(program.c_str(), program.c_str()));
  const std::wstring plain = dir / L"plain.exe", held = dir / L"held.exe";
  ASSERT_RESULT(Q_OK, CreateProgramCopy(plain.c_str(), nullptr, nullptr));
  CFileHandle holder;
  ASSERT_RESULT(Q_OK, CreateProgramCopy(held.c_str(), nullptr, &holder));
  for (const std::wstring& copy : {plain, held}) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExW(copy.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(old.dwHighDateTime, data.ftLastWriteTime.dwHighDateTime) << qtest::Utf8(copy);
    EXPECT_EQ(old.dwLowDateTime, data.ftLastWriteTime.dwLowDateTime) << qtest::Utf8(copy);
  }
}

TEST_F(SelfImageTest, ProgramWithoutDigestIsCopiedAsItIs) {
  const std::wstring stub = dir / L"Quillon.exe";
  ASSERT_TRUE(CopyFileW((qtest::BinDir() + L"\\Quillon.exe").c_str(), stub.c_str(), FALSE));
  ASSERT_RESULT(Q_OK, pin.Pin(stub.c_str(), stub.c_str()));
  EXPECT_FALSE(ProgramHasDigest());
  const std::wstring copy = dir / L"copy.exe";
  ASSERT_RESULT(Q_OK, CreateProgramCopy(copy.c_str(), nullptr, nullptr));
  EXPECT_TRUE(Bytes(stub) == Bytes(copy));
}

TEST_F(SelfImageTest, PinnedFileCanBeNeitherChangedNorRenamedNorDeleted) {
  const std::wstring program = SealedProgram(dir, L"Setup.exe", "pinned");
  ASSERT_RESULT(Q_OK, pin.Pin(program.c_str(), program.c_str()));
  const std::wstring away = dir / L"away.exe";
  EXPECT_FALSE(MoveFileExW(program.c_str(), away.c_str(), 0));
  EXPECT_FALSE(DeleteFileW(program.c_str()));
  CFileHandle writer(CreateFileW(program.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(writer);
  // Reading it stays possible, and the pin ends with the process (here: the test's unpin).
  CFileHandle reader(CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(reader);
  reader.Reset();
  pin.Release();
  EXPECT_TRUE(MoveFileExW(program.c_str(), away.c_str(), 0));
}

TEST_F(SelfImageTest, ProgramFileIsRecognisedUnderAnyOfItsNames) {
  const std::wstring program = SealedProgram(dir, L"Setup.exe", "names");
  ASSERT_RESULT(Q_OK, pin.Pin(program.c_str(), program.c_str()));
  const std::wstring link = dir / L"link.exe";
  ASSERT_TRUE(CreateHardLinkW(link.c_str(), program.c_str(), nullptr));
  const std::wstring copy = dir / L"copy.exe";
  ASSERT_TRUE(CopyFileW(program.c_str(), copy.c_str(), FALSE));
  std::wstring upper = program;
  for (wchar_t& c : upper) c = (wchar_t)towupper(c);
  std::wstring slashed = program;
  for (wchar_t& c : slashed) c = c == L'\\' ? L'/' : c;
  wchar_t shortName[MAX_PATH] = {};
  ASSERT_GT(GetShortPathNameW(program.c_str(), shortName, MAX_PATH), 0u);
  struct Case {
    std::wstring path;
    bool same;
  } cases[] = {{program, true},
               {upper, true},
               {dir / L".\\Setup.exe", true},
               {slashed, true},
               {shortName, true},
               {L"\\\\?\\" + program, true},
               {dir / L"x\\..\\\\Setup.exe", true},
               {link, true},
               {copy, false},
               {dir / L"missing.exe", false},
               {program + L".bak", false},
               {qtest::BinDir() + L"\\Quillon.exe", false}};
  for (const Case& c : cases) {
    bool same = !c.same;
    EXPECT_RESULT(Q_OK, IsProgramFile(c.path.c_str(), &same)) << qtest::Utf8(c.path);
    EXPECT_EQ(c.same, same) << qtest::Utf8(c.path);
  }
}

TEST_F(SelfImageTest, CopyIsAlwaysANewFileAndIsHeldAgainstRenamingAndDeletion) {
  const std::wstring program = SealedProgram(dir, L"Setup.exe", "held");
  ASSERT_RESULT(Q_OK, pin.Pin(program.c_str(), program.c_str()));
  const std::wstring existing = dir / L"existing.exe";
  ASSERT_TRUE(qtest::WriteFileBytes(existing, "planted"));
  CFileHandle held;
  EXPECT_RESULT(ERROR_FILE_EXISTS, CreateProgramCopy(existing.c_str(), nullptr, &held));
  EXPECT_FALSE(held);
  EXPECT_EQ("planted", Bytes(existing));

  const std::wstring copy = dir / L"copy.exe";
  ASSERT_RESULT(Q_OK, CreateProgramCopy(copy.c_str(), nullptr, &held));
  ASSERT_TRUE(held);
  EXPECT_FALSE(MoveFileExW(copy.c_str(), (dir / L"renamed.exe").c_str(), 0));
  EXPECT_FALSE(DeleteFileW(copy.c_str()));
  CFileHandle writer(CreateFileW(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(writer);
  // The held copy can still be started: its image is what the launcher starts.
  EXPECT_TRUE(Bytes(program) == Bytes(copy));
  held.Reset();
  EXPECT_TRUE(DeleteFileW(copy.c_str()));
}

TEST_F(SelfImageTest, WithoutAPinNoCopyIsMade) {
  pin.Release();
  const std::wstring copy = dir / L"copy.exe";
  EXPECT_NE(Q_OK, CreateProgramCopy(copy.c_str(), nullptr, nullptr));
  EXPECT_FALSE(qtest::FileExists(copy));
}

}  // namespace
