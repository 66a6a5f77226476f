// quillon-test: prefixes=64,32
// The setup script: loading and its tables, $(name) expansion, strings, groups, and the failures of
// bad scripts (each leaves the script reset).
#include "engine/SetupScript.h"

#include <memory>
#include <string>

#include "actions/ScriptNode.h"
#include "sys/OsInfo.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"

namespace {

// Characters that the ANSI code page lacks are replaced here, so the result opens only paths that
// code page can write; a test with other names passes its wide path straight to LoadFile. The size
// is given one short of the zeroed buffer, which keeps the last byte as a terminator.
std::string Ansi(const std::wstring& w) {
  char buf[1024] = {};
  WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, buf, sizeof buf - 1, nullptr, nullptr);
  return buf;
}

std::string Fixture(const char* name) { return Ansi(qtest::DataPath(L"script\\" + qtest::Wide(name))); }

// EXPECT, not ASSERT: ASSERT returns without a value and so does not compile in a function
// returning a string. A failed read is recorded under the fixture's name, and the test goes on
// with whatever bytes it has.
std::string ReadFixture(const char* name) {
  std::string bytes;
  EXPECT_TRUE(qtest::ReadFileBytes(qtest::DataPath(L"script\\" + qtest::Wide(name)), &bytes)) << name;
  return bytes;
}

// Loads a script (language set after loading) and expands it.
uint32_t LoadAndExpand(CSetupScript& script, const std::string& path, int32_t language = 1) {
  QRETURN_IF(script.LoadFile(path.c_str()));
  // Has to follow the load: a load starts with a reset, and a reset puts the language back to the
  // system's.
  script.SetLanguage(language);
  return script.Expand();
}

// The string, or "<missing>" when GetString fails.
std::wstring String(const CSetupScript& script, const char* name) {
  CCodePageString out;
  // Every error becomes the same marker, so a table can list an absent name like any other value.
  // A string that is present but empty still comes back as L"", which keeps the two cases apart.
  if (script.GetString(name, out) != 0) return L"<missing>";
  return out.W();
}

// Takes a null node as "<missing>", so a child that is not there fails a comparison instead of
// crashing the test. The node stays with its owner.
std::wstring Attribute(CScriptNode* node, const char* name) {
  CCodePageString out;
  if (!node || node->GetAttribute(name, out) != 0) return L"<missing>";
  return out.W();
}

// A script whose CustomInfo holds the given elements and whose "Insall" group has one element
// with the attribute v="$(ref)".
std::string SmallScript(const std::string& customInfo, const std::string& ref) {
  // SmallScript("<A>x</A>", "A") gives a CustomInfo that defines A as x and a File with v="$(A)".
  // Both arguments go in unescaped, so they have to be markup already, and in UTF-8 to match the
  // declaration.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config><CustomInfo>" + customInfo +
         "</CustomInfo><Action name=\"Insall\"><File v=\"$(" + ref + ")\"/></Action></Config>\n";
}

// After a failure: nothing of the script remains.
void ExpectReset(CSetupScript& script, const char* name) {
  // The same encoding value that a script has after Reset.
  EXPECT_EQ(kXmlOther, script.Encoding());
  EXPECT_EQ(L"<missing>", String(script, name));
  // A null name matches an Action of any name, so this shows that no group at all is left.
  // FindGroup hands its node to the caller, hence the unique_ptr even for a result expected to be
  // null.
  EXPECT_EQ(nullptr, std::unique_ptr<CScriptNode>(script.FindGroup("Action", nullptr)).get());
  EXPECT_RESULT(Q_E_MALFORMED, script.Expand());
}

}  // namespace

TEST(SetupScriptLoad, LanguageComesFromTheSystem) {
  // Preset to a value that differs from the codes used in these tests, so a call that succeeds
  // without writing its output shows up in the comparison below.
  int32_t system = -100;
  ASSERT_RESULT(0, GetSystemLanguageCode(&system));
  CSetupScript script;
  EXPECT_EQ(system, script.Language());
  // Moves the language away from its starting value, so that the check after Reset proves it was
  // put back.
  script.SetLanguage(7);
  script.Reset();
  EXPECT_EQ(system, script.Language());
  EXPECT_EQ(kXmlOther, script.Encoding());
}

TEST(SetupScriptExpand, ReplacesReferencesEverywhereWithTheVariablesValues) {
  CSetupScript script;
  ASSERT_RESULT(0, LoadAndExpand(script, Fixture("good.xml")));
  EXPECT_EQ(kXmlUtf8, script.Encoding());
  EXPECT_EQ(65001u, script.CodePage());
  struct Case {
    const char* name;
    const wchar_t* value;
  } const cases[] = {
      {"ProductCode", L"{11111111-2222-3333-4444-555555555555}"},
      {"ProductName", L"Product"},
      {"Version", L"1.2.3.4"},
      // A script value for a built-in name is used as it is.
      {"InstallDir", L"script pf32\\Probe Dir"},
      // A chain of three, defined in another order than it resolves.
      {"A", L"plain"},
      {"IDS_CHAIN", L"[plain]"},
      {"IDS_TITLE", L"Product Setup"},
      // The first of two definitions wins, in the expansion and in the string table.
      {"IDS_DUP", L"first"},
      {"Dup", L"first"},
      // An empty element is an empty value.
      {"IDS_EMPTY", L""},
      {"Empty", L""},
      // A value keeps its markup characters; an "&amp;" in it stays an entity.
      {"Esc", L"a < b & \"c\" &amp; d 'e' >"},
      {"IDS_ESC", L"a < b & \"c\" & d 'e' >"},
      {"File", L"Copy $[src]"},
      {"NotAVariable", L"<missing>"},
      {"IDS_ONLY_CN", L"<missing>"},
      {"Insall", L"<missing>"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::wstring(c.value), String(script, c.name)) << c.name;

  std::unique_ptr<CScriptNode> group(script.FindGroup("Action", "Insall"));
  ASSERT_NE(nullptr, group);
  ASSERT_EQ(2u, group->GetChildCount());
  // Borrowed from the group, which has to stay alive as long as this pointer is used.
  CScriptNode* file = group->ChildAt(0);
  EXPECT_EQ(L"plain", Attribute(file, "Src"));
  EXPECT_EQ(L"script pf32\\Probe Dir\\x.exe", Attribute(file, "Dest"));
  // Esc itself still reads back with "&amp;" in the table above, but in the expanded script, here
  // and in IDS_ESC, the entity has become a plain "&".
  EXPECT_EQ(L"a < b & \"c\" & d 'e' >", Attribute(file, "Text"));
  EXPECT_EQ(L"Probe Dir", Attribute(group->ChildAt(1), "Path"));
  // The node carries the encoding and language of its script.
  EXPECT_EQ(kXmlUtf8, file->Encoding());
  EXPECT_EQ(1, file->Language());
}

TEST(SetupScriptExpand, AFixedVariableOutlivesTheScriptsOwnDefinitionAndEveryExpansion) {
  CSetupScript script;
  // The load has to come before FixVariable, because a load forgets fixed variables; the end of
  // this test relies on that.
  ASSERT_RESULT(0, script.LoadFile(Fixture("good.xml").c_str()));
  EXPECT_RESULT(Q_E_INVALIDARG, script.FixVariable("", L"x"));
  // A folder with markup characters and blanks, as a command line may name it.
  ASSERT_RESULT(0, script.FixVariable("InstallDir", L"D:\\R&D <x>\\My  App"));
  // Defined again afterwards (as the built-ins are): the fixed value still wins.
  ASSERT_RESULT(0, script.DefineVariable("InstallDir", L"built-in"));
  // The second round expands a script that is already expanded. The fixed value has to beat both
  // the script's own InstallDir and the later DefineVariable each time.
  for (int expansion = 0; expansion < 2; ++expansion) {
    ASSERT_RESULT(0, script.Expand());
    // The "&", the "<x>" and the two blanks in "My  App" have to come back exactly as they were
    // given.
    EXPECT_EQ(L"D:\\R&D <x>\\My  App", String(script, "InstallDir")) << expansion;
    std::unique_ptr<CScriptNode> group(script.FindGroup("Action", "Insall"));
    ASSERT_NE(nullptr, group);
    // Everything the script derives from $(InstallDir) follows.
    EXPECT_EQ(L"D:\\R&D <x>\\My  App\\x.exe", Attribute(group->ChildAt(0), "Dest")) << expansion;
    EXPECT_EQ(L"Product", String(script, "ProductName"));
  }
  // A reset (a new load) forgets it.
  ASSERT_RESULT(0, LoadAndExpand(script, Fixture("good.xml")));
  EXPECT_EQ(L"script pf32\\Probe Dir", String(script, "InstallDir"));
}

TEST(SetupScriptExpand, GetStringLeavesTheOutputAloneForUnknownNames) {
  CSetupScript script;
  ASSERT_RESULT(0, LoadAndExpand(script, Fixture("good.xml")));
  // Starts with a text, so that a failing call that cleared or overwrote the output would be
  // noticed.
  CCodePageString out(L"kept");
  // Differs from ProductName only in case: names are matched exactly. An empty name is merely
  // unknown, while a null one is an invalid argument.
  EXPECT_RESULT(Q_E_NOTFOUND, script.GetString("productname", out));
  EXPECT_RESULT(Q_E_NOTFOUND, script.GetString("", out));
  EXPECT_RESULT(Q_E_INVALIDARG, script.GetString(nullptr, out));
  EXPECT_EQ(std::wstring(L"kept"), out.W());
  // An empty value is a success and does replace the output, which is how a caller tells it from
  // an unknown name.
  EXPECT_RESULT(0, script.GetString("Empty", out));
  EXPECT_TRUE(out.IsEmpty());
}

TEST(SetupScriptExpand, LanguagePicksTheStringTexts) {
  struct Case {
    int32_t language;
    const wchar_t* title;
  } const cases[] = {
      {0, L"\u4EA7\u54C1 \u5B89\u88C5"},
      {1, L"Product Setup"},
      {2, L"\u7522\u54C1 \u5B89\u88DD"},
      {3, L"Product Setup"},  // French, like every other language, uses the English texts
      {5, L"Product Setup"},
      {-1, L"Product Setup"},
  };
  for (const Case& c : cases) {
    CSetupScript script;
    ASSERT_RESULT(0, LoadAndExpand(script, Fixture("good.xml"), c.language)) << c.language;
    EXPECT_EQ(std::wstring(c.title), String(script, "IDS_TITLE")) << c.language;
    // This string has a text for language 0 only. The fallback for other languages goes to the
    // English text, never to the Chinese one, so without an English text the name is missing.
    EXPECT_EQ(c.language == 0 ? L"only simplified" : L"<missing>", String(script, "IDS_ONLY_CN")) << c.language;
  }
}

TEST(SetupScriptLoad, ByteOrderMarksAreDropped) {
  const std::string body = ReadFixture("good.xml");
  qtest::ScratchDir dir(L"bom");
  // The second mark is the one for big-endian UTF-16, yet the body after it is still UTF-8. The
  // expected kXmlUtf8 shows that the mark is only skipped and does not decide the encoding.
  for (const char* mark : {"\xEF\xBB\xBF", "\xFE\xFF"}) {
    const std::wstring path = dir / L"bom.xml";
    ASSERT_TRUE(qtest::WriteFileBytes(path, mark + body));
    CSetupScript script;
    ASSERT_RESULT(0, LoadAndExpand(script, Ansi(path)));
    EXPECT_EQ(kXmlUtf8, script.Encoding());
    EXPECT_EQ(L"Product Setup", String(script, "IDS_TITLE"));
    EXPECT_EQ(L"[plain]", String(script, "IDS_CHAIN"));
  }
}

TEST(SetupScriptLoad, LegacyEncodedScriptsReadInTheirCodePage) {
  CSetupScript script;
  ASSERT_RESULT(0, LoadAndExpand(script, Fixture("gbk.xml"), 0));
  EXPECT_EQ(kXmlGbk, script.Encoding());
  // 936 is the Windows code page for GBK. The texts below compare equal only if the script's bytes
  // are converted with it.
  EXPECT_EQ(936u, script.CodePage());
  EXPECT_EQ(L"\u4E2D\u6587 \u5B89\u88C5", String(script, "IDS_T"));
  std::unique_ptr<CScriptNode> group(script.FindGroup("Action", "Insall"));
  ASSERT_NE(nullptr, group);
  EXPECT_EQ(L"\u4E2D\u6587\\\u6587", Attribute(group->ChildAt(0), "Src"));
  EXPECT_EQ(kXmlGbk, group->Encoding());
}

TEST(SetupScriptGroups, FindGroupMatchesTagAndNameExactly) {
  CSetupScript script;
  // With nothing loaded the search gives null, so there is no node to free here.
  EXPECT_EQ(nullptr, script.FindGroup("Action", "Insall"));
  ASSERT_RESULT(0, LoadAndExpand(script, Fixture("good.xml"), 2));
  // A null tag or name matches anything, whereas an empty name does not. When several groups
  // match, the first is returned: Action with a null name gives the one with two children, not the
  // childless "Install Finish". The children count is not looked at for rows that find nothing.
  struct Case {
    const char* tag;
    const char* name;
    bool found;
    uint32_t children;
  } const cases[] = {
      {"Action", "Insall", true, 2},          {"Action", "Install", false, 0},     {"action", "Insall", false, 0},
      {"Action", "Install Finish", true, 0},  {"Action", nullptr, true, 2},        {nullptr, "Install Finish", true, 0},
      {"ActionDescString", nullptr, true, 1}, {"ActionDescString", "x", false, 0}, {"Action", "", false, 0},
      {"Missing", nullptr, false, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CScriptNode> node(script.FindGroup(c.tag, c.name));
    const std::string what = std::string(c.tag ? c.tag : "(any)") + "/" + (c.name ? c.name : "(any)");
    ASSERT_EQ(c.found, node != nullptr) << what;
    if (!node) continue;
    EXPECT_EQ(c.children, node->GetChildCount()) << what;
    EXPECT_EQ(2, node->Language()) << what;
  }
  // The descriptions tree gives its templates in the script's language.
  std::unique_ptr<CScriptNode> descriptions(script.FindGroup("ActionDescString", nullptr));
  CCodePageString text;
  // Language 2 picks the traditional Chinese template. Its $[src] is still there after Expand,
  // which replaces only the form with round brackets.
  EXPECT_RESULT(0, descriptions->FindChild("File")->GetLocalizedText(text));
  EXPECT_EQ(std::wstring(L"\u8907\u88FD $[src]"), text.W());
}

TEST(SetupScriptGroups, MoreThanOneHundredTwentyEightSectionsFindNothing) {
  qtest::ScratchDir dir(L"grp");
  // Sections counts all children of Config: the Action plus sections - 1 Pad elements, so 128
  // means 1 + 127.
  for (int sections : {128, 129}) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Config><Action name=\"Insall\"><File/></Action>";
    for (int i = 1; i < sections; ++i) text += "<Pad/>";
    text += "</Config>";
    const std::wstring path = dir / L"many.xml";
    ASSERT_TRUE(qtest::WriteFileBytes(path, text));
    CSetupScript script;
    ASSERT_RESULT(0, LoadAndExpand(script, Ansi(path)));
    std::unique_ptr<CScriptNode> group(script.FindGroup("Action", "Insall"));
    // The Action is the first section in both scripts, so its position does not matter: the 129th
    // section alone makes the search fail, although loading and expanding still succeed.
    EXPECT_EQ(sections <= 128, group != nullptr) << sections;
  }
}

TEST(SetupScriptFailures, BadScriptsFailWithTheirCodeAndLeaveTheScriptReset) {
  // Where load is an error, expand is a mere filler, as Expand is then not checked against it.
  // Among the expansion failures, a name that is unknown or not closed gives Q_E_MALFORMED, and
  // references that grow or never settle give Q_E_SMALLBUF.
  struct Case {
    const char* file;
    uint32_t load;
    uint32_t expand;
  } const cases[] = {
      {"not_wellformed.xml", Q_E_NOTXML, 0},
      {"no_config.xml", Q_E_INVALIDARG, 0},
      {"missing.xml", Q_E_OPENFILE, 0},
      {"unknown_name.xml", 0, Q_E_MALFORMED},
      {"unknown_in_comment.xml", 0, Q_E_MALFORMED},
      {"unterminated.xml", 0, Q_E_MALFORMED},
      {"growth.xml", 0, Q_E_SMALLBUF},
      {"doubling.xml", 0, Q_E_SMALLBUF},
      {"self_reference.xml", 0, Q_E_SMALLBUF},
      {"mutual_reference.xml", 0, Q_E_SMALLBUF},
  };
  for (const Case& c : cases) {
    CSetupScript script;
    EXPECT_RESULT(c.load, script.LoadFile(Fixture(c.file).c_str())) << c.file;
    if (c.load == 0) {
      // The load alone already sets the encoding, so the reset checked below is the work of the
      // failed Expand.
      EXPECT_EQ(kXmlUtf8, script.Encoding()) << c.file;
      EXPECT_RESULT(c.expand, script.Expand()) << c.file;
    }
    ExpectReset(script, "A");
  }
  CSetupScript script;
  // The cast picks the wide overload; a bare nullptr would fit the narrow one equally well and not
  // compile.
  EXPECT_RESULT(Q_E_INVALIDARG, script.LoadFile(static_cast<const wchar_t*>(nullptr)));
  EXPECT_RESULT(Q_E_MALFORMED, script.Expand());
}

TEST(SetupScriptFailures, ScriptWithoutDeclarationOrEmptyFileFails) {
  qtest::ScratchDir dir(L"decl");
  // The first text is well-formed XML and fails only for its missing declaration, hence a
  // different code from the other two, which hold no XML. The last is a byte order mark with
  // nothing after it.
  struct Case {
    const char* text;
    uint32_t result;
  } const cases[] = {
      {"<Config><CustomInfo><A>x</A></CustomInfo></Config>", Q_E_MALFORMED},
      {"", Q_E_NOTXML},
      {"\xEF\xBB\xBF", Q_E_NOTXML},
  };
  for (const Case& c : cases) {
    const std::wstring path = dir / L"s.xml";
    ASSERT_TRUE(qtest::WriteFileBytes(path, c.text));
    CSetupScript script;
    EXPECT_RESULT(c.result, script.LoadFile(Ansi(path).c_str())) << c.text;
    ExpectReset(script, "A");
  }
}

TEST(SetupScriptFailures, ScriptNestedTooDeepFailsToLoadAsNotXml) {
  // Deep enough to overflow the stack of a parser or a walk that recursed without a bound.
  qtest::ScratchDir dir(L"deep");
  std::string nested;
  // Each of the 20000 elements is closed again, so the markup is well-formed and Q_E_NOTXML can
  // only come from the depth.
  for (int i = 0; i < 20000; ++i) nested += "<A>";
  for (int i = 0; i < 20000; ++i) nested += "</A>";
  const std::wstring path = dir / L"s.xml";
  ASSERT_TRUE(qtest::WriteFileBytes(path, SmallScript(nested, "A")));
  CSetupScript script;
  EXPECT_RESULT(Q_E_NOTXML, script.LoadFile(path.c_str()));
  ExpectReset(script, "A");
}

TEST(SetupScriptLoad, PathsOutsideTheAnsiCodePageStayWide) {
  // A folder named in Greek and Chinese, which the ANSI code page of an English system cannot
  // write: the script opens by its wide path, and the source root keeps its name in $(srcroot).
  qtest::ScratchDir dir(L"wide");
  const std::wstring folder = dir / L"\u0395\u03BB\u03AD\u03BD\u03B7 \u4E2D\u6587";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring path = folder + L"\\SetupScript.xml";
  // The file itself is plain ASCII; the Greek and Chinese name enters through DefineBuiltins. No
  // backslash stands between $(srcroot) and PackageFiles, because the root is passed, and kept,
  // with a trailing one.
  ASSERT_TRUE(qtest::WriteFileBytes(path, SmallScript("<Root>$(srcroot)PackageFiles</Root>", "Root")));
  CSetupScript script;
  ASSERT_RESULT(0, script.LoadFile(path.c_str()));
  // Belongs between the load and Expand: variables cannot be defined before a script is loaded,
  // and Expand needs srcroot to resolve the reference. Success is TRUE here, not the 0 of the
  // other calls.
  ASSERT_EQ(TRUE, script.DefineBuiltins((folder + L"\\").c_str()));
  ASSERT_RESULT(0, script.Expand());
  EXPECT_EQ(folder + L"\\PackageFiles", String(script, "Root"));
  EXPECT_EQ(folder + L"\\", String(script, "srcroot"));
  // A file that is not there, by either kind of path.
  EXPECT_RESULT(Q_E_OPENFILE, script.LoadFile((folder + L"\\missing.xml").c_str()));
  // An empty path counts as a file that cannot be opened, unlike a null path, which is an invalid
  // argument.
  EXPECT_RESULT(Q_E_OPENFILE, script.LoadFile(""));
}

TEST(SetupScriptExpand, NamesOfOneHundredTwentyEightBytesAreUnknown) {
  qtest::ScratchDir dir(L"names");
  // 127 is the longest name that resolves. With 128 the script defines the name and still loads,
  // but Expand treats the reference to it as unknown.
  for (size_t len : {127u, 128u}) {
    const std::string name(len, 'n');
    const std::wstring path = dir / L"s.xml";
    ASSERT_TRUE(qtest::WriteFileBytes(path, SmallScript("<" + name + ">ok</" + name + ">", name)));
    CSetupScript script;
    ASSERT_RESULT(0, script.LoadFile(Ansi(path).c_str()));
    EXPECT_RESULT(len < 128 ? 0 : Q_E_MALFORMED, script.Expand()) << len;
  }
}

TEST(SetupScriptExpand, ChainsResolveWithinThePassLimit) {
  // V0 -> V1 -> ... -> Vk -> "end": k + 2 passes, the last one finding nothing to replace.
  qtest::ScratchDir dir(L"chain");
  // The limit is 64 passes: k = 62 needs 62 + 2 = 64 and succeeds, k = 63 needs 65 and fails. The
  // last pass counts too, although it replaces nothing.
  for (int k : {62, 63}) {
    std::string info;
    for (int i = 0; i < k; ++i)
      info += "<V" + std::to_string(i) + ">$(V" + std::to_string(i + 1) + ")</V" + std::to_string(i) + ">";
    info += "<V" + std::to_string(k) + ">end</V" + std::to_string(k) + ">";
    const std::wstring path = dir / L"s.xml";
    ASSERT_TRUE(qtest::WriteFileBytes(path, SmallScript(info, "V0")));
    CSetupScript script;
    ASSERT_RESULT(0, script.LoadFile(Ansi(path).c_str()));
    EXPECT_RESULT(k == 62 ? 0 : Q_E_SMALLBUF, script.Expand()) << k;
    // Only the shorter chain has a group to look at, since a failed Expand leaves the script
    // reset.
    if (k == 62) {
      std::unique_ptr<CScriptNode> group(script.FindGroup("Action", "Insall"));
      ASSERT_NE(nullptr, group);
      EXPECT_EQ(L"end", Attribute(group->ChildAt(0), "v"));
    }
  }
}

TEST(SetupScriptVariables, DefinedValuesAreEscapedAndScriptValuesWin) {
  qtest::ScratchDir dir(L"var");
  const std::wstring path = dir / L"s.xml";
  // NewVar is not defined by the script, so X depends on DefineVariable. The script does define
  // pf32, which sets up the contest with the built-in value below.
  ASSERT_TRUE(qtest::WriteFileBytes(path, SmallScript("<X>[$(NewVar)]</X><pf32>mine</pf32>", "NewVar")));
  CSetupScript script;
  // The arguments are fine; the call fails because no script is loaded yet.
  EXPECT_RESULT(Q_E_MALFORMED, script.DefineVariable("NewVar", L"v"));
  ASSERT_RESULT(0, script.LoadFile(Ansi(path).c_str()));
  EXPECT_RESULT(Q_E_INVALIDARG, script.DefineVariable(nullptr, L"v"));
  EXPECT_RESULT(Q_E_INVALIDARG, script.DefineVariable("", L"v"));
  EXPECT_RESULT(Q_E_INVALIDARG, script.DefineVariable("NewVar", nullptr));
  ASSERT_RESULT(0, script.DefineVariable("NewVar", L"old"));
  ASSERT_RESULT(0, script.DefineVariable("NewVar", L"\u4E2D & <\"co\">"));  // replaces
  // Succeeds although the script has its own pf32; which of the two counts shows only after
  // Expand, where the script's "mine" is expected.
  ASSERT_RESULT(0, script.DefineVariable("pf32", L"built-in"));
  ASSERT_RESULT(0, script.DefineVariable("EmptyVar", L""));
  // A defined value can be read before Expand, and it reads as given, without any sign of
  // escaping.
  EXPECT_EQ(L"\u4E2D & <\"co\">", String(script, "NewVar"));
  ASSERT_RESULT(0, script.Expand());
  // Put in unescaped, the "<" before "co" would break the markup of the X element; the value has
  // to survive as text, here and in the attribute below.
  EXPECT_EQ(L"[\u4E2D & <\"co\">]", String(script, "X"));
  EXPECT_EQ(L"\u4E2D & <\"co\">", String(script, "NewVar"));
  EXPECT_EQ(L"mine", String(script, "pf32"));
  EXPECT_EQ(L"", String(script, "EmptyVar"));
  std::unique_ptr<CScriptNode> group(script.FindGroup("Action", "Insall"));
  ASSERT_NE(nullptr, group);
  EXPECT_EQ(L"\u4E2D & <\"co\">", Attribute(group->ChildAt(0), "v"));
}

TEST(SetupScriptLoad, LoadingAgainStartsFromNothing) {
  CSetupScript script;
  ASSERT_RESULT(0, LoadAndExpand(script, Fixture("good.xml")));
  // Same object, second script. IDS_TITLE belongs to the first one, so finding it now would mean
  // that a table outlived the load.
  ASSERT_RESULT(0, LoadAndExpand(script, Fixture("gbk.xml")));
  EXPECT_EQ(L"<missing>", String(script, "IDS_TITLE"));
  // The English text, since LoadAndExpand sets language 1 by default; the same string reads
  // differently in the test that loads this script with language 0.
  EXPECT_EQ(L"\u4E2D\u6587 Setup", String(script, "IDS_T"));
}
