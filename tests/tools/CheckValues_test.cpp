// The check's value rules as a table: each kind of attribute value the engine would misread or
// refuse, and the values it reads as meant; the product Version's two faults.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"
#include "tests/tools/CheckFixture.h"
#include "tools/CheckValues.h"
#include "tools/ScriptSchema.h"

using namespace qcheck;

namespace {

// Runs the check's value rules over tables of sample values and compares each resulting message
// with the full expected text, an empty text standing for a value that passes. The first four
// tests call the rule functions directly, one for attribute values, one for REG_DWORD data, one
// for product codes and one for versions. The last test puts such values into a whole script
// through the fixture's CCheckCases, so it also proves the line and column each message carries. A
// change in the wording of a message has to be made in both halves.
struct ValueCase {
  const char* element;
  const char* attribute;
  const char* value;    // as written and as read (no references)
  const char* problem;  // "" when the value reads as meant
};

// Rows come in groups by attribute, with values that pass beside near misses, so a rule that grows
// too strict or too lax fails on a neighbouring row. Letter case counts in some rules and not in
// others: CmpVer "TRUE" passes, while Type "run" and Root "hkey_local_machine" are refused. The
// Dest row stands for an attribute whose text is free.
const ValueCase kValues[] = {
    {"AddRegister", "Root", "HKEY_LOCAL_MACHINE", ""},
    {"AddRegister", "Root", "hkey_local_machine",
     "<AddRegister> Root=\"hkey_local_machine\": not a registry root; did you mean HKEY_LOCAL_MACHINE? (valid: "
     "HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG)"},
    {"AddRegister", "Root", "HKLM",
     "<AddRegister> Root=\"HKLM\": not a registry root; did you mean HKEY_LOCAL_MACHINE? (valid: HKEY_CLASSES_ROOT, "
     "HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG)"},
    {"DelRegister", "Root", "HKCU",
     "<DelRegister> Root=\"HKCU\": not a registry root; did you mean HKEY_CURRENT_USER? (valid: HKEY_CLASSES_ROOT, "
     "HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG)"},
    {"AddRegister", "Root", "hkcr",
     "<AddRegister> Root=\"hkcr\": not a registry root; did you mean HKEY_CLASSES_ROOT? (valid: HKEY_CLASSES_ROOT, "
     "HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG)"},
    {"AddRegister", "Root", "HKU",
     "<AddRegister> Root=\"HKU\": not a registry root; did you mean HKEY_USERS? (valid: HKEY_CLASSES_ROOT, "
     "HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG)"},
    {"AddRegister", "ValueType", "REG_DWORD", ""},
    {"AddRegister", "ValueType", "REG_EXPAND_SZ",
     "<AddRegister> ValueType=\"REG_EXPAND_SZ\": not a value type the action writes (valid: REG_SZ, REG_DWORD, "
     "REG_BINARY)"},
    {"SetAppTaskScheduler", "Type", "Run", ""},
    {"SetAppTaskScheduler", "Type", "run",
     "<SetAppTaskScheduler> Type=\"run\": not one of the values; did you mean Run? (valid: Create, Delete, Run, End)"},
    {"File", "CmpVer", "TRUE", ""},
    {"File", "CmpVer", "false", ""},
    {"File", "CmpVer", "1", "<File> CmpVer=\"1\": reads as false; write \"true\" or \"false\""},
    {"CreateShortcut", "Index", "12", ""},
    {"CreateShortcut", "Index", " -3", ""},
    {"CreateShortcut", "Index", "first", "<CreateShortcut> Index=\"first\": not a number; it reads as 0"},
    {"File", "os", "os64", ""},
    {"File", "os", "x64",
     "<File> os=\"x64\": only \"os64\" (exactly so) has a meaning; with this value the action runs on every system"},
    {"RunRegFile", "os", "OS64",
     "<RunRegFile> os=\"OS64\": only \"os64\" (exactly so) has a meaning; with this value the file is imported only "
     "on 32-bit systems"},
    {"File", "Dest", "anything", ""},
};

TEST(CheckValues, TellsEachValueTheEngineWouldMisreadOrRefuse) {
  for (const ValueCase& c : kValues) {
    // The specs come from the schema the check itself uses, so a row naming an element or
    // attribute the schema lacks fails here. The lookups are ASSERTs because both results are
    // dereferenced below; one unknown name therefore ends the whole loop, and later rows go
    // untested.
    const ElementSpec* element = FindElementSpec(c.element);
    ASSERT_NE(nullptr, element) << c.element;
    const AttributeSpec* attribute = FindAttributeSpec(*element, c.attribute);
    ASSERT_NE(nullptr, attribute) << c.attribute;
    // ValueProblem takes the value as written and the value as read. The rows hold no references,
    // so one text serves for both. A wrong message is an EXPECT, so the remaining rows are still
    // compared.
    EXPECT_EQ(c.problem, qtest::Utf8(ValueProblem(*element, *attribute, c.value, c.value)))
        << c.element << " " << c.attribute << "=" << c.value;
  }
}

// The reading is decimal, stops at the first character that is not a digit and is clamped to the
// signed 32-bit range: "12abc" stores 12, "0x10" stores 0 and 4294967295 stores 2147483647. A
// replacement is offered where the text is a whole number that fits 32 bits: 0x10 is 16, and
// 0xFFFFFFFF and 4294967295 are both the bits of -1. 99999999999 needs more than 32 bits and "one"
// is no number, so neither gets a proposal.
TEST(CheckValues, TellsRegDwordDataThatIsNotADecimalNumberWithWhatIsStored) {
  const struct {
    const char* data;
    const char* problem;
  } cases[] = {
      {"16", ""},
      {"-1", ""},
      {" +7", ""},
      {"2147483647", ""},
      {"-2147483648", ""},
      {"0x10",
       "<AddRegister> ValueData=\"0x10\": REG_DWORD data is read as a decimal number from -2147483648 to 2147483647, so "
       "this stores 0; write 16"},
      {"0xFFFFFFFF",
       "<AddRegister> ValueData=\"0xFFFFFFFF\": REG_DWORD data is read as a decimal number from -2147483648 to "
       "2147483647, so this stores 0; write -1"},
      {"4294967295",
       "<AddRegister> ValueData=\"4294967295\": REG_DWORD data is read as a decimal number from -2147483648 to "
       "2147483647, so this stores 2147483647; write -1"},
      {"12abc",
       "<AddRegister> ValueData=\"12abc\": REG_DWORD data is read as a decimal number from -2147483648 to 2147483647, "
       "so this stores 12"},
      {"one",
       "<AddRegister> ValueData=\"one\": REG_DWORD data is read as a decimal number from -2147483648 to 2147483647, so "
       "this stores 0"},
      {"99999999999",
       "<AddRegister> ValueData=\"99999999999\": REG_DWORD data is read as a decimal number from -2147483648 to "
       "2147483647, so this stores 2147483647"},
  };
  // As with ValueProblem, the text as written and the text as read are the same here.
  for (const auto& c : cases) EXPECT_EQ(c.problem, qtest::Utf8(DwordDataProblem(c.data, c.data))) << c.data;
}

TEST(CheckValues, WarnsAboutTheExampleProductsCode) {
  EXPECT_EQ("", qtest::Utf8(ProductCodeProblem(L"{6F1C2B0A-3D4E-4F5A-8B9C-0D1E2F3A4B5C}")));
  // The two spellings differ in letter case alone, so this pins a comparison that ignores case.
  // The search is for a part of the message, which leaves its beginning and end free; the full
  // text is compared in the packer's tests.
  for (const wchar_t* code : {L"{03Z25U98-4Z5I-4d5u-8158-V3E68ZI15429}", L"{03z25u98-4z5i-4D5U-8158-v3e68zi15429}"})
    EXPECT_NE(std::string::npos, qtest::Utf8(ProductCodeProblem(code))
                                     .find("the example product's code, built into "
                                           "the engine; a product of its own needs "
                                           "its own code"));
}

// Commas with blanks are accepted as separators beside dots. The upper bound is that of a 16-bit
// number, so 65535 passes in the first and last place and 65536 is told with the part that is too
// large. A wrong count of parts and trailing text share one message.
TEST(CheckValues, TellsAVersionThatIsNotFourPartsUpTo65535) {
  const struct {
    const wchar_t* version;
    const char* problem;
  } cases[] = {
      {L"1.2.3.4", ""},
      {L"65535.0.0.65535", ""},
      {L"1, 2, 3, 4", ""},
      {L"1.2.3", "<Version> \"1.2.3\": not a version of four numbers (such as 1.2.0.7)"},
      {L"1.2.3.4a", "<Version> \"1.2.3.4a\": not a version of four numbers (such as 1.2.0.7)"},
      {L"1.2.3.65536",
       "<Version> \"1.2.3.65536\": the part 65536 is above 65535 (each part of a version is 0 to 65535)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.problem, qtest::Utf8(VersionProblem(c.version))) << qtest::Utf8(c.version);
}

// Values in a whole script: each told at its attribute's place.
TEST(CheckValues, EachValueTheEngineMisreadsIsToldAtItsAttribute) {
  // Each case gives a name, a change to an otherwise sound Script and the full list of lines
  // expected from the check. A change that brings in a second problem therefore fails its case as
  // well.
  CCheckCases cases;
  cases.Add("bad version", [](Script& s) { s.version = "1.2.3"; },
            {"SetupScript.xml:3:105: error: <Version> \"1.2.3\": not a version of four numbers (such as 1.2.0.7)"});
  cases.Add(
      "version part above 65535", [](Script& s) { s.version = "1.2.3.70000"; },
      {"SetupScript.xml:3:105: error: <Version> \"1.2.3.70000\": the part 70000 is above 65535 (each part of a version "
       "is 0 to 65535)"});
  cases.Add("registry root",
            [](Script& s) {
              s.install = "<AddRegister Root=\"HKLM\" SubKey=\"S\" ValueType=\"REG_SZ\" ValueData=\"d\"/>";
              s.descriptions = kRegistryDescriptions;
            },
            {"SetupScript.xml:28:36: error: <AddRegister> Root=\"HKLM\": not a registry root; did you mean "
             "HKEY_LOCAL_MACHINE? (valid: HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, "
             "HKEY_CURRENT_CONFIG)"});
  cases.Add(
      "value type",
      [](Script& s) {
        // The same count with a longer start: 22 for the group's tag, 13 for the element's name,
        // 25 for Root and 11 for SubKey make 71, so ValueType is told at column 72.
        s.install =
            "<AddRegister Root=\"HKEY_CURRENT_USER\" SubKey=\"S\" ValueType=\"REG_EXPAND_SZ\" ValueData=\"d\"/>";
        s.descriptions = kRegistryDescriptions;
      },
      {"SetupScript.xml:28:72: error: <AddRegister> ValueType=\"REG_EXPAND_SZ\": not a value type the action writes "
       "(valid: REG_SZ, REG_DWORD, REG_BINARY)"});
  cases.Add("boolean that reads as false",
            [](Script& s) { s.install = kFileStart + "Dest=\"$(InstallDir)\\a\" CmpVer=\"yes\"/>"; },
            {"SetupScript.xml:28:90: error: <File> CmpVer=\"yes\": reads as false; write \"true\" or \"false\""});
  cases.Add(
      "os in another case", [](Script& s) { s.install = kFileStart + "Dest=\"$(InstallDir)\\a\" os=\"OS64\"/>"; },
      {"SetupScript.xml:28:90: error: <File> os=\"OS64\": only \"os64\" (exactly so) has a meaning; with this value the "
       "action runs on every system"});
  cases.Add(
      "task type",
      [](Script& s) {
        s.install = "<SetAppTaskScheduler Name=\"T\" Type=\"delete\"/>";
        s.descriptions =
            "<ActionDescString><SetAppTaskScheduler><en_us>e</en_us><zh_cn>c</zh_cn><zh_tw>t</zh_tw>"
            "</SetAppTaskScheduler><DelFile><en_us>d</en_us><zh_cn>c</zh_cn><zh_tw>t</zh_tw></DelFile>"
            "</ActionDescString>\n\n\n\n";
      },
      {"SetupScript.xml:28:53: error: <SetAppTaskScheduler> Type=\"delete\": not one of the values; did you mean Delete? "
       "(valid: Create, Delete, Run, End)"});
  cases.Add(
      "REG_DWORD in hexadecimal",
      [](Script& s) {
        // ValueData comes after ValueType="REG_DWORD", which with its blank takes 22 characters
        // more than the case above, hence column 94. The type has to be REG_DWORD for the rule to
        // apply: the REG_SZ case above stores free text.
        s.install = "<AddRegister Root=\"HKEY_CURRENT_USER\" SubKey=\"S\" ValueType=\"REG_DWORD\" ValueData=\"0x10\"/>";
        s.descriptions = kRegistryDescriptions;
      },
      {"SetupScript.xml:28:94: error: <AddRegister> ValueData=\"0x10\": REG_DWORD data is read as a decimal number "
       "from -2147483648 to 2147483647, so this stores 0; write 16"});
  cases.Run();
}

}  // namespace
