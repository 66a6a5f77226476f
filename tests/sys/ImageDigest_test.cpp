// quillon-test: native prefixes=64,32
// The installer's digest of its own file: SHA-256 known answers, and the digest that signing keeps
// (checksum, security directory entry, an appended certificate table) while any other changed byte
// breaks it.
#include "sys/ImageDigest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sys/Sha256.h"
#include "text/Result.h"

namespace {

std::string Hex(const uint8_t (&digest)[kSha256Size]) {
  std::string text;
  char two[3];
  for (uint8_t b : digest) {
    snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  return text;
}

std::string Sha(const std::string& message, size_t piece = 0) {
  CSha256 hash;
  if (piece == 0) {
    hash.Update(message.data(), message.size());
  } else {
    for (size_t at = 0; at < message.size(); at += piece)
      hash.Update(message.data() + at, message.size() - at < piece ? message.size() - at : piece);
  }
  uint8_t digest[kSha256Size];
  hash.Finish(digest);
  return Hex(digest);
}

// Every SHA-256 test runs with the portable block code and with the processor's SHA-extension
// code (skipped where the processor has none); both give the same known answers.
enum class Blocks { kPortable, kShaExtensions };

class Sha256 : public ::testing::TestWithParam<Blocks> {
 protected:
  void SetUp() override {
    if (GetParam() == Blocks::kShaExtensions && !Sha256HasShaExtensions())
      GTEST_SKIP() << "this processor has no SHA extensions";
    m_before = Sha256UsePortableForTest(GetParam() == Blocks::kPortable);
  }
  void TearDown() override { Sha256UsePortableForTest(m_before); }

 private:
  bool m_before = false;
};

// FIPS 180 examples, and messages whose padding falls just before, at and past a block's end (55
// bytes still take the length in their own block, 56 do not).
TEST_P(Sha256, KnownAnswers) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
      {std::string(128, 'a'), "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.digest, Sha(c.message)) << c.message.size() << " bytes";
    // The same digest whatever the pieces the message is given in.
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 4096u}) EXPECT_EQ(c.digest, Sha(c.message, piece)) << piece;
  }
}

// A large buffer of varied bytes, given whole and in odd pieces (so that blocks start at every
// offset of the caller's buffer and runs of whole blocks follow a partly filled one).
TEST_P(Sha256, ALargeMessageInOddPieces) {
  std::string message(3000017, '\0');
  for (size_t i = 0; i < message.size(); ++i) message[i] = (char)(uint8_t)((uint32_t)(i * 2654435761u) >> 13);
  const char* const digest = "96e7282c0fb8c7614689648918a7ed77bccc36037b010ddacc2773033a278530";
  EXPECT_EQ(digest, Sha(message));
  for (size_t piece : {7u, 61u, 129u, 4099u, 65537u}) EXPECT_EQ(digest, Sha(message, piece)) << piece;
}

TEST_P(Sha256, FinishResetsForTheNextMessage) {
  CSha256 hash;
  hash.Update("xyz", 3);
  uint8_t first[kSha256Size];
  hash.Finish(first);
  hash.Update("abc", 3);
  uint8_t second[kSha256Size];
  hash.Finish(second);
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", Hex(second));
}

INSTANTIATE_TEST_SUITE_P(BlockCode, Sha256, ::testing::Values(Blocks::kPortable, Blocks::kShaExtensions),
                         [](const ::testing::TestParamInfo<Blocks>& info) {
                           return info.param == Blocks::kPortable ? "Portable" : "ShaExtensions";
                         });

TEST(Sha256Choice, TheSeamReturnsThePreviousSetting) {
  const bool before = Sha256UsePortableForTest(true);
  EXPECT_TRUE(Sha256UsePortableForTest(false));
  EXPECT_FALSE(Sha256UsePortableForTest(before));
}

void Put32(std::string& file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = (char)(value >> (8 * i));
}

// A small PE file: DOS header, "PE", a file header and a PE32 (or PE32+) optional header with 16
// data directories, then arbitrary bytes, with a digest record at kRecordAt.
constexpr size_t kPe = 0x80;
constexpr size_t kOptional = kPe + 24;
constexpr size_t kRecordAt = 5000;

std::string SmallImage(size_t size, bool plus = false) {
  std::string file(size, '\0');
  for (size_t i = 0x40; i < size; ++i) file[i] = (char)(i * 7 + 3);
  file[0] = 'M';
  file[1] = 'Z';
  Put32(file, 0x3C, kPe);
  memcpy(&file[kPe], "PE\0\0", 4);
  const uint32_t optionalSize = plus ? 240 : 224;
  file[kPe + 20] = (char)optionalSize;
  file[kPe + 21] = 0;
  file[kOptional] = 0x0b;
  file[kOptional + 1] = plus ? 0x02 : 0x01;
  Put32(file, kOptional + (plus ? 108 : 92), 16);
  Put32(file, kOptional + 64, 0x12345);                // checksum
  Put32(file, kOptional + (plus ? 112 : 96) + 32, 0);  // no certificate table
  Put32(file, kOptional + (plus ? 112 : 96) + 36, 0);
  return file;
}

ImageSignatureFields Fields(const std::string& file) {
  ImageSignatureFields fields;
  EXPECT_EQ(Q_OK, ReadImageSignatureFields(reinterpret_cast<const uint8_t*>(file.data()), 4096, &fields));
  return fields;
}

// What the packer does: the record with the file's length, then the digest into it.
void Seal(std::string& file) {
  ImageDigestRecord record;
  record.length = file.size();
  uint8_t bytes[kDigestRecordSize];
  FormatDigestRecord(record, bytes);
  memcpy(&file[kRecordAt], bytes, sizeof bytes);
  CImageDigest digest(record.length, Fields(file), kRecordAt);
  digest.Update(file.data(), file.size());
  digest.Finish(record.digest);
  FormatDigestRecord(record, bytes);
  memcpy(&file[kRecordAt], bytes, sizeof bytes);
}

// What the program does with a file it copies: the record and the header fields come from the
// loaded image (here: `image`), the bytes from the file.
bool Verifies(const std::string& image, const std::string& file, size_t piece = 4096) {
  ImageDigestRecord record;
  if (!ParseDigestRecord(reinterpret_cast<const uint8_t*>(image.data()) + kRecordAt, kDigestRecordSize, &record))
    return false;
  const ImageSignatureFields fields = Fields(image);
  if (CheckImageTail(record.length, file.size(), fields) != Q_OK) return false;
  CImageDigest digest(record.length, fields, kRecordAt);
  for (size_t at = 0; at < file.size(); at += piece)
    digest.Update(file.data() + at, file.size() - at < piece ? file.size() - at : piece);
  return digest.Matches(record.digest);
}

// What signing does: a new checksum, the file padded to 8 bytes, the certificate table appended
// and named in the security directory entry.
std::string Signed(std::string file, size_t table, bool plus = false) {
  Put32(file, kOptional + 64, 0xA5A5F00D);
  file.resize((file.size() + 7) / 8 * 8, '\0');
  const size_t at = file.size();
  for (size_t i = 0; i < table; ++i) file.push_back((char)(i ^ 0x5C));
  Put32(file, kOptional + (plus ? 112 : 96) + 32, (uint32_t)at);
  Put32(file, kOptional + (plus ? 112 : 96) + 36, (uint32_t)table);
  return file;
}

TEST(ImageDigest, SealedFileVerifiesWhateverThePiecesItIsReadIn) {
  std::string file = SmallImage(8192);
  Seal(file);
  for (size_t piece : {1u, 5u, 4096u, 100000u}) EXPECT_TRUE(Verifies(file, file, piece)) << piece;
}

TEST(ImageDigest, SigningKeepsTheDigest) {
  for (const bool plus : {false, true}) {
    for (const size_t size : {8192u, 8195u, 8199u}) {  // padding of 0, 5 and 1 bytes
      std::string file = SmallImage(size, plus);
      Seal(file);
      const std::string signedFile = Signed(file, 1500, plus);
      // The program loaded from the signed file sees the signed headers.
      EXPECT_TRUE(Verifies(signedFile, signedFile)) << size << (plus ? " PE32+" : " PE32");
      // Only the checksum changed (some tools recompute it).
      std::string checksum = file;
      Put32(checksum, kOptional + 64, 0xBEEF);
      EXPECT_TRUE(Verifies(checksum, checksum)) << size;
    }
  }
}

TEST(ImageDigest, AnyOtherChangedByteBreaksTheDigest) {
  std::string file = SmallImage(8192);
  Seal(file);
  const ImageSignatureFields fields = Fields(file);
  auto excluded = [&](size_t i) {
    return (i >= fields.checksumAt && i < fields.checksumAt + 4) ||
           (i >= fields.securityEntryAt && i < fields.securityEntryAt + 8) ||
           (i >= kRecordAt + kDigestRecordDigestAt && i < kRecordAt + kDigestRecordSize);
  };
  // Every byte of the file, the image's headers and record staying those of the original.
  size_t kept = 0;
  for (size_t i = 0; i < file.size(); ++i) {
    std::string changed = file;
    changed[i] = (char)(changed[i] ^ 0x01);
    const bool verifies = Verifies(file, changed);
    EXPECT_EQ(excluded(i), verifies) << "byte " << i;
    kept += verifies ? 1 : 0;
  }
  EXPECT_EQ(4u + 8u + 32u, kept);
}

TEST(ImageDigest, FileOfAnotherLengthOrWithAnotherTailIsRefused) {
  std::string file = SmallImage(8195);
  Seal(file);
  const std::string signedFile = Signed(file, 64);
  const uint32_t tableAt = 8200;
  struct Case {
    const char* what;
    std::string image;  // the loaded image's headers and record
    std::string file;   // the file read
  } cases[] = {
      {"a byte appended to an unsigned file", file, file + '\0'},
      {"the last byte cut", file, file.substr(0, file.size() - 1)},
      {"the signed file with its table cut short", signedFile, signedFile.substr(0, signedFile.size() - 1)},
      {"the signed file with a byte after its table", signedFile, signedFile + 'x'},
      {"a signed file's padding not zero", signedFile,
       [&] {
         std::string s = signedFile;
         s[tableAt - 1] = 1;
         return s;
       }()},
      {"a table that does not start 8-byte aligned",
       [&] {
         std::string s = signedFile;
         Put32(s, kOptional + 96 + 32, tableAt + 4);
         Put32(s, kOptional + 96 + 36, 60);
         return s;
       }(),
       signedFile},
      {"a table more than 7 bytes after the digested bytes",
       [&] {
         std::string s = Signed(file + std::string(8, '\0'), 64);
         return s;
       }(),
       Signed(file + std::string(8, '\0'), 64)},
  };
  for (const Case& c : cases) EXPECT_FALSE(Verifies(c.image, c.file)) << c.what;
  EXPECT_TRUE(Verifies(signedFile, signedFile));
}

TEST(ImageDigest, HeaderFieldsOfPe32AndPe32Plus) {
  const std::string pe32 = SmallImage(4096), pe64 = SmallImage(4096, true);
  ImageSignatureFields f;
  ASSERT_EQ(Q_OK, ReadImageSignatureFields(reinterpret_cast<const uint8_t*>(pe32.data()), pe32.size(), &f));
  EXPECT_EQ(kOptional + 64, f.checksumAt);
  EXPECT_EQ(kOptional + 96 + 32, f.securityEntryAt);
  ASSERT_EQ(Q_OK, ReadImageSignatureFields(reinterpret_cast<const uint8_t*>(pe64.data()), pe64.size(), &f));
  EXPECT_EQ(kOptional + 64, f.checksumAt);
  EXPECT_EQ(kOptional + 112 + 32, f.securityEntryAt);

  struct Bad {
    const char* what;
    size_t at;
    char value;
  } bad[] = {{"no MZ", 0, 'X'},
             {"no PE signature", kPe + 1, 'X'},
             {"unknown optional magic", kOptional, 0x0c},
             {"header beyond the bytes", 0x3D, 0x7F},
             {"four directories only", kOptional + 92, 4},
             {"optional header too short", kPe + 20, 100}};
  for (const Bad& b : bad) {
    std::string file = pe32;
    file[b.at] = b.value;
    EXPECT_EQ(Q_E_MALFORMED, ReadImageSignatureFields(reinterpret_cast<const uint8_t*>(file.data()), 4096, &f))
        << b.what;
  }
}

TEST(ImageDigest, RecordReadsBackAndRefusesAnotherMagicOrSize) {
  ImageDigestRecord record;
  record.length = 0x123456789ull;
  for (size_t i = 0; i < kSha256Size; ++i) record.digest[i] = (uint8_t)i;
  uint8_t bytes[kDigestRecordSize];
  FormatDigestRecord(record, bytes);
  ImageDigestRecord back;
  ASSERT_TRUE(ParseDigestRecord(bytes, sizeof bytes, &back));
  EXPECT_EQ(record.length, back.length);
  EXPECT_EQ(0, memcmp(record.digest, back.digest, kSha256Size));
  EXPECT_FALSE(ParseDigestRecord(bytes, sizeof bytes - 1, &back));
  bytes[7] = '2';
  EXPECT_FALSE(ParseDigestRecord(bytes, sizeof bytes, &back));
}

}  // namespace
