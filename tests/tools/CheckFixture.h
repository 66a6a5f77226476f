// The check's fixture: a small complete product whose script's parts can be replaced to make it
// faulty, and a table of such scripts with the errors the check must give for each, in order.
// The small script's lines: 2 <Config>, 3 SetupInfo (ProductCode at column 12, Version at 105,
// InstallDir at 131, more children at 169), 4 CustomInfo, 5 NameValue, 6-22 the string ids in the
// order of Strings(), 24 ActionDescString, 28 the install group (its first element at column 23),
// 30 the uninstall group (its first element at column 26), 32 the extra text.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/PackerRun.h"
#include "tools/ScriptCheck.h"

namespace qcheck {

using qtest::Strings;

inline void MakeFolder(const std::wstring& path) {
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << qtest::Utf8(path);
}

const char kDescriptions[] =
    "<ActionDescString>\n"
    "<File><zh_cn>c $[src]</zh_cn><zh_tw>t $[src]</zh_tw><en_us>Copy $[src]</en_us></File>\n"
    "<DelFile><zh_cn>c</zh_cn><zh_tw>t</zh_tw><en_us>Delete $[src]</en_us></DelFile>\n"
    "</ActionDescString>\n";

// The descriptions for an install group of one AddRegister, on as many lines as kDescriptions
// (so that the places of the later lines stay the same).
const char kRegistryDescriptions[] =
    "<ActionDescString><AddRegister><zh_cn>c</zh_cn><zh_tw>t</zh_tw><en_us>e</en_us></AddRegister>"
    "<DelFile><zh_cn>c</zh_cn><zh_tw>t</zh_tw><en_us>d</en_us></DelFile></ActionDescString>\n\n\n\n";

// A small complete script; the parts can be replaced to make it faulty.
struct Script {
  std::string code = "{A}";
  std::string version = "1.2.3.4";
  std::string installDir = "$(pf32)\\Quill";
  std::string setupInfo;  // more SetupInfo children
  std::string customInfo = "<Dir>Quill</Dir>";
  std::string strings = Strings();
  std::string descriptions = kDescriptions;
  std::string install = "<File Src=\"$(srcroot)\\PackageFiles\\app.txt\" Dest=\"$(InstallDir)\\app.txt\"/>";
  std::string uninstall = "<Action name=\"Uninstall\"><DelFile Src=\"$(InstallDir)\\app.txt\"/></Action>";
  std::string extra;
  std::string Text() const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Config name=\"InstallConfig\">\n"
           "<SetupInfo><ProductCode>" +
           code +
           "</ProductCode><ProductName>$(NameValue)</ProductName>"
           "<Publisher>P</Publisher><Version>" +
           version + "</Version><InstallDir>" + installDir + "</InstallDir>" + setupInfo +
           "</SetupInfo>\n<CustomInfo>" + customInfo +
           "</CustomInfo>\n"
           "<CustomString><NameValue><zh_cn>c</zh_cn><zh_tw>t</zh_tw><en_us>Name</en_us></NameValue>\n" +
           strings + "</CustomString>\n" + descriptions + "<Action name=\"Insall\">" + install +
           "</Action>\n<Action name=\"Install Finish\"></Action>\n" + uninstall +
           "\n<Action name=\"Uninstall Finish\"></Action>\n" + extra + "</Config>\n";
  }
};

// A product folder: PackageFiles with the script, app.txt, a nested folder, an empty folder and
// an empty file.
inline std::wstring MakeProduct(const qtest::ScratchDir& dir, const std::wstring& name, const Script& script) {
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

inline void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The check's lines ("SetupScript.xml:28:23: error: ..."), errors or warnings.
inline std::vector<std::string> Problems(const std::wstring& product, bool errors) {
  std::vector<CheckProblem> problems;
  CheckProduct(product, &problems);
  std::vector<std::string> lines;
  for (const CheckProblem& p : problems)
    if (p.error == errors) lines.push_back(qtest::Utf8(CheckProblemLine(p)));
  return lines;
}

const char kNoUninstall[] =
    "SetupScript.xml:2:1: error: no Action group \"Uninstall\" (the uninstallation: after Uninstall is pressed, or at "
    "once with /S)\n";

// The start of a File element with a package source, for cases that add its Dest.
const std::string kFileStart = "<File Src=\"$(srcroot)\\PackageFiles\\app.txt\" ";

// A table of cases: each the small script changed, with the check's errors for it.
class CCheckCases {
 public:
  template <typename F>
  void Add(const char* what, F change, std::vector<std::string> errors) {
    Case c{what, Script(), std::move(errors)};
    change(c.script);
    m_cases.push_back(std::move(c));
  }
  // Each case in a product folder of its own: the errors as listed, and nothing else.
  void Run() const {
    for (const Case& c : m_cases) {
      qtest::ScratchDir dir(L"qqk");
      const std::wstring product = MakeProduct(dir, L"P", c.script);
      EXPECT_EQ(c.errors, Problems(product, true)) << c.what;
    }
  }

 private:
  struct Case {
    const char* what;
    Script script;
    std::vector<std::string> errors;
  };
  std::vector<Case> m_cases;
};

}  // namespace qcheck
