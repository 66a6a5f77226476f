// quillon-test: prefixes=64,32
// AddRegister against Wine's registry: the value text read by its type, the view chosen by Key64,
// the os rule, bad input that writes nothing, and the description. Scratch keys below
// HKCU\Software\QuillonTest and HKLM\SOFTWARE\QuillonTest are removed before and after.
#include "actions/AddRegisterAction.h"

#include <string>

#include "actions/ActionFactory.h"
#include "tests/support/RegistryFixtures.h"
#include "tests/support/ScriptFixture.h"
#include "text/Result.h"

using qtest::RawRead;
using qtest::ScriptFixture;

namespace {

// $[path] occurs twice in the English text, so the description test also shows that a repeated
// placeholder is replaced each time.
const char kTemplates[] =
    "<AddRegister><zh_cn>zh $[path]</zh_cn><en_us>write $[path] "
    "($[path])</en_us></AddRegister>";

// The attribute text goes into the markup unescaped, so values in the rows must not contain
// quotation marks, ampersands or the like.
std::string Element(const std::wstring& attributes) { return "<AddRegister " + qtest::Utf8(attributes) + "/>"; }

// The four bytes as they lie in memory, which on Windows is lowest byte first, the same form in
// which the registry returns REG_DWORD data.
std::string Dword(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(AddRegisterData, DwordTextIsReadAsASignedDecimalNumber) {
  // Leading white space and one sign are accepted, then digits are read up to the first other
  // character. "0x10" stops at the x and gives 0, "010" is ten and not octal, and "- 3" gives 0
  // because the sign must stand directly before the digits. Values out of range are clamped:
  // 4294967295 becomes 0x7FFFFFFF and -99999999999 becomes 0x80000000.
  const struct {
    const char* text;
    uint32_t value;
  } rows[] = {
      {"42", 42},
      {"0x10", 0},
      {"-1", 0xFFFFFFFF},
      {"  +17abc", 17},
      {"abc", 0},
      {"010", 10},
      {"2147483647", 0x7FFFFFFF},
      {"4294967295", 0x7FFFFFFF},
      {"-2147483648", 0x80000000},
      {"-99999999999", 0x80000000},
      {"\t-3", 0xFFFFFFFD},
      {"- 3", 0},
  };
  for (const auto& r : rows) EXPECT_RESULT(r.value, DwordFromText(r.text)) << r.text;
}

// Digits of either case are read strictly in pairs: an odd digit, a space or a 0x prefix refuses
// the whole text. Empty text is not an error but gives zero bytes.
TEST(AddRegisterData, BinaryTextIsPairsOfHexadecimalDigits) {
  const struct {
    const char* text;
    uint32_t result;
    // A string with an explicit length where the data needs it: a plain literal starting with \x00
    // would be cut to nothing.
    std::string bytes;
  } rows[] = {
      {"0A1b", 0, std::string("\x0A\x1B", 2)},
      {"00ffFF7f", 0, std::string("\x00\xFF\xFF\x7F", 4)},
      {"0A1", Q_E_INVALIDARG, ""},
      {"0G", Q_E_INVALIDARG, ""},
      {"0a 1", Q_E_INVALIDARG, ""},
      {"x0", Q_E_INVALIDARG, ""},
      {"", 0, ""},
  };
  for (const auto& r : rows) {
    std::unique_ptr<uint8_t[]> bytes;
    // Starts at a value that no row expects, so the size check below proves that the function sets
    // count, to 0 when it fails as well.
    uint32_t count = 99;
    EXPECT_RESULT(r.result, BytesFromHexText(r.text, &bytes, &count)) << r.text;
    EXPECT_EQ(r.bytes.size(), count) << r.text;
    if (r.result == 0 && count) {
      EXPECT_EQ(r.bytes, std::string(reinterpret_cast<char*>(bytes.get()), count));
    }
    // A failed conversion must hand out no partial buffer, even where valid pairs came before the
    // bad one, as in "0A1".
    if (r.result != 0) {
      EXPECT_EQ(nullptr, bytes.get()) << r.text;
    }
  }
}

// Each value lands in the view Key64 selects; on the 64-bit system HKLM\SOFTWARE has two views.
TEST(AddRegisterExecute, WritesEachTypeIntoTheChosenView) {
  qtest::ScratchKeys keys(L"add");
  // Decides below whether the two views of HKLM\SOFTWARE are separate keys or one and the same.
  const bool is64 = qtest::Is64BitPrefix();
  const std::wstring lm = keys.lm, cu = keys.cu;
  // The rows leave Key64 out, or give it as true, TRUE or false, so values go to both views. bytes
  // is compared with the raw registry data, not with the attribute text.
  const struct {
    std::wstring attributes;
    HKEY root;
    std::wstring key;
    const wchar_t* value;
    DWORD type;
    std::string bytes;
  } rows[] = {
      {L"Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"" + lm +
           L"\\A\\B\" ValueName=\"Text\" ValueType=\"REG_SZ\" "
           L"ValueData=\"C:\\Program Files\\Corvane 中文\" Key64=\"true\"",
       HKEY_LOCAL_MACHINE, lm + L"\\A\\B", L"Text", REG_SZ, qtest::Utf16Bytes(L"C:\\Program Files\\Corvane 中文")},
      {L"Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"" + lm +
           L"\" ValueName=\"Hex\" ValueType=\"REG_DWORD\" "
           L"ValueData=\"0x10\"",
       HKEY_LOCAL_MACHINE, lm, L"Hex", REG_DWORD, Dword(0)},
      {L"Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"" + lm +
           L"\" ValueName=\"Minus\" ValueType=\"REG_DWORD\" "
           L"ValueData=\"-1\" Key64=\"TRUE\"",
       HKEY_LOCAL_MACHINE, lm, L"Minus", REG_DWORD, Dword(0xFFFFFFFF)},
      {L"Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"" + lm +
           L"\" ValueName=\"Bytes\" ValueType=\"REG_BINARY\" "
           L"ValueData=\"0A1b\" Key64=\"false\"",
       HKEY_LOCAL_MACHINE, lm, L"Bytes", REG_BINARY, std::string("\x0A\x1B", 2)},
      // No value name: the key's default value.
      {L"Root=\"HKEY_LOCAL_MACHINE\" SubKey=\"" + lm +
           L"\\D\" ValueType=\"REG_SZ\" ValueData=\"default\" "
           L"Key64=\"true\"",
       HKEY_LOCAL_MACHINE, lm + L"\\D", L"", REG_SZ, qtest::Utf16Bytes(L"default")},
      {L"Root=\"HKEY_CURRENT_USER\" SubKey=\"" + cu +
           L"\" ValueName=\"Count\" ValueType=\"REG_DWORD\" "
           L"ValueData=\"7\"",
       HKEY_CURRENT_USER, cu, L"Count", REG_DWORD, Dword(7)},
  };
  for (const auto& r : rows) {
    ScriptFixture s = qtest::ActionGroupScript(kTemplates, Element(r.attributes));
    CAddRegisterAction action(s.Action());
    EXPECT_RESULT(0, action.Execute(nullptr)) << qtest::Utf8(r.attributes);
    // Key64 can be asked only now: the test never calls ReadAttributes, so it is Execute that
    // reads the attributes.
    const bool key64 = action.Key64() != 0;
    const REGSAM chosen = key64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    const REGSAM other = key64 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    const qtest::RawValue v = RawRead(r.root, r.key, r.value, chosen);
    EXPECT_EQ(0, v.result) << qtest::Utf8(r.attributes);
    EXPECT_EQ(r.type, v.type) << qtest::Utf8(r.attributes);
    EXPECT_EQ(r.bytes, v.bytes) << qtest::Utf8(r.attributes);
    // HKCU\Software is one key for both views; HKLM\SOFTWARE is split on the 64-bit system only.
    const bool split = is64 && r.root == HKEY_LOCAL_MACHINE;
    // With split views the value must be absent from the other one. ERROR_FILE_NOT_FOUND covers
    // both ways of being absent, a missing key and a missing value in an existing key. Without a
    // split both flags lead to the same key, so the read succeeds with 0.
    EXPECT_EQ(split ? ERROR_FILE_NOT_FOUND : 0, RawRead(r.root, r.key, r.value, other).result)
        << qtest::Utf8(r.attributes);
  }
}

// The installer runs elevated; HKCU is the user's. A link there into HKLM (a policy key): a write
// through it, to the link's own key or to a new key below it, is refused and writes nothing there;
// the failure note names the link and its target.
TEST(AddRegisterExecute, AWriteThroughALinkFromTheUsersKeysIntoTheMachinesIsRefused) {
  qtest::ScratchKeys keys(L"addlink");
  const std::wstring target = keys.lm + L"\\Policy";
  const std::string kept = qtest::Utf16Bytes(L"kept");
  ASSERT_EQ(0, qtest::RawWrite(HKEY_LOCAL_MACHINE, target, L"Setting", REG_SZ, kept.data(), (DWORD)kept.size(),
                               KEY_WOW64_64KEY));
  const std::wstring link = keys.cu + L"\\Policies";
  qtest::ScopedLink made(HKEY_CURRENT_USER, link, L"\\REGISTRY\\MACHINE\\" + target);
  ASSERT_EQ(0, made.Result());
  ASSERT_EQ(0, RawRead(HKEY_CURRENT_USER, link, L"Setting", 0).result);  // the link leads there
  for (const std::wstring& subKey : {link, link + L"\\Sub"}) {
    for (const wchar_t* key64 : {L"false", L"true"}) {
      const std::wstring attributes = L"Root=\"HKEY_CURRENT_USER\" SubKey=\"" + subKey +
                                      L"\" ValueName=\"Setting\" ValueType=\"REG_SZ\" ValueData=\"planted\" Key64=\"" +
                                      key64 + L"\"";
      ScriptFixture s = qtest::ActionGroupScript(kTemplates, Element(attributes));
      CAddRegisterAction action(s.Action());
      EXPECT_RESULT(ERROR_ACCESS_DENIED, action.Execute(nullptr)) << qtest::Utf8(attributes);
      const std::wstring note = action.FailureNote().W();
      EXPECT_NE(std::wstring::npos, note.find(L"HKEY_CURRENT_USER\\" + link)) << qtest::Utf8(note);
      EXPECT_NE(std::wstring::npos, note.find(L"\\REGISTRY\\MACHINE\\" + target)) << qtest::Utf8(note);
      EXPECT_EQ(kept, RawRead(HKEY_LOCAL_MACHINE, target, L"Setting", KEY_WOW64_64KEY).bytes)
          << qtest::Utf8(attributes);
      EXPECT_FALSE(qtest::RawKeyExists(HKEY_LOCAL_MACHINE, target + L"\\Sub", KEY_WOW64_64KEY))
          << qtest::Utf8(attributes);
    }
  }
}

// Root and type names must match in full and in case: the short form HKLM, a trailing space and
// reg_sz are refused. An empty type, a missing type and a type outside the supported ones fail in
// the same way.
TEST(AddRegisterExecute, BadRootTypeOrDataFailsAndWritesNothing) {
  qtest::ScratchKeys keys(L"addbad");
  // A subkey that nothing else in the test creates, so its mere existence would show that the
  // action had begun to write before it refused.
  const std::wstring key = keys.lm + L"\\New";
  const struct {
    const wchar_t* root;
    const wchar_t* type;  // null: no ValueType attribute
    const wchar_t* data;
  } rows[] = {
      {L"hkey_local_machine", L"REG_SZ", L"x"},       {L"HKLM", L"REG_SZ", L"x"},
      {L"HKEY_LOCAL_MACHINE ", L"REG_SZ", L"x"},      {L"HKEY_LOCAL_MACHINE", L"reg_sz", L"x"},
      {L"HKEY_LOCAL_MACHINE", L"REG_MULTI_SZ", L"x"}, {L"HKEY_LOCAL_MACHINE", L"", L"x"},
      {L"HKEY_LOCAL_MACHINE", nullptr, L"x"},         {L"HKEY_LOCAL_MACHINE", L"REG_BINARY", L"0A1"},
      {L"HKEY_LOCAL_MACHINE", L"REG_BINARY", L"0G"},  {L"HKEY_LOCAL_MACHINE", L"REG_BINARY", L"0x0A"},
  };
  for (const auto& r : rows) {
    std::wstring attributes = std::wstring(L"Root=\"") + r.root + L"\" SubKey=\"" + key + L"\" ValueName=\"v\" ";
    // Leaves the attribute out entirely for a null type, which is a different case from the row
    // with an empty type.
    if (r.type) attributes += std::wstring(L"ValueType=\"") + r.type + L"\" ";
    attributes += std::wstring(L"ValueData=\"") + r.data + L"\" Key64=\"true\"";
    ScriptFixture s = qtest::ActionGroupScript(kTemplates, Element(attributes));
    CAddRegisterAction action(s.Action());
    // The attributes themselves are accepted; the work refuses them.
    EXPECT_RESULT(0, action.ReadAttributes(0)) << qtest::Utf8(attributes);
    EXPECT_RESULT(Q_E_INVALIDARG, action.Execute(nullptr)) << qtest::Utf8(attributes);
    // Both views are looked at although the rows ask for the 64-bit one, so that a key created in
    // the wrong view is noticed too.
    for (REGSAM view : {(REGSAM)KEY_WOW64_64KEY, (REGSAM)KEY_WOW64_32KEY})
      EXPECT_FALSE(qtest::RawKeyExists(HKEY_LOCAL_MACHINE, key, view)) << qtest::Utf8(attributes);
  }
}

// Only the exact lower-case text os64 restricts the action. OS64, x64 and an empty value are no
// condition, so those rows write on either system.
TEST(AddRegisterExecute, Os64WritesOnlyOnA64BitSystem) {
  qtest::ScratchKeys keys(L"addos");
  const struct {
    const wchar_t* os;
    bool writesOn32;
  } rows[] = {{L"os64", false}, {L"OS64", true}, {L"x64", true}, {L"", true}};
  for (const auto& r : rows) {
    // Each row gets a value name of its own; otherwise a value written by an earlier row could
    // pass for this row's result.
    const std::wstring name = std::wstring(L"os_") + r.os;
    ScriptFixture s = qtest::ActionGroupScript(
        kTemplates, Element(L"Root=\"HKEY_CURRENT_USER\" SubKey=\"" + keys.cu + L"\" ValueName=\"" + name +
                            L"\" ValueType=\"REG_SZ\" ValueData=\"y\" os=\"" + r.os + L"\""));
    CAddRegisterAction action(s.Action());
    // Skipping the write because of the os rule counts as success, so 0 is expected whether or not
    // the value appears.
    EXPECT_RESULT(0, action.Execute(nullptr)) << qtest::Utf8(r.os);
    // No view flag is needed, because HKCU\Software is the same key in both views.
    const bool written = RawRead(HKEY_CURRENT_USER, keys.cu, name.c_str(), 0).result == 0;
    EXPECT_EQ(qtest::Is64BitPrefix() || r.writesOn32, written) << qtest::Utf8(r.os);
  }
}

// A missing required attribute gives Q_E_NOATTR and an empty one Q_E_INVALIDARG. A failure in Root
// or SubKey ends the reading at once, so Key64 stays 0 although the row says true.
TEST(AddRegisterRead, RequiredAttributesAndWhatIsStillReadAfterAFailure) {
  const struct {
    const char* element;
    uint32_t result;
    int32_t key64;
    const wchar_t* os;
  } rows[] = {
      {"<AddRegister SubKey=\"k\" ValueData=\"d\" Key64=\"true\" os=\"os64\"/>", Q_E_NOATTR, 0, L""},
      {"<AddRegister Root=\"\" SubKey=\"k\" ValueData=\"d\" Key64=\"true\"/>", Q_E_INVALIDARG, 0, L""},
      {"<AddRegister Root=\"r\" ValueData=\"d\" Key64=\"true\"/>", Q_E_NOATTR, 0, L""},
      {"<AddRegister Root=\"r\" SubKey=\"\" ValueData=\"d\" Key64=\"true\"/>", Q_E_INVALIDARG, 0, L""},
      // A failed ValueData still lets Key64 and os be read.
      {"<AddRegister Root=\"r\" SubKey=\"k\" Key64=\"true\" os=\"os64\"/>", Q_E_NOATTR, 1, L"os64"},
      {"<AddRegister Root=\"r\" SubKey=\"k\" ValueData=\"\" Key64=\"True\" os=\"os64\"/>", Q_E_INVALIDARG, 1, L"os64"},
      {"<AddRegister Root=\"r\" SubKey=\"k\" ValueData=\"d\"/>", 0, 0, L""},
      {"<AddRegister Root=\"r\" SubKey=\"k\" ValueData=\"d\" Key64=\"1\"/>", 0, 0, L""},
  };
  // The last two rows show that Key64 is optional and that "1" does not count as true, while
  // "True" in an earlier row does: the word is compared ignoring case.
  for (const auto& r : rows) {
    ScriptFixture s = qtest::ActionGroupScript(kTemplates, r.element);
    CAddRegisterAction action(s.Action());
    EXPECT_RESULT(r.result, action.ReadAttributes(0)) << r.element;
    EXPECT_EQ(r.key64, action.Key64()) << r.element;
    EXPECT_EQ(std::wstring(r.os), action.Os().W()) << r.element;
    CCodePageString text(L"kept");
    // Describe reports the same result as ReadAttributes, so an element that cannot be read cannot
    // be described either.
    EXPECT_RESULT(r.result, action.Describe(s.Descriptions(), nullptr, text)) << r.element;
  }
}

TEST(AddRegisterDescribe, PathIsRootSubKeyAndValueName) {
  ScriptFixture s = qtest::ActionGroupScript(
      kTemplates,
      "<AddRegister Root=\"HKEY_CURRENT_USER\" SubKey=\"Software\\Corvane\" ValueName=\"Path\" "
      "ValueType=\"REG_SZ\" ValueData=\"x\"/>"
      "<AddRegister Root=\"HKEY_CURRENT_USER\" SubKey=\"Software\\Corvane\" ValueType=\"REG_SZ\" "
      "ValueData=\"x\"/>");
  // Action(0) and Action(1) are the two elements in script order. The second has no ValueName, and
  // its path still ends in the backslash that would have come before the name.
  CAddRegisterAction named(s.Action(0)), unnamed(s.Action(1));
  EXPECT_EQ(L"write HKEY_CURRENT_USER\\Software\\Corvane\\Path (HKEY_CURRENT_USER\\Software\\Corvane\\Path)",
            qtest::DescribeText(named, s.Descriptions()));
  EXPECT_EQ(L"write HKEY_CURRENT_USER\\Software\\Corvane\\ (HKEY_CURRENT_USER\\Software\\Corvane\\)",
            qtest::DescribeText(unnamed, s.Descriptions()));
  // The script holds a template for another element only. Describe then fails although the
  // attributes are valid, and DescribeText returns the error code as text.
  ScriptFixture none = qtest::ActionGroupScript("<DelRegister><en_us>x</en_us></DelRegister>",
                                                "<AddRegister Root=\"r\" SubKey=\"k\" ValueData=\"d\"/>");
  CAddRegisterAction missing(none.Action());
  EXPECT_EQ(L"failed 0xE0609001", qtest::DescribeText(missing, none.Descriptions()));
}

TEST(AddRegisterFactory, TheElementMakesThisAction) {
  ScriptFixture s = qtest::ActionGroupScript(kTemplates, "<AddRegister Root=\"r\" SubKey=\"k\" ValueData=\"d\"/>");
  CActionFactory factory;
  std::unique_ptr<CSetupAction> action(factory.Create(s.Action()));
  ASSERT_NE(nullptr, action.get());
  // Create returns the base class pointer, so the dynamic cast is what proves which class the
  // factory entry made.
  EXPECT_NE(nullptr, dynamic_cast<CAddRegisterAction*>(action.get()));
}

}  // namespace
