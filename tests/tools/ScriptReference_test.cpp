// The script reference (docs/script-reference.md) and the check's table of elements and
// attributes against the engine: every element the factory knows is in the table and has a
// section with a row for each attribute, its valid values and its placeholders; the table's
// required attributes are the ones the actions refuse to go without; every string id, group and
// built-in variable is documented.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "actions/ActionFactory.h"
#include "actions/ScriptNode.h"
#include "actions/SetupAction.h"
#include "engine/SetupScript.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"
#include "text/TextUtil.h"
#include "tools/ScriptSchema.h"
#include "xml/XmlDocument.h"

namespace {

std::string Reference() {
  std::string text;
  EXPECT_TRUE(qtest::ReadFileBytes(qtest::SourceDir() + L"\\docs\\script-reference.md", &text));
  return text;
}

// The section of an element: from its heading to the next heading.
std::string Section(const std::string& doc, const std::string& element) {
  const std::string heading = "### `" + element + "`\n";
  const size_t at = doc.find(heading);
  if (at == std::string::npos) return "";
  const size_t end = doc.find("\n#", at + heading.size());
  return doc.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The attribute names of a section's table rows ("| `Name` | kind | ...").
std::set<std::string> DocumentedAttributes(const std::string& section) {
  std::set<std::string> names;
  for (size_t at = section.find("\n| `"); at != std::string::npos; at = section.find("\n| `", at + 1)) {
    const size_t close = section.find('`', at + 4);
    names.insert(section.substr(at + 4, close - at - 4));
  }
  return names;
}

TEST(ScriptReference, TheTableHoldsExactlyTheFactorysElements) {
  CActionFactory factory;
  size_t count = 0;
  const ElementSpec* elements = ScriptElements(&count);
  ASSERT_EQ(factory.Count(), count);
  for (uint32_t i = 0; i < factory.Count(); ++i) EXPECT_STREQ(factory.NameAt(i), elements[i].name);
}

TEST(ScriptReference, DocumentsEveryElementWithItsAttributesValuesAndPlaceholders) {
  const std::string doc = Reference();
  ASSERT_FALSE(doc.empty());
  size_t count = 0;
  const ElementSpec* elements = ScriptElements(&count);
  for (size_t e = 0; e < count; ++e) {
    const ElementSpec& schema = elements[e];
    const std::string section = Section(doc, schema.name);
    ASSERT_FALSE(section.empty()) << "no section for " << schema.name;
    std::set<std::string> expected;
    for (size_t a = 0; a < schema.attributeCount; ++a) {
      const AttributeSpec& attribute = schema.attributes[a];
      expected.insert(attribute.name);
      const size_t row = section.find("\n| `" + std::string(attribute.name) + "` |");
      ASSERT_NE(std::string::npos, row) << schema.name << " " << attribute.name;
      const std::string line = section.substr(row + 1, section.find('\n', row + 1) - row - 1);
      for (const char* const* v = attribute.values; v && *v; ++v)
        EXPECT_NE(std::string::npos, line.find(*v)) << schema.name << " " << attribute.name << " " << *v;
    }
    EXPECT_EQ(expected, DocumentedAttributes(section)) << schema.name;
    // Its row in the table of description templates names its placeholders.
    const size_t row = doc.find("\n| `" + std::string(schema.name) + "` | `$[");
    ASSERT_NE(std::string::npos, row) << "no template row for " << schema.name;
    const std::string line = doc.substr(row + 1, doc.find('\n', row + 1) - row - 1);
    const std::string placeholders = schema.placeholders;
    for (size_t at = placeholders.find("$["); at != std::string::npos; at = placeholders.find("$[", at + 2)) {
      const std::string placeholder = placeholders.substr(at, placeholders.find(']', at) - at + 1);
      EXPECT_NE(std::string::npos, line.find(placeholder)) << schema.name << " " << placeholder;
    }
  }
}

TEST(ScriptReference, DocumentsTheGroupsStringsLanguagesAndBuiltins) {
  const std::string doc = Reference();
  for (const GroupSpec& g : kScriptGroups)
    EXPECT_NE(std::string::npos, doc.find("| `\"" + std::string(g.name) + "\"` |")) << g.name;
  for (const StringSpec& s : kRequiredStrings)
    EXPECT_NE(std::string::npos, doc.find("| `" + std::string(s.id) + "` |")) << s.id;
  for (const char* v : kProductValues) EXPECT_NE(std::string::npos, doc.find("| `" + std::string(v) + "` |")) << v;
  for (const OptionalValueSpec& v : kOptionalProductValues)
    EXPECT_NE(std::string::npos, doc.find("| `" + std::string(v.name) + "` | no |")) << v.name;
  for (const LanguageSpec& l : kScriptLanguages)
    EXPECT_NE(std::string::npos, doc.find("`" + std::string(l.name) + "`")) << l.name;
  // The built-in variables: each defined by the engine and documented with a row of its own.
  CSetupScript script;
  const std::wstring path = qtest::SourceDir() + L"\\examples\\FerrowUKey\\PackageFiles\\SetupScript.xml";
  char ansi[Q_PATH * 2];
  WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, ansi, sizeof ansi, nullptr, nullptr);
  ASSERT_EQ(Q_OK, script.LoadFile(ansi));
  ASSERT_TRUE(script.DefineBuiltins("C:\\package\\"));
  for (const char* name :
       {"pf32", "pf", "pf64", "sys32", "sys", "sys64", "win", "userappdata", "commonappdata", "usercommon",
        "userprograms", "commonprograms", "srcroot", "userdesktop", "commondesktop", "srcexe", "language"}) {
    CCodePageString value;
    EXPECT_EQ(Q_OK, script.GetString(name, value)) << name;
    EXPECT_NE(std::string::npos, doc.find("| `" + std::string(name) + "` |")) << name;
  }
  for (const char* topic : {"Z82.", "FerrowInfo.ini", "FerrowCertInfo.ini", "| 3010 |", "| 1602 |", "| 1618 |",
                            "| 1620 |", "| 1603 |", "Setup.ico", "Banner.bmp", "440x92", "QuietUninstallString"})
    EXPECT_NE(std::string::npos, doc.find(topic)) << topic;
}

// An element with every attribute of the table, each with a value its kind accepts.
std::string FullElement(const ElementSpec& schema, const char* without) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><" + std::string(schema.name);
  for (size_t a = 0; a < schema.attributeCount; ++a) {
    const AttributeSpec& attribute = schema.attributes[a];
    if (without && strcmp(attribute.name, without) == 0) continue;
    const char* value = attribute.values                    ? attribute.values[0]
                        : attribute.kind == AttrKind::kBool ? "true"
                        : attribute.kind == AttrKind::kInt  ? "5"
                                                            : "x";
    text += " " + std::string(attribute.name) + "=\"" + value + "\"";
  }
  return text + "/>";
}

uint32_t ReadElement(const std::string& text) {
  CXmlDocument doc = nullptr;
  if (XmlParseBuffer(text.c_str(), text.size() + 1, &doc) != Q_OK) return 0xFFFFFFFF;
  XmlDocumentPtr owner(doc);
  uint32_t count = 1;
  XmlNode element = nullptr;
  if (XmlGetChildElements(doc, &element, &count) != Q_OK || count != 1) return 0xFFFFFFFF;
  CScriptNode node(element, kXmlUtf8, 1);
  CActionFactory factory;
  std::unique_ptr<CSetupAction> action(factory.Create(&node));
  return action ? action->ReadAttributes(0) : 0xFFFFFFFF;
}

TEST(ScriptReference, TheRequiredAttributesAreTheOnesTheActionsRefuseToGoWithout) {
  size_t count = 0;
  const ElementSpec* elements = ScriptElements(&count);
  for (size_t e = 0; e < count; ++e) {
    const ElementSpec& schema = elements[e];
    EXPECT_EQ(Q_OK, ReadElement(FullElement(schema, nullptr))) << FullElement(schema, nullptr);
    for (size_t a = 0; a < schema.attributeCount; ++a) {
      const AttributeSpec& attribute = schema.attributes[a];
      const uint32_t read = ReadElement(FullElement(schema, attribute.name));
      // ValueType: the action reads without it and fails only when it runs. The element has the
      // first valid Type, Create, which needs AppPath and Interval.
      const bool refused = (attribute.requiredAlways && strcmp(attribute.name, "ValueType") != 0) ||
                           strcmp(attribute.required, "when Type is Create") == 0;
      if (refused) {
        EXPECT_EQ(Q_E_NOATTR, read) << schema.name << " without " << attribute.name;
      } else if (strcmp(schema.name, "KillProcess") != 0) {
        EXPECT_EQ(Q_OK, read) << schema.name << " without " << attribute.name;
      }
    }
  }
}

}  // namespace
