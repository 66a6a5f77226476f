// The check command: the script's text read for its places, then loaded and walked through
// CSetupScript, the factory and each action's own reading, with problems in words. The rules live
// beside it: CheckReferences, CheckElements, CheckValues, CheckPackageNames.
#include "tools/ScriptCheck.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "actions/ScriptNode.h"
#include "engine/SetupScript.h"
#include "text/CodePageString.h"
#include "text/Result.h"
#include "text/TextUtil.h"
#include "tools/CheckDuplicates.h"
#include "tools/CheckElements.h"
#include "tools/CheckPackageNames.h"
#include "tools/CheckReferences.h"
#include "tools/CheckSources.h"
#include "tools/CheckProtected.h"
#include "tools/CheckValues.h"
#include "tools/ScriptSchema.h"
#include "tools/ScriptText.h"

namespace {

const char* GroupRole(const GroupSpec& g) {
  if (strcmp(g.name, "Insall") == 0) return "install";
  if (strcmp(g.name, "Uninstall") == 0) return "uninstall";
  if (strcmp(g.name, "Install Finish") == 0) return "install finishing";
  return "uninstall finishing";
}

class CChecker {
 public:
  CChecker(const std::wstring& productDir, std::vector<CheckProblem>* problems)
      : m_report(problems), m_root(productDir) {
    while (!m_root.empty() && (m_root.back() == L'\\' || m_root.back() == L'/')) m_root.pop_back();
    m_root += L"\\";
    m_scriptPath = m_root + L"PackageFiles\\SetupScript.xml";
  }
  CChecker(const CChecker&) = delete;
  CChecker& operator=(const CChecker&) = delete;

  void RunNames() { CheckPackageFileNames(m_root, m_report); }

  void Run() {
    const DWORD attributes = GetFileAttributesW(m_scriptPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      m_report.Problem(true, L"PackageFiles\\SetupScript.xml", XmlPlace(), L"no such file in %ls", m_root.c_str());
      return;
    }
    if (m_script.Read(m_scriptPath, m_report)) {
      CReferenceCheck references(m_script, m_report, m_root, m_scriptPath);
      references.CheckReferences();
      references.CheckTexts();
      CheckDuplicates(m_script, m_report);
      if (references.UseClosedCopy()) RunEngine(references);
    }
    CheckPackageFileNames(m_root, m_report);
    CheckFaceFiles(m_root, m_report);
  }

 private:
  // The engine's own load and expansion in each language; the rest of the check on the first
  // language whose script expands.
  void RunEngine(CReferenceCheck& references) {
    bool walked = false;
    for (const LanguageSpec& language : kScriptLanguages) {
      CSetupScript script;
      const uint32_t loaded = script.LoadFile(references.EngineScript().c_str());
      if (loaded != Q_OK) {
        m_report.Error(XmlPlace{1, 1}, L"the script does not load (0x%08X%ls)", loaded,
                       loaded == Q_E_MALFORMED
                           ? L": no XML declaration, or an encoding other than utf-8, gbk, gb2312 or gb18030"
                           : L"");
        return;
      }
      script.SetLanguage(language.code);
      if (!script.DefineBuiltins(m_root.c_str())) {
        m_report.Error(XmlPlace(), L"the built-in folder variables could not be defined");
        return;
      }
      // The references told above (with their places) would stop the expansion: the rest is
      // checked on the script with the names it lacks in this language standing for empty texts.
      for (const std::string& name : references.ClosedNames())
        if (!references.IsBuiltin(name) && !m_script.Defined(name, language.name))
          (void)script.DefineVariable(name.c_str(), L"");
      const uint32_t expanded = script.Expand();
      if (expanded != Q_OK && references.Faults()) continue;
      if (expanded != Q_OK) {
        if (expanded == Q_E_SMALLBUF)
          m_report.Error(XmlPlace(),
                         L"[%hs] the expanded script outgrows twice its length (a value that refers to "
                         L"itself?)",
                         language.name);
        else
          m_report.Error(XmlPlace(), L"[%hs] the script does not expand (0x%08X)", language.name, expanded);
        continue;
      }
      if (!walked) {
        walked = true;
        CheckProductValues(script);
        CheckGroups(script);
      }
    }
  }

  void CheckProductValues(const CSetupScript& script) {
    for (const char* name : kProductValues) {
      CCodePageString value;
      XmlNode raw = m_script.SetupInfoChild(name);
      if (script.GetString(name, value) != Q_OK || !raw) {
        m_report.Error(m_script.setupInfo ? PlaceOf(m_script.setupInfo) : PlaceOf(m_script.config),
                       L"SetupInfo has no <%hs>", name);
        continue;
      }
      if (strcmp(name, "ProductCode") == 0) {
        const std::wstring problem = ProductCodeProblem(value.W());
        if (!problem.empty()) m_report.Warning(PlaceOf(raw), L"%ls", problem.c_str());
      }
      if (strcmp(name, "InstallDir") == 0) {
        const char* written = nullptr;
        const std::wstring problem =
            InstallDirProblem(value.W(), XmlGetText(raw, &written) == Q_OK && written ? written : "");
        if (!problem.empty()) m_report.Error(PlaceOf(raw), L"%ls", problem.c_str());
      }
      if (strcmp(name, "Version") == 0) {
        const std::wstring problem = VersionProblem(value.W());
        if (!problem.empty()) m_report.Error(PlaceOf(raw), L"%ls", problem.c_str());
      }
    }
  }

  void CheckGroups(const CSetupScript& script) {
    std::unique_ptr<CScriptNode> descriptions(script.FindGroup("ActionDescString", nullptr));
    if (!descriptions)
      m_report.Error(PlaceOf(m_script.config), L"no <ActionDescString> element: the progress shows no texts");
    // Action names that are none of the four groups', for the hint at a missing group.
    std::vector<std::string> others;
    std::vector<XmlNode> otherNodes;
    for (XmlNode group : m_script.groups) {
      std::string value;
      if (!ReadAttribute(group, "name", &value)) {
        m_report.Warning(PlaceOf(group), L"<Action> without a name attribute is never run");
        continue;
      }
      bool known = false;
      for (const GroupSpec& g : kScriptGroups) known = known || value == g.name;
      if (!known) {
        others.push_back(value);
        otherNodes.push_back(group);
      }
    }
    std::vector<bool> hinted(others.size(), false);
    const VariableTexts variables = WrittenVariables();
    CElementCheck elements(m_report, m_root, descriptions.get(), script, variables, BuiltinFolders(script));
    for (const GroupSpec& group : kScriptGroups) {
      std::unique_ptr<CScriptNode> tree(script.FindGroup("Action", group.name));
      XmlNode raw = m_script.RawGroup(group.name);
      if (!tree || !raw) {
        std::vector<const char*> names;
        for (const std::string& o : others) names.push_back(o.c_str());
        const char* closest = ClosestName(group.name, names.data(), names.size());
        if (closest) {
          const size_t i = (size_t)(std::find(names.begin(), names.end(), closest) - names.begin());
          hinted[i] = true;
          m_report.Problem(group.main, kScriptFile, PlaceOf(otherNodes[i]),
                           L"no Action group \"%hs\": found Action name=\"%ls\"; the %hs group is named \"%hs\"",
                           group.name, WideText(closest).c_str(), GroupRole(group), group.name);
        } else {
          m_report.Problem(group.main, kScriptFile, PlaceOf(m_script.config), L"no Action group \"%hs\" (%hs)",
                           group.name, group.when);
        }
        continue;
      }
      const std::vector<XmlNode> rawElements = ChildElements(raw);
      for (uint32_t i = 0; i < tree->GetChildCount(); ++i) {
        CScriptNode* element = tree->ChildAt(i);
        if (!element || i >= rawElements.size()) continue;
        elements.Check(group, element, rawElements[i]);
      }
    }
    for (size_t i = 0; i < others.size(); ++i)
      if (!hinted[i])
        m_report.Warning(PlaceOf(otherNodes[i]),
                         L"Action name=\"%ls\" is never run (the groups are \"Insall\", "
                         L"\"Install Finish\", \"Uninstall\" and \"Uninstall Finish\")",
                         WideText(others[i]).c_str());
  }

  // The variables as written (a localized one by its en_us text) and the built-in names the
  // script leaves to the engine.
  VariableTexts WrittenVariables() const {
    VariableTexts variables;
    for (const auto& entry : m_script.definitions) {
      XmlNode source = entry.second.element;
      if (!entry.second.allLanguages && XmlFindChild(source, "en_us", &source) != Q_OK) continue;
      const char* text = nullptr;
      variables.values[entry.first] = source && XmlGetText(source, &text) == Q_OK && text ? text : "";
    }
    for (const char* name : kBuiltinVariables)
      if (!m_script.DefinedAnywhere(name)) variables.builtins.insert(name);
    return variables;
  }

  // The built-in folders with their values on this machine (not the package's own folder or the
  // program's file).
  static std::vector<NamedFolder> BuiltinFolders(const CSetupScript& script) {
    std::vector<NamedFolder> folders;
    for (const char* name : kBuiltinVariables) {
      if (!strcmp(name, "srcroot") || !strcmp(name, "srcexe") || !strcmp(name, "language")) continue;
      CCodePageString value;
      if (script.GetString(name, value) == Q_OK && !value.IsEmpty()) folders.push_back({name, value.W(), true});
    }
    const struct {
      int csidl;
      const char* what;
    } shell[] = {{CSIDL_PROFILE, "the user's profile folder"},
                 {CSIDL_STARTMENU, "the user's start menu"},
                 {CSIDL_COMMON_STARTMENU, "the all-users start menu"},
                 {CSIDL_STARTUP, "the user's startup folder"},
                 {CSIDL_COMMON_STARTUP, "the all-users startup folder"}};
    for (const auto& s : shell) {
      wchar_t path[Q_PATH] = {};
      if (SHGetFolderPathW(nullptr, s.csidl, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK && path[0])
        folders.push_back({s.what, path, false});
    }
    return folders;
  }

  CCheckReport m_report;
  std::wstring m_root;  // with its closing backslash
  std::wstring m_scriptPath;
  CScriptText m_script;
};

}  // namespace

void CheckProduct(const std::wstring& productDir, std::vector<CheckProblem>* problems) {
  problems->clear();
  // The checker is a temporary that ends with this statement, so the script's temporary copy is
  // already deleted when the sorting starts.
  CChecker(productDir, problems).Run();
  // The script's problems in the order of its lines (those without a line first), then the
  // package's names.
  std::stable_sort(problems->begin(), problems->end(), [](const CheckProblem& a, const CheckProblem& b) {
    // Only the bare script name counts as the script. Problems of other files compare as equal
    // among themselves, and the stable sort then keeps them in the order they were found.
    const bool aScript = a.file == kScriptFile, bScript = b.file == kScriptFile;
    if (aScript != bScript) return aScript;
    if (!aScript) return false;
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
}

void CheckPackageNames(const std::wstring& productDir, std::vector<CheckProblem>* problems) {
  problems->clear();
  CChecker(productDir, problems).RunNames();
}

// CheckElement also uses this in the middle of a run, comparing the counts before and after a step
// to see whether it added an error.
size_t CountErrors(const std::vector<CheckProblem>& problems) {
  size_t n = 0;
  for (const CheckProblem& p : problems) n += p.error ? 1 : 0;
  return n;
}

// Gives "SetupScript.xml:12:5: error: ..." for row 12 and column 5, and "SetupScript.xml: error:
// ..." for row 0. CChecker uses the same line to recognise repeated problems, so anything left out
// of it here would also stop telling two problems apart.
std::wstring CheckProblemLine(const CheckProblem& p) {
  std::wstring line = p.file;
  if (p.row > 0) {
    line += L":" + std::to_wstring(p.row);
    if (p.column > 0) line += L":" + std::to_wstring(p.column);
  }
  line += p.error ? L": error: " : L": warning: ";
  return line + p.text;
}
