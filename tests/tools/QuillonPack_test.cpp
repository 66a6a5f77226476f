// quillon-test: timeout=600
// The packer end to end: pack and list, embedding into a stub (resource 256/170 with the archive's
// bytes, the stub's other resources kept, re-embedding replacing the package in every language),
// build refusing a product whose check finds errors, and the check of whole products (the rules'
// tables are in the Check*_test files).
#include <windows.h>
#include <imagehlp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/ArchiveIndex.h"
#include "sys/Handles.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/CheckFixture.h"
#include "tests/tools/PackerRun.h"
#include "text/Result.h"
#include "tools/ScriptCheck.h"

using qtest::Pack;
using qtest::PackRun;
using qtest::Q;
using qtest::ScratchDir;
using namespace qcheck;

namespace {

// Runs the packer as a separate process on small products and examines what it leaves: exit codes,
// messages, archives and finished installers. Most tests follow one path, in which MakeProduct
// writes a product folder from a Script, Pack runs a command on it, and the helpers read the
// result back through the Windows resource and version functions. Some tests call the check in
// this process through Problems, to compare exact lists of messages. Exit code 0 stands for
// success, 1 for a refusal and 2 for a command line that is not understood. This listing is the
// fixture product's content in archive order, and the script's own line is added to it per test.
const char kListing[] =
    "        11  \\PackageFiles\\app.txt\n"
    "    150000  \\PackageFiles\\bin\\x64\\tool.dll\n"
    "         0  \\PackageFiles\\bin\\zero.dat\n"
    "         8  \\PackageFiles\\logs\\\n";

// The script's size varies with the test, so its line is made here, in the same ten-character
// column as the fixed ones. It comes last because of the order in which the archive holds the
// names.
std::string ScriptListing(const Script& script) {
  char line[128];
  snprintf(line, sizeof line, "%10u  \\PackageFiles\\SetupScript.xml\n", (unsigned)script.Text().size());
  return std::string(kListing) + line;
}

// The 256/170 resources of a program: the data of each language.
struct Package {
  // More than one language means that an older package is still in the program beside the new one.
  std::vector<WORD> languages;
  std::string data;  // of the language FindResourceW picks
};

// The last parameter carries the address of the vector to fill, which must outlive the
// enumeration. Returning TRUE asks for the next language.
BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR p) {
  reinterpret_cast<std::vector<WORD>*>(p)->push_back(language);
  return TRUE;
}

Package PackageOf(const std::wstring& program) {
  Package package;
  // Loaded as data, the program is mapped without running any of its code, and its resources can
  // be read even if it was built for another processor width.
  CLibrary module(LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  EXPECT_TRUE(module) << qtest::Utf8(program);
  // The failure is already recorded above, so the caller gets an empty package and its own
  // comparisons fail too, instead of a crash on a null handle.
  if (!module) return package;
  EnumResourceLanguagesW(module.Get(), MAKEINTRESOURCEW(256), MAKEINTRESOURCEW(170), AddLanguage,
                         reinterpret_cast<LONG_PTR>(&package.languages));
  HRSRC info = FindResourceW(module.Get(), MAKEINTRESOURCEW(170), MAKEINTRESOURCEW(256));
  if (info) {
    // The bytes belong to the mapped module, so they are copied before the module is released at
    // the end of the function.
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module.Get(), info)));
    package.data.assign(bytes, SizeofResource(module.Get(), info));
  }
  return package;
}

// The stub's own resources that embedding must keep.
void ExpectStubResources(const std::wstring& program) {
  CLibrary module(LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(module);
  // The version resource is looked up for presence alone, because embedding rewrites its content
  // from the script. The named resource and the string must also keep their content.
  EXPECT_NE(nullptr, FindResourceW(module.Get(), MAKEINTRESOURCEW(1), RT_VERSION));
  EXPECT_NE(nullptr, FindResourceW(module.Get(), MAKEINTRESOURCEW(1), RT_MANIFEST));
  HRSRC named = FindResourceW(module.Get(), L"STUBDATA", RT_RCDATA);
  ASSERT_NE(nullptr, named);
  EXPECT_STREQ("named resource", static_cast<const char*>(LockResource(LoadResource(module.Get(), named))));
  wchar_t text[32] = {};
  EXPECT_GT(LoadStringW(module.Get(), 7, text, 32), 0);
  EXPECT_STREQ(L"stub string", text);
}

// Little-endian fields for the image files below.
void Put16(std::string* s, uint16_t v) {
  s->push_back((char)(v & 0xFF));
  s->push_back((char)(v >> 8));
}
void Put32(std::string* s, uint32_t v) {
  Put16(s, (uint16_t)v);
  Put16(s, (uint16_t)(v >> 16));
}

// An icon file with one 16x16 32-bit image whose pixels are all the colour.
std::string IconFile(uint32_t colour) {
  std::string image;
  // The image starts with a 40-byte bitmap header. Its height is 32 for a 16-pixel icon, because
  // the header of an icon's image counts the colour rows and the mask rows together.
  Put32(&image, 40), Put32(&image, 16), Put32(&image, 32), Put16(&image, 1), Put16(&image, 32);
  for (int i = 0; i < 6; ++i) Put32(&image, 0);
  // 16 x 16 pixels of 4 bytes make 1024 bytes. With the 40-byte header and a mask of 16 rows of 4
  // bytes, the image comes to 1128 bytes.
  for (int i = 0; i < 16 * 16; ++i) Put32(&image, colour);
  image.append(16 * 4, '\0');  // the mask
  std::string file;
  Put16(&file, 0), Put16(&file, 1), Put16(&file, 1);
  // The length is given because the text holds zero bytes, at which a plain C string would end.
  file += std::string("\x10\x10\x00\x00", 4);
  // The image begins at byte 22: 6 bytes of file header and one directory entry of 16 bytes. Tests
  // cut the file at that place to get the image alone.
  Put16(&file, 1), Put16(&file, 32), Put32(&file, (uint32_t)image.size()), Put32(&file, 22);
  return file + image;
}

// A 24-bit bitmap file of the size, every pixel of one grey.
std::string BitmapFile(int32_t width, int32_t height, char grey) {
  // Rows of a bitmap are padded to a multiple of 4 bytes. A width of 5 gives 15 bytes, stored as
  // 16; the banner's 440 pixels give 1320, which needs no padding.
  const uint32_t row = ((uint32_t)width * 3 + 3) & ~3u;
  std::string file = "BM";
  // 54 is the 14-byte file header and the 40-byte bitmap header, after which the pixels start. A
  // 440x92 banner has 1320 x 92 = 121440 bytes of pixels, so its file is 121494 bytes long.
  Put32(&file, 54 + row * height), Put32(&file, 0), Put32(&file, 54);
  Put32(&file, 40), Put32(&file, (uint32_t)width), Put32(&file, (uint32_t)height), Put16(&file, 1), Put16(&file, 24);
  Put32(&file, 0), Put32(&file, row * height), Put32(&file, 2835), Put32(&file, 2835), Put32(&file, 0), Put32(&file, 0);
  return file + std::string(row * height, grey);
}

// A function of version.dll, which reads version resources as the shell does.
template <typename F>
F VersionFunction(const char* name) {
  // The library is loaded on first use and never released, so the returned functions stay valid
  // for the whole run. The result is null if the library lacks the name, which the helpers below
  // test before they call.
  static HMODULE dll = LoadLibraryW(L"version.dll");
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

// A version string of a program.
std::wstring VersionValue(const std::vector<uint8_t>& info, const wchar_t* name) {
  auto query = VersionFunction<decltype(&::VerQueryValueW)>("VerQueryValueW");
  void* value = nullptr;
  UINT length = 0;
  // The block 040904b0 is US English with Unicode text. A value stored under another language
  // gives "(none)", so the tests also fix the block the packer writes.
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  if (!query || !query(info.data(), path.c_str(), &value, &length) || !value) return L"(none)";
  // The pointer leads into the caller's info buffer; returning a string copies the text, so it may
  // outlive the buffer.
  return static_cast<const wchar_t*>(value);
}

std::vector<uint8_t> VersionInfo(const std::wstring& program) {
  auto size = VersionFunction<decltype(&::GetFileVersionInfoSizeW)>("GetFileVersionInfoSizeW");
  auto get = VersionFunction<decltype(&::GetFileVersionInfoW)>("GetFileVersionInfoW");
  DWORD handle = 0;
  const DWORD n = size ? size(program.c_str(), &handle) : 0;
  std::vector<uint8_t> info(n);
  // A program without version information gives an empty vector, as does a failed read, so callers
  // have one case to test.
  if (n == 0 || !get(program.c_str(), 0, n, info.data())) info.clear();
  return info;
}

// Takes the type before the name, the reverse of FindResourceW, so mixing up the two orders finds
// nothing. A missing resource gives "(none)", which then shows in the failed comparison.
std::string ResourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name) {
  HRSRC info = FindResourceW(module, name, type);
  if (!info) return "(none)";
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, info)));
  return std::string(bytes, SizeofResource(module, info));
}

std::wstring Stub() { return qtest::BinDir() + L"\\PackStub.exe"; }

TEST(QuillonPack, PacksPackageFilesAndListsTheArchive) {
  ScratchDir dir(L"qqp");
  Script script;
  const std::wstring product = MakeProduct(dir, L"Product", script);
  const std::wstring archive = dir / L"product.arc";
  const PackRun packed = Pack(dir, L"pack " + Q(product) + L" -o " + Q(archive));
  ASSERT_EQ(0, packed.code) << packed.out << packed.err;
  // Four files but five entries in the archive: the listing also has the empty folder logs, which
  // has an entry and is not counted as a file.
  EXPECT_NE(std::string::npos, packed.out.find("packed 4 files")) << packed.out;

  const PackRun listed = Pack(dir, L"list " + Q(archive));
  ASSERT_EQ(0, listed.code) << listed.err;
  EXPECT_EQ(ScriptListing(script), listed.out);

  // The archive read in this process: the files' bytes as in the folder.
  std::string bytes;
  ASSERT_TRUE(qtest::ReadFileBytes(archive, &bytes));
  CMemoryArchiveBytes source(bytes.data(), (uint32_t)bytes.size());
  std::vector<ArchiveEntry> entries;
  ASSERT_EQ(Q_OK, ReadArchiveIndex(source, &entries));
  ASSERT_EQ(5u, entries.size());
  std::string tool;
  ASSERT_TRUE(qtest::ReadFileBytes(product + L"\\PackageFiles\\bin\\x64\\tool.dll", &tool));
  // Entries come in the order of the listing, so 1 is tool.dll and 4 the script. The offset and
  // size in the entry must cut out exactly the file's bytes. The comparison is wrapped in
  // EXPECT_TRUE so that a failure does not print 150000 bytes.
  EXPECT_TRUE(bytes.compare(entries[1].offset, entries[1].size, tool) == 0);
  EXPECT_EQ(std::string(bytes.data() + entries[4].offset, entries[4].size), script.Text());
}

// Each refusal is exit code 1 with no archive left behind. The product is shared between the
// steps, and once the badly named file is added to it no later pack of it can succeed, so the
// order of the steps matters.
TEST(QuillonPack, RefusesWhatCannotBePacked) {
  ScratchDir dir(L"qqr");
  const std::wstring product = MakeProduct(dir, L"Product", Script());
  // The archive inside the product folder.
  PackRun r = Pack(dir, L"pack " + Q(product) + L" -o " + Q(product + L"\\PackageFiles\\self.arc"));
  EXPECT_EQ(1, r.code);
  EXPECT_NE(std::string::npos, r.err.find("must not lie inside")) << r.err;
  EXPECT_FALSE(qtest::FileExists(product + L"\\PackageFiles\\self.arc"));
  // A name that is not ASCII: refused, no archive left.
  ASSERT_TRUE(qtest::WriteFileBytes(product + L"\\PackageFiles\\caf\u00e9.txt", "x"));
  r = Pack(dir, L"pack " + Q(product) + L" -o " + Q(dir / L"bad.arc"));
  EXPECT_EQ(1, r.code);
  EXPECT_EQ(
      "QuillonPack: PackageFiles\\caf\xC3\xA9.txt: error: the name is not printable ASCII; the package holds "
      "printable ASCII names only\n",
      r.err);
  EXPECT_FALSE(qtest::FileExists(dir / L"bad.arc"));
  // No PackageFiles folder.
  MakeFolder(dir / L"Empty");
  r = Pack(dir, L"pack " + Q(dir / L"Empty") + L" -o " + Q(dir / L"none.arc"));
  EXPECT_EQ(1, r.code);
  EXPECT_FALSE(qtest::FileExists(dir / L"none.arc"));
  // Command lines that are not understood.
  for (const wchar_t* args : {L"", L"pack", L"pack a", L"list", L"frobnicate x", L"pack a -o", L"list a --bogus"})
    EXPECT_EQ(2, Pack(dir, args).code) << qtest::Utf8(args);
}

// An output into a folder that does not exist is refused naming that folder, by each command
// that writes one; nothing is made.
TEST(QuillonPack, NamesAnOutputFolderThatDoesNotExist) {
  ScratchDir dir(L"qqy");
  const std::wstring product = MakeProduct(dir, L"Product", Script());
  const std::wstring archive = dir / L"a.arc";
  // The archive is made first because embed needs a sound one. Its only fault is then the missing
  // folder, and later the archive serves as the file that stands where a folder should be.
  ASSERT_EQ(0, Pack(dir, L"pack " + Q(product) + L" -o " + Q(archive)).code);
  const std::wstring missing = dir / L"no such folder";
  // One text is expected from pack, embed and build alike, as the whole of the error output. It
  // names the folder and not the file that was to be written.
  const std::string expected =
      "QuillonPack: the output folder " + qtest::Utf8(missing) + " does not exist; make it first, or name another -o\n";
  for (const std::wstring& args :
       {L"pack " + Q(product) + L" -o " + Q(missing + L"\\a.arc"),
        L"embed " + Q(archive) + L" -o " + Q(missing + L"\\Setup.exe") + L" --stub " + Q(Stub()),
        L"build " + Q(product) + L" -o " + Q(missing + L"\\Setup.exe") + L" --stub " + Q(Stub())}) {
    const PackRun r = Pack(dir, args);
    EXPECT_EQ(1, r.code) << qtest::Utf8(args);
    EXPECT_EQ(expected, r.err) << qtest::Utf8(args);
  }
  // The packer must not make the missing folder itself.
  EXPECT_FALSE(qtest::FileExists(missing));
  // A file where the folder should be.
  const PackRun r = Pack(dir, L"pack " + Q(product) + L" -o " + Q(archive + L"\\b.arc"));
  EXPECT_EQ(1, r.code);
  EXPECT_EQ("QuillonPack: the output folder " + qtest::Utf8(archive) + " is a file, not a folder\n", r.err);
}

TEST(QuillonPack, EmbedsTheArchiveAsResource256Name170AndKeepsTheStub) {
  ScratchDir dir(L"qqe");
  Script script;
  const std::wstring product = MakeProduct(dir, L"Product", script);
  const std::wstring archive = dir / L"a.arc", setup = dir / L"Setup.exe";
  ASSERT_EQ(0, Pack(dir, L"pack " + Q(product) + L" -o " + Q(archive)).code);
  const PackRun embedded = Pack(dir, L"embed " + Q(archive) + L" -o " + Q(setup) + L" --stub " + Q(Stub()));
  ASSERT_EQ(0, embedded.code) << embedded.err;
  std::string bytes;
  ASSERT_TRUE(qtest::ReadFileBytes(archive, &bytes));
  const Package package = PackageOf(setup);
  // Language 0 is the neutral one, and there must be just that one.
  EXPECT_EQ(std::vector<WORD>{0}, package.languages);
  // The package must be the archive byte for byte. A plain EXPECT_TRUE keeps a failure from
  // printing the binary content.
  EXPECT_TRUE(bytes == package.data);
  ExpectStubResources(setup);
  // The packer works through temporary files beside the output; after a success none of them may
  // remain.
  EXPECT_FALSE(qtest::FileExists(setup + L".tmp"));
  EXPECT_FALSE(qtest::FileExists(setup + L".script.tmp"));
  // The version information comes from the script inside the archive.
  const std::vector<uint8_t> info = VersionInfo(setup);
  EXPECT_EQ(L"Name", VersionValue(info, L"ProductName"));
  EXPECT_EQ(L"1.2.3.4", VersionValue(info, L"ProductVersion"));
  EXPECT_EQ(L"Setup.exe", VersionValue(info, L"OriginalFilename"));
  EXPECT_EQ(L"(none)", VersionValue(info, L"LegalCopyright"));  // the script gives none
  // The program still runs and reads its package; list reads it too.
  const PackRun self = Pack(dir, L"", setup);
  EXPECT_EQ(0, self.code);
  const PackRun listed = Pack(dir, L"list " + Q(setup));
  EXPECT_EQ(0, listed.code) << listed.err;
  EXPECT_EQ(ScriptListing(script), listed.out);
}

TEST(QuillonPack, ReEmbeddingReplacesThePackageInEveryLanguage) {
  ScratchDir dir(L"qqx");
  Script first, second;
  // A different version makes the two archives differ, so a package of product A left in place
  // would show in the comparison.
  second.version = "2.0.0.0";
  const std::wstring a = MakeProduct(dir, L"A", first), b = MakeProduct(dir, L"B", second);
  const std::wstring setupA = dir / L"SetupA.exe", setupB = dir / L"SetupB.exe", archiveB = dir / L"b.arc";
  ASSERT_EQ(0, Pack(dir, L"build " + Q(a) + L" -o " + Q(setupA) + L" --stub " + Q(Stub())).code);
  ASSERT_EQ(0, Pack(dir, L"pack " + Q(b) + L" -o " + Q(archiveB)).code);
  // An extra package resource in another language next to the neutral one.
  HANDLE update = BeginUpdateResourceW(setupA.c_str(), FALSE);
  ASSERT_NE(nullptr, update);
  char other[] = "an English package";
  ASSERT_TRUE(UpdateResourceW(update, MAKEINTRESOURCEW(256), MAKEINTRESOURCEW(170), 0x409, other, sizeof other));
  ASSERT_TRUE(EndUpdateResourceW(update, FALSE));
  // Makes sure the program really holds two packages. Without this the test could pass although
  // nothing had to be removed.
  ASSERT_EQ(2u, PackageOf(setupA).languages.size());

  // The stub is an installer that already carries packages. Both must go, the English one too, as
  // the system could otherwise pick it on an English machine.
  const PackRun r = Pack(dir, L"embed " + Q(archiveB) + L" -o " + Q(setupB) + L" --stub " + Q(setupA));
  ASSERT_EQ(0, r.code) << r.err;
  std::string bytes;
  ASSERT_TRUE(qtest::ReadFileBytes(archiveB, &bytes));
  const Package package = PackageOf(setupB);
  EXPECT_EQ(std::vector<WORD>{0}, package.languages);
  EXPECT_TRUE(bytes == package.data);
  ExpectStubResources(setupB);
  EXPECT_EQ(0, Pack(dir, L"", setupB).code);

  // Re-embedding into the same file in place.
  ASSERT_EQ(0, Pack(dir, L"embed " + Q(archiveB) + L" -o " + Q(setupA) + L" --stub " + Q(setupA)).code);
  EXPECT_TRUE(bytes == PackageOf(setupA).data);
  EXPECT_EQ(std::vector<WORD>{0}, PackageOf(setupA).languages);
}

TEST(QuillonPack, EmbedFailuresLeaveTheOutputAlone) {
  ScratchDir dir(L"qqf");
  const std::wstring setup = dir / L"Setup.exe", text = dir / L"notes.txt";
  // The output exists beforehand with known content. It has to survive two failures, a package
  // that is no archive and a stub that is missing, and it is compared after both.
  ASSERT_TRUE(qtest::WriteFileBytes(setup, "existing"));
  ASSERT_TRUE(qtest::WriteFileBytes(text, "This is not an archive"));
  PackRun r = Pack(dir, L"embed " + Q(text) + L" -o " + Q(setup) + L" --stub " + Q(Stub()));
  EXPECT_EQ(1, r.code);
  EXPECT_NE(std::string::npos, r.err.find("is not a package archive")) << r.err;
  ScratchDir other(L"qqg");
  const std::wstring product = MakeProduct(other, L"P", Script());
  const std::wstring archive = dir / L"p.arc";
  ASSERT_EQ(0, Pack(dir, L"pack " + Q(product) + L" -o " + Q(archive)).code);
  r = Pack(dir, L"embed " + Q(archive) + L" -o " + Q(setup) + L" --stub " + Q(dir / L"missing.exe"));
  EXPECT_EQ(1, r.code);
  std::string left;
  ASSERT_TRUE(qtest::ReadFileBytes(setup, &left));
  EXPECT_EQ("existing", left);
  EXPECT_FALSE(qtest::FileExists(setup + L".tmp"));
}

TEST(QuillonPack, TakesQuillonExeBesideItselfAsTheDefaultStub) {
  ScratchDir dir(L"qqd");
  const std::wstring tools = dir / L"tools";
  MakeFolder(tools);
  ASSERT_TRUE(
      CopyFileW((qtest::BinDir() + L"\\QuillonPack.exe").c_str(), (tools + L"\\QuillonPack.exe").c_str(), FALSE));
  // The test stub is copied under the name Quillon.exe, and the command below gives no --stub. The
  // stub's own named resource in the result then proves that the program beside the packer was
  // taken, not the one in the build folder.
  ASSERT_TRUE(CopyFileW(Stub().c_str(), (tools + L"\\Quillon.exe").c_str(), FALSE));
  const std::wstring product = MakeProduct(dir, L"P", Script());
  const PackRun r = Pack(dir, L"build " + Q(product) + L" -o " + Q(dir / L"Setup.exe"), tools + L"\\QuillonPack.exe");
  ASSERT_EQ(0, r.code) << r.out << r.err;
  ExpectStubResources(dir / L"Setup.exe");
  EXPECT_EQ(1u, PackageOf(dir / L"Setup.exe").languages.size());
}

TEST(QuillonPack, BuildRefusesAProductWhoseCheckFindsErrors) {
  ScratchDir dir(L"qqb");
  Script script;
  script.uninstall = "";
  const std::wstring product = MakeProduct(dir, L"P", script);
  const PackRun r = Pack(dir, L"build " + Q(product) + L" -o " + Q(dir / L"Setup.exe") + L" --stub " + Q(Stub()));
  EXPECT_EQ(1, r.code);
  // The problems found go to the standard output, as with check, and the refusal to the error
  // output.
  EXPECT_NE(std::string::npos, r.out.find(kNoUninstall)) << r.out;
  EXPECT_NE(std::string::npos, r.err.find("not built")) << r.err;
  EXPECT_FALSE(qtest::FileExists(dir / L"Setup.exe"));
  // Neither the installer nor the package made on the way to it may be left.
  EXPECT_FALSE(qtest::FileExists(dir / L"Setup.exe.pkg.tmp"));
  const PackRun check = Pack(dir, L"check " + Q(product));
  EXPECT_EQ(1, check.code);
  EXPECT_EQ(std::string(kNoUninstall) + "check: 1 error(s), 0 warning(s)\n", check.out);
}

TEST(ScriptCheck, FindsNothingInASoundProduct) {
  ScratchDir dir(L"qqc");
  const std::wstring product = MakeProduct(dir, L"P", Script());
  // The second argument chooses what comes back: true gives the errors, false the warnings. A
  // sound product must have neither.
  EXPECT_EQ(std::vector<std::string>{}, Problems(product, true));
  EXPECT_EQ(std::vector<std::string>{}, Problems(product, false));
  EXPECT_EQ(0, Pack(dir, L"check " + Q(product)).code);
}

// The example is the product whose code is built into the engine: its one warning says so.
TEST(ScriptCheck, TheExampleProductHasNoProblems) {
  EXPECT_EQ(std::vector<std::string>{}, Problems(qtest::SourceDir() + L"\\examples\\FerrowUKey", true));
  const std::vector<std::string> warnings = Problems(qtest::SourceDir() + L"\\examples\\FerrowUKey", false);
  // An ASSERT, because the next line reads the first warning, which an empty list does not have.
  ASSERT_EQ(1u, warnings.size());
  // Finding the text at position 0 means that the line begins with it; what follows stays free
  // here.
  EXPECT_EQ(0u, warnings[0].find("SetupScript.xml:5:5: warning: <ProductCode> "
                                 "\"{03Z25U98-4Z5I-4d5u-8158-V3E68ZI15429}\": the example product's code, built into "
                                 "the engine; a product of its own needs its own code"))
      << warnings[0];
}

// Warnings: the example's code in another product, a SetupInfo child named nearly as one that is
// read.
TEST(ScriptCheck, WarnsAboutTheExamplesCodeAndANearlyNamedSetupInfoValue) {
  ScratchDir dir(L"qqo");
  Script script;
  script.code = "{03Z25U98-4Z5I-4d5u-8158-V3E68ZI15429}";
  // The two names differ in the letter case of one character. The second is the one that is read
  // and gets no warning, so the expected list holds a line for the first alone.
  script.setupInfo = "<CopyRight>(c) Maker</CopyRight><Copyright>(c) Maker</Copyright>";
  const std::wstring product = MakeProduct(dir, L"P", script);
  EXPECT_EQ(std::vector<std::string>{}, Problems(product, true));
  EXPECT_EQ((std::vector<std::string>{
                "SetupScript.xml:3:12: warning: <ProductCode> \"{03Z25U98-4Z5I-4d5u-8158-V3E68ZI15429}\": the example "
                "product's code, built into the engine; a product of its own needs its own code (a new GUID), or it "
                "shares the example's uninstall entry and instance lock and gets the example product's own behaviours",
                "SetupScript.xml:3:204: warning: <CopyRight> in SetupInfo is read by nothing but $(CopyRight); did you "
                "mean Copyright?"}),
            Problems(product, false));
}

TEST(ScriptCheck, ReportsAScriptNestedTooDeepInsteadOfCrashing) {
  ScratchDir dir(L"qqn");
  Script script;
  // The tags are closed again, so the depth is the one fault of the script. Each "<a>" takes 3
  // characters, so the expected column 766 is the start of the 256th, after 255 x 3 = 765
  // characters. Reading must stop there with a message, not go on until the stack runs out.
  for (int i = 0; i < 20000; ++i) script.extra += "<a>";
  for (int i = 0; i < 20000; ++i) script.extra += "</a>";
  const std::wstring product = MakeProduct(dir, L"P", script);
  const PackRun check = Pack(dir, L"check " + Q(product));
  EXPECT_EQ(1, check.code) << check.out << check.err;
  EXPECT_EQ(
      "SetupScript.xml:32:766: error: not well-formed XML: elements nested too deeply\ncheck: 1 error(s), 0 warning(s)\n",
      check.out);
}

TEST(ScriptCheck, HintsAtTheInstallGroupWhenOneIsNamedLikeIt) {
  ScratchDir dir(L"qqh");
  Script script;
  std::string text = script.Text();
  // The misnamed group gives an error and the unknown element a warning, so the two calls below
  // each see one of them. The text is changed after the Script has made it, and written over the
  // script that MakeProduct put into the folder.
  Replace(text, "<Action name=\"Insall\">", "<Action name=\"Install\">");
  Replace(text, "<Action name=\"Uninstall Finish\"></Action>", "<Action name=\"Uninstall Finish\"><Nope/></Action>");
  const std::wstring product = MakeProduct(dir, L"P", script);
  ASSERT_TRUE(qtest::WriteFileBytes(product + L"\\PackageFiles\\SetupScript.xml", text));
  EXPECT_EQ(std::vector<std::string>{"SetupScript.xml:28:1: error: no Action group \"Insall\": found Action "
                                     "name=\"Install\"; the install group is named \"Insall\""},
            Problems(product, true));
  // "<Action name="Uninstall Finish">" takes 32 characters, so <Nope/> is told at column 33.
  EXPECT_EQ(std::vector<std::string>{"SetupScript.xml:31:33: warning: <Nope>: no action element is named so (the "
                                     "finishing run skips it)"},
            Problems(product, false));
}

TEST(ScriptCheck, NamesTheRootElementAndAMissingScript) {
  ScratchDir dir(L"qqm");
  const std::wstring product = MakeProduct(dir, L"P", Script());
  ASSERT_TRUE(qtest::WriteFileBytes(product + L"\\PackageFiles\\SetupScript.xml",
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n\n  <Setup>\n</Setup>\n"));
  EXPECT_EQ(std::vector<std::string>{"SetupScript.xml:3:3: error: the root element is <Setup>; the script's root "
                                     "element is <Config>"},
            Problems(product, true));
  // The folder Q was never made. The check answers with one error, not with one for each thing it
  // could not read.
  EXPECT_EQ(std::vector<std::string>{"PackageFiles\\SetupScript.xml: error: no such file in " +
                                     qtest::Utf8(dir.Path()) + "\\Q\\"},
            Problems(dir / L"Q", true));
}

// Names the package cannot hold, each with its one reason (the folder is a real one: the check
// walks it as the packer would).
TEST(ScriptCheck, NamesEachFileThePackageCannotHold) {
  ScratchDir dir(L"qqn");
  const std::wstring product = MakeProduct(dir, L"P", Script());
  ASSERT_TRUE(qtest::WriteFileBytes(product + L"\\PackageFiles\\bin\\\u6587\u6863.txt", "x"));
  const std::wstring longName(262, L'n');
  // A name of 250 characters is within what the file system allows, though the whole path goes
  // past the 260 characters of MAX_PATH. It must be no problem: the list below holds just the name
  // that is not ASCII.
  ASSERT_TRUE(qtest::WriteFileBytes(product + L"\\PackageFiles\\logs\\" + longName.substr(0, 250), "x"));
  EXPECT_EQ(
      std::vector<std::string>{"PackageFiles\\bin\\\xE6\x96\x87\xE6\xA1\xA3.txt: error: the name is not printable "
                               "ASCII; the package holds printable ASCII names only"},
      Problems(product, true));
  // The output of a build inside the product folder, beside PackageFiles, is fine; the messages
  // name the installer, never the packer's temporary files.
  const PackRun r = Pack(dir, L"build " + Q(product) + L" -o " + Q(product + L"\\Setup.exe") + L" --stub " + Q(Stub()));
  // The badly named file is still there, so this build is refused. The same command succeeds once
  // the file is deleted.
  EXPECT_EQ(1, r.code);
  EXPECT_EQ(std::string::npos, (r.out + r.err).find(".tmp")) << r.out << r.err;
  DeleteFileW((product + L"\\PackageFiles\\bin\\\u6587\u6863.txt").c_str());
  const PackRun built =
      Pack(dir, L"build " + Q(product) + L" -o " + Q(product + L"\\Setup.exe") + L" --stub " + Q(Stub()));
  EXPECT_EQ(0, built.code) << built.out << built.err;
  EXPECT_EQ(std::string::npos, (built.out + built.err).find(".tmp")) << built.out << built.err;
  EXPECT_TRUE(qtest::FileExists(product + L"\\Setup.exe"));
}

// A product folder whose path no ANSI code page can write (Latin, Hebrew and CJK letters): the
// check reads the script and the package through wide paths, and the build gives the installer
// the script's version.
TEST(ScriptCheck, ChecksAndBuildsAProductWhosePathTheAnsiCodePageCannotWrite) {
  ScratchDir dir(L"qqa");
  const std::wstring product = MakeProduct(dir, L"P\u0100\u05D0\u4E2D", Script());
  // These two calls test the check itself with the path; the runs below also pass it through the
  // command line of another process.
  EXPECT_EQ(std::vector<std::string>{}, Problems(product, true));
  EXPECT_EQ(std::vector<std::string>{}, Problems(product, false));
  const PackRun check = Pack(dir, L"check " + Q(product));
  EXPECT_EQ(0, check.code) << check.out << check.err;
  const std::wstring setup = dir / L"Setup.exe";
  const PackRun built =
      Pack(dir, L"build " + Q(product) + L" -o " + Q(setup) + L" --stub " + Q(qtest::BinDir() + L"\\Quillon.exe"));
  ASSERT_EQ(0, built.code) << built.out << built.err;
  EXPECT_EQ(L"1.2.3.4", VersionValue(VersionInfo(setup), L"FileVersion"));
}

TEST(QuillonPack, PrintsItsUsageAndVersion) {
  ScratchDir dir(L"qqu");
  const PackRun help = Pack(dir, L"--help");
  EXPECT_EQ(0, help.code);
  EXPECT_EQ(0u, help.out.find("usage:\n  QuillonPack check <product-dir>\n")) << help.out;
  const PackRun version = Pack(dir, L"--version");
  EXPECT_EQ(0, version.code);
  // The first number is fixed and the rest left open, so a new minor version does not break the
  // test.
  EXPECT_EQ(0u, version.out.find("QuillonPack 1.")) << version.out;
  EXPECT_EQ(2, Pack(dir, L"--bogus").code);
  // check: the summary line and its exit code.
  Script script;
  script.version = "1.2.3";
  const PackRun check = Pack(dir, L"check " + Q(MakeProduct(dir, L"P", script)));
  EXPECT_EQ(1, check.code);
  EXPECT_EQ(
      "SetupScript.xml:3:105: error: <Version> \"1.2.3\": not a version of four numbers (such as 1.2.0.7)\n"
      "check: 1 error(s), 0 warning(s)\n",
      check.out);
}

// The installer carries the product's face: its version information from SetupInfo, its icon and
// its banner from the product folder; it still installs.
TEST(QuillonPack, GivesTheInstallerTheProductsVersionIconAndBanner) {
  ScratchDir dir(L"qqv");
  Script script;
  // The parts differ from each other, so a swap shows. Packed into two 32-bit numbers, 3.1 becomes
  // 0x00030001 and 4.15 becomes 0x0004000F, as 15 is F in hexadecimal.
  script.version = "3.1.4.15";
  script.setupInfo = "<Copyright>\xC2\xA9 2027 P Ltd.</Copyright>";
  const std::wstring product = MakeProduct(dir, L"P", script);
  const std::string icon = IconFile(0xFF2080C0), banner = BitmapFile(440, 92, '\x60');
  // No option names the icon or the banner: the build finds them by these names in the product
  // folder, beside PackageFiles.
  ASSERT_TRUE(qtest::WriteFileBytes(product + L"\\Setup.ico", icon));
  ASSERT_TRUE(qtest::WriteFileBytes(product + L"\\Banner.bmp", banner));
  const std::wstring setup = dir / L"QuillSetup.exe";
  const PackRun r =
      Pack(dir, L"build " + Q(product) + L" -o " + Q(setup) + L" --stub " + Q(qtest::BinDir() + L"\\Quillon.exe"));
  ASSERT_EQ(0, r.code) << r.out << r.err;

  const std::vector<uint8_t> info = VersionInfo(setup);
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(L"Name", VersionValue(info, L"ProductName"));
  EXPECT_EQ(L"P", VersionValue(info, L"CompanyName"));
  EXPECT_EQ(L"3.1.4.15", VersionValue(info, L"FileVersion"));
  EXPECT_EQ(L"3.1.4.15", VersionValue(info, L"ProductVersion"));
  EXPECT_EQ(L"Name Setup", VersionValue(info, L"FileDescription"));
  EXPECT_EQ(L"QuillSetup.exe", VersionValue(info, L"OriginalFilename"));
  EXPECT_EQ(L"\u00A9 2027 P Ltd.", VersionValue(info, L"LegalCopyright"));
  // The header's checksum is the file's, as the system's image-help library computes it.
  static HMODULE imagehlp = LoadLibraryW(L"imagehlp.dll");
  auto checksum = reinterpret_cast<decltype(&::MapFileAndCheckSumW)>(
      reinterpret_cast<void*>(GetProcAddress(imagehlp, "MapFileAndCheckSumW")));
  ASSERT_NE(nullptr, checksum);
  DWORD stored = 0, computed = 0;
  // The call gives both the checksum stored in the program's header and the one computed from the
  // file. Any byte written after the checksum was set makes them differ.
  ASSERT_EQ((DWORD)CHECKSUM_SUCCESS, checksum(setup.c_str(), &stored, &computed));
  // A header without a checksum holds zero, so this tells a missing one from a wrong one.
  EXPECT_NE(0u, stored);
  EXPECT_EQ(computed, stored);
  auto query = VersionFunction<decltype(&::VerQueryValueW)>("VerQueryValueW");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root path "\" gives the fixed block of binary numbers, which exists beside the strings. It
  // must carry the same version as they do; the signature shows that the block was found.
  ASSERT_TRUE(query(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
  EXPECT_EQ(0x00030001u, fixed->dwFileVersionMS);
  EXPECT_EQ(0x0004000Fu, fixed->dwFileVersionLS);
  EXPECT_EQ(0x00030001u, fixed->dwProductVersionMS);

  {
    CLibrary module(LoadLibraryExW(setup.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(module);
    // The icon group 128 lists one image, whose bytes are the file's image.
    const std::string group = ResourceBytes(module.Get(), RT_GROUP_ICON, MAKEINTRESOURCEW(128));
    // A group in a program has the same 6-byte header as an icon file, but entries of 14 bytes
    // instead of 16: the 4-byte offset of the image is replaced by a 2-byte resource number. The
    // first 18 bytes are therefore equal in both.
    ASSERT_EQ(6u + 14u, group.size());
    EXPECT_EQ(icon.substr(0, 6 + 12), group.substr(0, 6 + 12));
    // The number stands in the entry's last two bytes, low byte first, and leads to the image. It
    // is read and not assumed, since the packer is free to choose it.
    const WORD id = (WORD)((uint8_t)group[18] | ((uint8_t)group[19] << 8));
    EXPECT_EQ(icon.substr(22), ResourceBytes(module.Get(), RT_ICON, MAKEINTRESOURCEW(id)));
    // A bitmap resource leaves out the 14-byte file header and begins with the bitmap header.
    EXPECT_EQ(banner.substr(14), ResourceBytes(module.Get(), RT_BITMAP, MAKEINTRESOURCEW(133)));
    // The program's icon as the system loads it: 16x16 of the file's colour.
    HICON loaded = static_cast<HICON>(LoadImageW(module.Get(), MAKEINTRESOURCEW(128), IMAGE_ICON, 16, 16, 0));
    ASSERT_NE(nullptr, loaded);
    ICONINFO parts = {};
    ASSERT_TRUE(GetIconInfo(loaded, &parts));
    BITMAP bm = {};
    GetObjectW(parts.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(16, bm.bmWidth);
    // GetIconInfo makes two new bitmaps that belong to the caller, so they are deleted apart from
    // the icon.
    DeleteObject(parts.hbmColor);
    DeleteObject(parts.hbmMask);
    DestroyIcon(loaded);
  }

  // It still installs, silently.
  const std::wstring installed =
      std::wstring(L"C:\\Program Files") + (qtest::Is64BitPrefix() ? L" (x86)" : L"") + L"\\Quill";
  // An app.txt from an earlier run would make the check of the copied file pass without an
  // installation.
  qtest::DeleteTree(installed);
  EXPECT_EQ(0, qtest::RunAndWait(Q(setup) + L" /S", 120000));
  std::string copied;
  EXPECT_TRUE(qtest::ReadFileBytes(installed + L"\\app.txt", &copied));
  EXPECT_EQ("application", copied);
  qtest::DeleteTree(installed);
}

TEST(QuillonPack, RefusesABannerOfAnotherSizeAndABrokenIcon) {
  ScratchDir dir(L"qqw");
  const std::wstring product = MakeProduct(dir, L"P", Script());
  ASSERT_TRUE(qtest::WriteFileBytes(product + L"\\Banner.bmp", BitmapFile(100, 50, 0)));
  const std::wstring setup = dir / L"Setup.exe";
  PackRun r = Pack(dir, L"build " + Q(product) + L" -o " + Q(setup) + L" --stub " + Q(Stub()));
  EXPECT_EQ(1, r.code);
  EXPECT_EQ(
      "Banner.bmp: error: the bitmap is 100x50 pixels; the dialog's banner is 440x92\n"
      "check: 1 error(s), 0 warning(s)\n",
      r.out);
  EXPECT_FALSE(qtest::FileExists(setup));
  EXPECT_EQ(std::vector<std::string>{"Banner.bmp: error: the bitmap is 100x50 pixels; the dialog's banner is 440x92"},
            Problems(product, true));
  // Takes away the first fault, so that the build below gets past the check and comes to the icon.
  ASSERT_TRUE(DeleteFileW((product + L"\\Banner.bmp").c_str()));
  const std::wstring icon = dir / L"other.ico";
  // The first 30 bytes are the 22 of the headers and 8 of the image. The directory still promises
  // 1128 bytes from byte 22, up to 1150, which is what the message refuses; it counts images from
  // 1.
  ASSERT_TRUE(qtest::WriteFileBytes(icon, IconFile(0).substr(0, 30)));
  // An icon given with --icon lies outside the product folder. Its fault is told on the error
  // output with the file's full path, not as a problem of the check.
  r = Pack(dir, L"build " + Q(product) + L" -o " + Q(setup) + L" --stub " + Q(Stub()) + L" --icon " + Q(icon));
  EXPECT_EQ(1, r.code);
  EXPECT_EQ("QuillonPack: " + qtest::Utf8(icon) + ": image 1 lies outside the file\n", r.err);
  EXPECT_FALSE(qtest::FileExists(setup));
}

}  // namespace
