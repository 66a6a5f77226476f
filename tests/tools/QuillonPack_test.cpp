// quillon-test: timeout=600
// The packer end to end: pack and list, embedding into a stub (resource 256/170 with the archive's
// bytes, the stub's other resources kept, re-embedding replacing the package in every language),
// build refusing a product whose check finds errors, and the check's findings.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ArchiveIndex.h"
#include "sys/Handles.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"
#include "tools/ScriptCheck.h"

using qtest::ScratchDir;

namespace {

struct PackRun {
  int code;
  std::string out;
  std::string err;
};

// Runs QuillonPack.exe with the arguments, its output collected through files.
PackRun Pack(const ScratchDir& dir, const std::wstring& arguments, const std::wstring& program = L"") {
  const std::wstring exe = program.empty() ? qtest::BinDir() + L"\\QuillonPack.exe" : program;
  const std::wstring out = dir / L"stdout.txt", err = dir / L"stderr.txt";
  const std::wstring cmd = L"cmd.exe /c \"\"" + exe + L"\" " + arguments + L" > \"" + out + L"\" 2> \"" + err + L"\"\"";
  PackRun run;
  run.code = qtest::RunAndWait(cmd, 300000);
  qtest::ReadFileBytes(out, &run.out);
  qtest::ReadFileBytes(err, &run.err);
  DeleteFileW(out.c_str());
  DeleteFileW(err.c_str());
  return run;
}

std::wstring Q(const std::wstring& path) { return L"\"" + path + L"\""; }

void MakeFolder(const std::wstring& path) { ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << qtest::Utf8(path); }

// The strings a complete script needs, in all three languages.
std::string Strings() {
  const char* ids[] = {"IDS_MAIN_UI_INSTALL_TITLE", "IDS_MAIN_UI_UNINSTALL_TITLE", "IDS_WELCOME_INSTALL",
                       "IDS_WELCOME_UNINSTALL", "IDS_BTN_INSTALL", "IDS_BTN_UNINSTALL", "IDS_BTN_CANCEL",
                       "IDS_BTN_FININSH", "IDS_INSTAL_HIGHER_WARNING", "IDS_INSTANCE_EXISTED",
                       "IDS_TIP_INSTALLING_PRODUCT", "IDS_TIP_UNINSTALLING_PRODUCT", "IDS_INSTALL_OK",
                       "IDS_INSTALL_FAILED", "IDS_UNINSTALL_OK", "IDS_UNINSTALL_FAILED", "IDS_NEED_ADMIN"};
  std::string s;
  for (const char* id : ids)
    s += std::string("<") + id + "><zh_cn>c</zh_cn><zh_tw>t</zh_tw><en_us>e</en_us></" + id + ">\n";
  return s;
}

const char kDescriptions[] =
    "<ActionDescString>\n"
    "<File><zh_cn>c $[src]</zh_cn><zh_tw>t $[src]</zh_tw><en_us>Copy $[src]</en_us></File>\n"
    "<DelFile><zh_cn>c</zh_cn><zh_tw>t</zh_tw><en_us>Delete $[src]</en_us></DelFile>\n"
    "</ActionDescString>\n";

// A small complete script; the parts can be replaced to make it faulty.
struct Script {
  std::string version = "1.2.3.4";
  std::string strings = Strings();
  std::string descriptions = kDescriptions;
  std::string install = "<File Src=\"$(srcroot)\\PackageFiles\\app.txt\" Dest=\"$(InstallDir)\\app.txt\"/>";
  std::string uninstall = "<Action name=\"Uninstall\"><DelFile Src=\"$(InstallDir)\\app.txt\"/></Action>";
  std::string extra;
  std::string Text() const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Config name=\"InstallConfig\">\n"
           "<SetupInfo><ProductCode>{A}</ProductCode><ProductName>$(NameValue)</ProductName>"
           "<Publisher>P</Publisher><Version>" + version + "</Version><InstallDir>$(pf32)\\Quill</InstallDir>"
           "</SetupInfo>\n<CustomInfo><Dir>Quill</Dir></CustomInfo>\n"
           "<CustomString><NameValue><zh_cn>c</zh_cn><zh_tw>t</zh_tw><en_us>Name</en_us></NameValue>\n" +
           strings + "</CustomString>\n" + descriptions + "<Action name=\"Insall\">" + install +
           "</Action>\n<Action name=\"Install Finish\"></Action>\n" + uninstall +
           "\n<Action name=\"Uninstall Finish\"></Action>\n" + extra + "</Config>\n";
  }
};

// A product folder: PackageFiles with the script, app.txt, a nested folder, an empty folder and
// an empty file.
std::wstring MakeProduct(const ScratchDir& dir, const std::wstring& name, const Script& script) {
  const std::wstring product = dir / name;
  MakeFolder(product);
  MakeFolder(product + L"\\PackageFiles");
  MakeFolder(product + L"\\PackageFiles\\bin");
  MakeFolder(product + L"\\PackageFiles\\bin\\x64");
  MakeFolder(product + L"\\PackageFiles\\logs");
  EXPECT_TRUE(qtest::WriteFileBytes(product + L"\\PackageFiles\\SetupScript.xml", script.Text()));
  EXPECT_TRUE(qtest::WriteFileBytes(product + L"\\PackageFiles\\app.txt", "application"));
  std::string binary(150000, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = (char)(i * 13 + (i >> 7));
  EXPECT_TRUE(qtest::WriteFileBytes(product + L"\\PackageFiles\\bin\\x64\\tool.dll", binary));
  EXPECT_TRUE(qtest::WriteFileBytes(product + L"\\PackageFiles\\bin\\zero.dat", ""));
  EXPECT_TRUE(qtest::WriteFileBytes(product + L"\\notpacked.txt", "outside PackageFiles"));
  return product;
}

const char kListing[] =
    "        11  \\PackageFiles\\app.txt\n"
    "    150000  \\PackageFiles\\bin\\x64\\tool.dll\n"
    "         0  \\PackageFiles\\bin\\zero.dat\n"
    "         8  \\PackageFiles\\logs\\\n";

std::string ScriptListing(const Script& script) {
  char line[128];
  snprintf(line, sizeof line, "%10u  \\PackageFiles\\SetupScript.xml\n", (unsigned)script.Text().size());
  return std::string(kListing) + line;
}

// The 256/170 resources of a program: the data of each language.
struct Package {
  std::vector<WORD> languages;
  std::string data;  // of the language FindResourceW picks
};

BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR p) {
  reinterpret_cast<std::vector<WORD>*>(p)->push_back(language);
  return TRUE;
}

Package PackageOf(const std::wstring& program) {
  Package package;
  CLibrary module(LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  EXPECT_TRUE(module) << qtest::Utf8(program);
  if (!module) return package;
  EnumResourceLanguagesW(module.Get(), MAKEINTRESOURCEW(256), MAKEINTRESOURCEW(170), AddLanguage,
                         reinterpret_cast<LONG_PTR>(&package.languages));
  HRSRC info = FindResourceW(module.Get(), MAKEINTRESOURCEW(170), MAKEINTRESOURCEW(256));
  if (info) {
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module.Get(), info)));
    package.data.assign(bytes, SizeofResource(module.Get(), info));
  }
  return package;
}

// The stub's own resources that embedding must keep.
void ExpectStubResources(const std::wstring& program) {
  CLibrary module(LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(module);
  EXPECT_NE(nullptr, FindResourceW(module.Get(), MAKEINTRESOURCEW(1), RT_VERSION));
  EXPECT_NE(nullptr, FindResourceW(module.Get(), MAKEINTRESOURCEW(1), RT_MANIFEST));
  HRSRC named = FindResourceW(module.Get(), L"STUBDATA", RT_RCDATA);
  ASSERT_NE(nullptr, named);
  EXPECT_STREQ("named resource", static_cast<const char*>(LockResource(LoadResource(module.Get(), named))));
  wchar_t text[32] = {};
  EXPECT_GT(LoadStringW(module.Get(), 7, text, 32), 0);
  EXPECT_STREQ(L"stub string", text);
}

std::wstring Stub() { return qtest::BinDir() + L"\\PackStub.exe"; }

TEST(QuillonPack, PacksPackageFilesAndListsTheArchive) {
  ScratchDir dir(L"qqp");
  Script script;
  const std::wstring product = MakeProduct(dir, L"Product", script);
  const std::wstring archive = dir / L"product.arc";
  const PackRun packed = Pack(dir, L"pack " + Q(product) + L" -o " + Q(archive));
  ASSERT_EQ(0, packed.code) << packed.out << packed.err;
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
  EXPECT_TRUE(bytes.compare(entries[1].offset, entries[1].size, tool) == 0);
  EXPECT_EQ(std::string(bytes.data() + entries[4].offset, entries[4].size), script.Text());
}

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
  EXPECT_NE(std::string::npos, r.err.find("printable ASCII")) << r.err;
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
  EXPECT_EQ(std::vector<WORD>{0}, package.languages);
  EXPECT_TRUE(bytes == package.data);
  ExpectStubResources(setup);
  EXPECT_FALSE(qtest::FileExists(setup + L".tmp"));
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
  ASSERT_EQ(2u, PackageOf(setupA).languages.size());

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
  ASSERT_TRUE(CopyFileW((qtest::BinDir() + L"\\QuillonPack.exe").c_str(), (tools + L"\\QuillonPack.exe").c_str(), FALSE));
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
  EXPECT_NE(std::string::npos, r.out.find("error: no Action group \"Uninstall\"\n")) << r.out;
  EXPECT_NE(std::string::npos, r.err.find("not built")) << r.err;
  EXPECT_FALSE(qtest::FileExists(dir / L"Setup.exe"));
  EXPECT_FALSE(qtest::FileExists(dir / L"Setup.exe.pkg.tmp"));
  const PackRun check = Pack(dir, L"check " + Q(product));
  EXPECT_EQ(1, check.code);
  EXPECT_EQ("error: no Action group \"Uninstall\"\ncheck: 1 error(s), 0 warning(s)\n", check.out);
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
}

std::vector<std::wstring> Problems(const std::wstring& product, bool errors) {
  std::vector<CheckProblem> problems;
  CheckProduct(product, &problems);
  std::vector<std::wstring> texts;
  for (const CheckProblem& p : problems)
    if (p.error == errors) texts.push_back(p.text);
  return texts;
}

TEST(ScriptCheck, FindsNothingInASoundProduct) {
  ScratchDir dir(L"qqc");
  const std::wstring product = MakeProduct(dir, L"P", Script());
  EXPECT_EQ(std::vector<std::wstring>{}, Problems(product, true));
  EXPECT_EQ(std::vector<std::wstring>{}, Problems(product, false));
  EXPECT_EQ(0, Pack(dir, L"check " + Q(product)).code);
}

TEST(ScriptCheck, ReportsEachProblemOnce) {
  struct Case {
    const char* what;
    Script script;
    std::vector<std::wstring> errors;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, auto change, std::vector<std::wstring> errors) {
    Case c{what, Script(), errors};
    change(c.script);
    cases.push_back(c);
  };
  add("bad version", [](Script& s) { s.version = "1.2.3"; }, {L"Version \"1.2.3\" is not a version of four numbers"});
  add("undefined variable", [](Script& s) { s.extra = "<X a=\"$(Nowhere)\"/>"; }, {L"$(Nowhere) names no variable"});
  add("missing string", [](Script& s) { s.strings.replace(s.strings.find("<IDS_BTN_FININSH>"), 0, "<Z>"), s.strings.replace(s.strings.find("<IDS_BTN_FININSH>"), 17, "<IDS_BTN_FINISH>"), s.strings.replace(s.strings.find("</IDS_BTN_FININSH>"), 18, "</IDS_BTN_FINISH></Z>"); },
      {L"[en_us] no string IDS_BTN_FININSH", L"[zh_cn] no string IDS_BTN_FININSH", L"[zh_tw] no string IDS_BTN_FININSH"});
  add("unknown element", [](Script& s) { s.install += "<file Src=\"a\" Dest=\"b\"/>"; },
      {L"Action \"Insall\", element 2 <file>: no action class takes this element"});
  add("missing attribute", [](Script& s) { s.install = "<File Dest=\"$(InstallDir)\\x\"/>"; },
      {L"Action \"Insall\", element 1 <File>: its attributes do not read (0xE0607003: a required attribute is missing)"});
  add("empty attribute", [](Script& s) { s.install = "<File Src=\"\" Dest=\"$(InstallDir)\\x\"/>"; },
      {L"Action \"Insall\", element 1 <File>: its attributes do not read (0xE0600007: a required attribute is empty)"});
  add("missing template", [](Script& s) { s.install = "<DelDir Src=\"$(InstallDir)\"/>"; },
      {L"Action \"Insall\", element 1 <DelDir>: no description template DelDir in ActionDescString"});
  add("missing package file",
      [](Script& s) { s.install = "<File Src=\"$(srcroot)\\PackageFiles\\bin\\missing.dll\" Dest=\"$(InstallDir)\\x\"/>"; },
      {L"Action \"Insall\", element 1 <File>: Src names no file of the package: \\PackageFiles\\bin\\missing.dll"});
  add("package folder with star",
      [](Script& s) { s.install = "<File Src=\"$(srcroot)\\PackageFiles\\bin\\*\" Dest=\"$(InstallDir)\\*\"/>"; }, {});
  add("no install group", [](Script& s) { s.install = ""; s.extra = ""; }, {});
  add("no descriptions", [](Script& s) { s.descriptions = ""; }, {L"no ActionDescString element"});
  add("not XML", [](Script& s) { s.extra = "<unclosed>"; }, {L"SetupScript.xml does not load (0xE0609000: not well-formed XML)"});

  for (Case& c : cases) {
    ScratchDir dir(L"qqk");
    const std::wstring product = MakeProduct(dir, L"P", c.script);
    EXPECT_EQ(c.errors, Problems(product, true)) << c.what;
  }
}

TEST(ScriptCheck, ReportsAScriptNestedTooDeepInsteadOfCrashing) {
  ScratchDir dir(L"qqn");
  Script script;
  for (int i = 0; i < 20000; ++i) script.extra += "<a>";
  for (int i = 0; i < 20000; ++i) script.extra += "</a>";
  const std::wstring product = MakeProduct(dir, L"P", script);
  const PackRun check = Pack(dir, L"check " + Q(product));
  EXPECT_EQ(1, check.code) << check.out << check.err;
  EXPECT_EQ("error: SetupScript.xml does not load (0xE0609000: not well-formed XML)\ncheck: 1 error(s), 0 warning(s)\n",
            check.out);
}

TEST(ScriptCheck, NamesMissingGroupsAndTextsAndAMissingScript) {
  ScratchDir dir(L"qqm");
  Script script;
  script.uninstall = "";
  script.descriptions = "<ActionDescString><File><en_us>Copy</en_us></File>"
                        "<DelFile><zh_cn>c</zh_cn><zh_tw>t</zh_tw><en_us>d</en_us></DelFile></ActionDescString>";
  script.extra = "<Action name=\"Insall\"><Bogus/></Action>";  // a second group of that name is never used
  std::string text = script.Text();
  Replace(text, "<Action name=\"Uninstall Finish\"></Action>", "<Action name=\"Uninstall Finish\"><Nope/></Action>");
  const std::wstring product = MakeProduct(dir, L"P", script);
  ASSERT_TRUE(qtest::WriteFileBytes(product + L"\\PackageFiles\\SetupScript.xml", text));
  EXPECT_EQ(std::vector<std::wstring>{L"no Action group \"Uninstall\""}, Problems(product, true));
  EXPECT_EQ((std::vector<std::wstring>{L"ActionDescString File has no zh_cn text", L"ActionDescString File has no zh_tw text",
                                       L"Action \"Uninstall Finish\", element 1 <Nope>: no action class takes this element; "
                                       L"the finishing run skips it"}),
            Problems(product, false));
  EXPECT_EQ(std::vector<std::wstring>{L"PackageFiles\\SetupScript.xml: no such file in " + dir.Path() + L"\\Q\\"},
            Problems(dir / L"Q", true));
}

}  // namespace
