// quillon-test: prefixes=64,32
// RunRegFile: the editor chosen by bitness and Key64 (a decision table), the os rule that imports
// only on the 32-bit system unless os="os64", and real imports by the system's registry editor of
// a REGEDIT4 file and a UTF-16 "Version 5.00" file into HKCU\Software\QuillonTest\RegFileImport
// (removed before and after). Under Wine every editor started from a 32-bit process imports into
// the 32-bit view, so the imports use a key that both views share.
#include "actions/RunRegFileAction.h"

#include <string>

#include "tests/support/RegistryFixtures.h"
#include "tests/support/ScriptFixture.h"
#include "text/Result.h"

using qtest::RawRead;
using qtest::ScriptFixture;

namespace {

const char kTemplates[] = "<RunRegFile><en_us>import $[src], not $[Src]</en_us></RunRegFile>";

const std::wstring kImportKey = L"Software\\QuillonTest\\RegFileImport";

TEST(RunRegFilePlan, EditorByBitnessAndKey64SrcQuotedOnce) {
  const struct {
    int native64, key64;
    const wchar_t* windows;
    const wchar_t* src;
    uint32_t result;
    const wchar_t* editor;
    const wchar_t* parameters;
  } rows[] = {
      {1, 1, L"C:\\windows", L"C:\\p\\a.reg", 0, L"C:\\windows\\regedit.exe", L" /s \"C:\\p\\a.reg\""},
      {1, 0, L"C:\\windows", L"C:\\p\\a.reg", 0, L"C:\\windows\\SysWOW64\\regedit.exe", L" /s \"C:\\p\\a.reg\""},
      {0, 1, L"C:\\WINNT", L"C:\\p\\a.reg", 0, L"C:\\WINNT\\regedit.exe", L" /s \"C:\\p\\a.reg\""},
      {0, 0, L"C:\\WINNT", L"C:\\p\\a.reg", 0, L"C:\\WINNT\\regedit.exe", L" /s \"C:\\p\\a.reg\""},
      {0, 0, L"C:\\windows", L"C:\\a dir\\b.reg", 0, L"C:\\windows\\regedit.exe", L" /s \"C:\\a dir\\b.reg\""},
      // Quoted by the script already (as "&quot;" in the attribute): kept as it is.
      {1, 0, L"C:\\windows", L"\"C:\\a dir\\b.reg\"", 0, L"C:\\windows\\SysWOW64\\regedit.exe",
       L" /s \"C:\\a dir\\b.reg\""},
      // Any other quote would end the quoted path early and let the rest be read as more files.
      {0, 0, L"C:\\windows", L"\"C:\\a\" C:\\b.reg\"", Q_E_INVALIDARG, L"C:\\windows\\regedit.exe", L""},
      {0, 0, L"C:\\windows", L"C:\\a b.reg\"", Q_E_INVALIDARG, L"C:\\windows\\regedit.exe", L""},
      {0, 0, L"C:\\windows", L"\"", Q_E_INVALIDARG, L"C:\\windows\\regedit.exe", L""},
  };
  for (const auto& r : rows) {
    wchar_t editor[Q_PATH] = L"junk";
    CCodePageString parameters(L"junk");
    EXPECT_RESULT(r.result, PlanRegFileImport(r.native64, r.key64, r.windows, r.src, editor, parameters))
        << qtest::Utf8(r.src);
    EXPECT_EQ(std::wstring(r.editor), editor) << qtest::Utf8(r.src);
    EXPECT_EQ(std::wstring(r.parameters), parameters.W()) << qtest::Utf8(r.src);
  }
}

TEST(RunRegFilePlan, EditorPathThatDoesNotFitIsRefused) {
  // 240 characters leave room for "\regedit.exe" but not for "\SysWOW64\regedit.exe".
  const std::wstring windows = L"C:\\" + std::wstring(237, L'w');
  wchar_t editor[Q_PATH];
  CCodePageString parameters;
  EXPECT_RESULT(0, PlanRegFileImport(1, 1, windows.c_str(), L"a.reg", editor, parameters));
  EXPECT_EQ(windows + L"\\regedit.exe", editor);
  EXPECT_RESULT(Q_E_SMALLBUF, PlanRegFileImport(1, 0, windows.c_str(), L"a.reg", editor, parameters));
  EXPECT_EQ(std::wstring(), editor);
}

struct Imported {
  bool ansi, unicode;
};

Imported WhatWasImported() {
  const qtest::RawValue ansi = RawRead(HKEY_CURRENT_USER, kImportKey + L"\\Ansi", L"Text", 0);
  const qtest::RawValue unicode = RawRead(HKEY_CURRENT_USER, kImportKey + L"\\Unicode", L"Text", 0);
  return {ansi.result == 0, unicode.result == 0};
}

uint32_t RunImport(const std::wstring& attributes) {
  ScriptFixture s = qtest::ActionGroupScript(kTemplates, "<RunRegFile " + qtest::Utf8(attributes) + "/>");
  CRunRegFileAction action(s.Action());
  return action.Execute(nullptr);
}

TEST(RunRegFileExecute, ImportsBothFileFormsWithTheSystemEditor) {
  qtest::ScratchKeys keys(L"RegFileImport", true);
  // The os rule picks the attribute under which this system imports.
  const std::wstring os = qtest::Is64BitPrefix() ? L" os=\"os64\"" : L"";
  for (const wchar_t* file : {L"import-regedit4.reg\"", L"import-utf16.reg\" Key64=\"true\""})
    EXPECT_RESULT(0, RunImport(L"Src=\"" + qtest::DataPath(L"actions\\") + file + os)) << qtest::Utf8(file);
  const struct {
    const wchar_t* key;
    const wchar_t* value;
    DWORD type;
    std::string bytes;
  } rows[] = {
      {L"\\Ansi", L"Text", REG_SZ, qtest::Utf16Bytes(L"imported from REGEDIT4")},
      {L"\\Ansi", L"Number", REG_DWORD, std::string("\x2a\0\0\0", 4)},
      {L"\\Unicode", L"Text", REG_SZ, qtest::Utf16Bytes(L"中文 imported")},
      {L"\\Unicode", L"Bytes", REG_BINARY, std::string("\x0a\x1b", 2)},
  };
  for (const auto& r : rows) {
    const qtest::RawValue v = RawRead(HKEY_CURRENT_USER, kImportKey + r.key, r.value, 0);
    EXPECT_EQ(0, v.result) << qtest::Utf8(r.key) << qtest::Utf8(r.value);
    EXPECT_EQ(r.type, v.type) << qtest::Utf8(r.key) << qtest::Utf8(r.value);
    EXPECT_EQ(r.bytes, v.bytes) << qtest::Utf8(r.key) << qtest::Utf8(r.value);
  }
}

// Without os="os64" only the 32-bit system imports; with it, only the 64-bit one. Key64 only picks
// the editor.
TEST(RunRegFileExecute, OsRuleDecidesWhetherTheEditorRuns) {
  const bool is64 = qtest::Is64BitPrefix();
  const std::wstring src = qtest::DataPath(L"actions\\import-regedit4.reg");
  const struct {
    const wchar_t* extra;
    bool importsOn64, importsOn32;
  } rows[] = {
      {L"", false, true},
      {L" os=\"\"", false, true},
      {L" os=\"OS64\"", false, true},
      {L" Key64=\"true\"", false, true},
      {L" os=\"os64\"", true, false},
      {L" os=\"os64\" Key64=\"true\"", true, false},
  };
  for (const auto& r : rows) {
    qtest::ScratchKeys keys(L"RegFileImport", true);
    EXPECT_RESULT(0, RunImport(L"Src=\"" + src + L"\"" + r.extra)) << qtest::Utf8(r.extra);
    EXPECT_EQ(is64 ? r.importsOn64 : r.importsOn32, WhatWasImported().ansi) << qtest::Utf8(r.extra);
  }
}

// A folder with a blank ("decoy.reg files", as a package folder below a user name with a blank)
// and a file planted at the path's first part ("decoy.reg"): the product's file is imported and
// the planted one is not, whether the script quotes Src or not.
TEST(RunRegFileExecute, PathWithBlanksImportsTheProductFileNotAPlantedOne) {
  qtest::ScratchDir dir(L"regfile");
  std::string product, planted;
  ASSERT_TRUE(qtest::ReadFileBytes(qtest::DataPath(L"actions\\import-utf16.reg"), &product));
  ASSERT_TRUE(qtest::ReadFileBytes(qtest::DataPath(L"actions\\import-regedit4.reg"), &planted));
  ASSERT_TRUE(CreateDirectoryW((dir / L"decoy.reg files").c_str(), nullptr));
  const std::wstring path = dir / L"decoy.reg files\\import this.reg";
  ASSERT_TRUE(qtest::WriteFileBytes(path, product));
  ASSERT_TRUE(qtest::WriteFileBytes(dir / L"decoy.reg", planted));
  const std::wstring os = qtest::Is64BitPrefix() ? L" os=\"os64\"" : L"";
  for (const std::wstring& src : {path, L"&quot;" + path + L"&quot;"}) {
    qtest::ScratchKeys keys(L"RegFileImport", true);
    EXPECT_RESULT(0, RunImport(L"Src=\"" + src + L"\"" + os)) << qtest::Utf8(src);
    const Imported imported = WhatWasImported();
    EXPECT_TRUE(imported.unicode) << qtest::Utf8(src);
    EXPECT_FALSE(imported.ansi) << qtest::Utf8(src);
  }
}

TEST(RunRegFileRead, SrcIsRequiredAndTheViewIsReadOnlyAfterIt) {
  const struct {
    const char* element;
    uint32_t result;
    int32_t key64;
  } rows[] = {
      {"<RunRegFile Key64=\"true\" os=\"os64\"/>", Q_E_NOATTR, 0},
      {"<RunRegFile Src=\"\" Key64=\"true\"/>", Q_E_INVALIDARG, 0},
      {"<RunRegFile Src=\"a.reg\" Key64=\"TRUE\"/>", 0, 1},
      {"<RunRegFile Src=\"a.reg\"/>", 0, 0},
  };
  for (const auto& r : rows) {
    ScriptFixture s = qtest::ActionGroupScript(kTemplates, r.element);
    CRunRegFileAction action(s.Action());
    EXPECT_RESULT(r.result, action.ReadAttributes(0)) << r.element;
    EXPECT_EQ(r.key64, action.Key64()) << r.element;
    if (r.result != 0) {
      EXPECT_RESULT(r.result, action.Execute(nullptr)) << r.element;
    }
  }
}

TEST(RunRegFileDescribe, OnlyTheExactPlaceholderIsReplaced) {
  ScriptFixture s = qtest::ActionGroupScript(kTemplates, "<RunRegFile Src=\"C:\\p\\a.reg\"/>");
  CRunRegFileAction action(s.Action());
  EXPECT_EQ(L"import C:\\p\\a.reg, not $[Src]", qtest::DescribeText(action, s.Descriptions()));
}

}  // namespace
