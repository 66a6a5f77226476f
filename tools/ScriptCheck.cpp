// The check command: the script through CSetupScript, the factory and each action's own reading,
// with problems in words.
#include "tools/ScriptCheck.h"

#include <windows.h>

#include <cstdarg>
#include <cwchar>
#include <memory>
#include <set>

#include "actions/ActionFactory.h"
#include "actions/ScriptNode.h"
#include "actions/SetupAction.h"
#include "engine/ActionContext.h"
#include "text/ProductVersion.h"
#include "engine/SetupScript.h"
#include "text/CodePageString.h"
#include "text/Result.h"
#include "text/TextUtil.h"
#include "xml/XmlDocument.h"

namespace {

// The strings the dialog and the runner ask for.
const char* const kRequiredStrings[] = {
    "IDS_MAIN_UI_INSTALL_TITLE", "IDS_MAIN_UI_UNINSTALL_TITLE", "IDS_WELCOME_INSTALL", "IDS_WELCOME_UNINSTALL",
    "IDS_BTN_INSTALL", "IDS_BTN_UNINSTALL", "IDS_BTN_CANCEL", "IDS_BTN_FININSH", "IDS_INSTAL_HIGHER_WARNING",
    "IDS_INSTANCE_EXISTED", "IDS_TIP_INSTALLING_PRODUCT", "IDS_TIP_UNINSTALLING_PRODUCT", "IDS_INSTALL_OK",
    "IDS_INSTALL_FAILED", "IDS_UNINSTALL_OK", "IDS_UNINSTALL_FAILED", "IDS_NEED_ADMIN"};
const char* const kProductValues[] = {"ProductCode", "ProductName", "Publisher", "Version", "InstallDir"};

struct Language {
  int32_t code;
  const char* name;
};
const Language kLanguages[] = {{1, "en_us"}, {0, "zh_cn"}, {2, "zh_tw"}};

struct Group {
  const char* name;
  bool main;  // run with descriptions by RunActions; the finishing groups only execute
};
const Group kGroups[] = {{"Insall", true}, {"Uninstall", true}, {"Install Finish", false}, {"Uninstall Finish", false}};

std::wstring Wide(const char* text) {
  CCodePageString s(text, CP_ACP, CCodePageString::kUtf8);
  return s.W();
}

class CChecker {
 public:
  CChecker(const std::wstring& productDir, std::vector<CheckProblem>* problems) : m_problems(*problems) {
    m_root = productDir;
    while (!m_root.empty() && (m_root.back() == L'\\' || m_root.back() == L'/')) m_root.pop_back();
    m_root += L"\\";
    m_scriptPath = m_root + L"PackageFiles\\SetupScript.xml";
  }

  void Run() {
    const DWORD attributes = GetFileAttributesW(m_scriptPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      Error(L"PackageFiles\\SetupScript.xml: no such file in %ls", m_root.c_str());
      return;
    }
    if (!ToAnsi(m_scriptPath, &m_scriptAnsi) || !ToAnsi(m_root, &m_rootAnsi)) {
      Error(L"%ls: the path cannot be written in the system's code page", m_scriptPath.c_str());
      return;
    }
    ReadRawScript();
    bool walked = false;
    for (const Language& language : kLanguages) {
      CSetupScript script;
      const uint32_t loaded = script.LoadFile(m_scriptAnsi.c_str());
      if (loaded != Q_OK) {
        Error(L"SetupScript.xml does not load (0x%08X%ls)", loaded, LoadReason(loaded));
        return;
      }
      script.SetLanguage(language.code);
      if (!script.DefineBuiltins(m_rootAnsi.c_str())) {
        Error(L"the built-in folder variables could not be defined");
        return;
      }
      const uint32_t expanded = script.Expand();
      if (expanded != Q_OK) {
        ExplainExpansion(language, expanded);
        continue;
      }
      for (const char* id : kRequiredStrings) {
        CCodePageString value;
        if (script.GetString(id, value) != Q_OK) Error(L"[%hs] no string %hs", language.name, id);
      }
      if (!walked) {
        walked = true;
        CheckProductValues(script);
        CheckGroups(script);
      }
    }
  }

 private:
  void Add(bool error, const wchar_t* format, va_list args) {
    wchar_t text[1024];
    BoundedFormatVW(text, 1024, format, args);
    if (!m_seen.insert(text).second) return;
    m_problems.push_back(CheckProblem{error, text});
  }
  void Error(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    Add(true, format, args);
    va_end(args);
  }
  void Warning(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    Add(false, format, args);
    va_end(args);
  }

  static bool ToAnsi(const std::wstring& text, std::string* out) {
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    std::vector<char> buffer(n);
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, buffer.data(), n, nullptr, &lossy);
    out->assign(buffer.data());
    return !lossy;
  }

  static const wchar_t* LoadReason(uint32_t code) {
    switch (code) {
      case Q_E_NOTXML: return L": not well-formed XML";
      case Q_E_INVALIDARG: return L": no Config element";
      case Q_E_MALFORMED: return L": no XML declaration or an unknown encoding";
      case Q_E_OPENFILE: return L": cannot be opened";
      default: return L"";
    }
  }

  // The script's own text and documents, for the reasons behind a failed expansion and for texts
  // missing in a language.
  void ReadRawScript() {
    uint8_t* text = nullptr;
    uint32_t length = 0;
    if (ReadWholeFile(m_scriptAnsi.c_str(), &text, &length) != Q_OK) return;
    m_text.assign(reinterpret_cast<const char*>(text), length);
    CXmlDocument doc = nullptr;
    const uint32_t parsed = XmlParseBuffer(reinterpret_cast<const char*>(text), (size_t)length + 1, &doc);
    FreeBuffer(&text);
    if (parsed != Q_OK) return;
    XmlDocumentPtr owner(doc);
    XmlNode config = nullptr;
    if (XmlFindChild(doc, "Config", &config) != Q_OK || !config) return;
    for (XmlNode section : Children(config)) {
      const char* sectionName = Name(section);
      const bool plain = strcmp(sectionName, "SetupInfo") == 0 || strcmp(sectionName, "CustomInfo") == 0;
      const bool localized = strcmp(sectionName, "CustomString") == 0 || strcmp(sectionName, "ActionDescString") == 0;
      if (!plain && !localized) continue;
      for (XmlNode item : Children(section)) {
        m_names.insert(Name(item));
        if (!localized) continue;
        for (const Language& language : kLanguages) {
          XmlNode text = nullptr;
          if (XmlFindChild(item, language.name, &text) != Q_OK || !text)
            Warning(L"%hs %hs has no %hs text", sectionName, Name(item), language.name);
        }
      }
    }
  }

  static std::vector<XmlNode> Children(XmlNode node) {
    uint32_t count = 0;
    if (XmlGetChildElements(node, nullptr, &count) != Q_OK || count == 0) return {};
    std::vector<XmlNode> children(count);
    if (XmlGetChildElements(node, children.data(), &count) != Q_OK) return {};
    children.resize(count);
    return children;
  }
  static const char* Name(XmlNode node) {
    const char* name = nullptr;
    return XmlGetName(node, &name) == Q_OK && name ? name : "";
  }

  // Names the references that expansion could not resolve: unterminated ones, and names that are
  // neither the script's variables nor built-ins.
  void ExplainExpansion(const Language& language, uint32_t code) {
    CSetupScript builtins;
    const bool haveBuiltins = builtins.LoadFile(m_scriptAnsi.c_str()) == Q_OK && builtins.DefineBuiltins(m_rootAnsi.c_str());
    bool named = false;
    for (size_t at = m_text.find("$("); at != std::string::npos; at = m_text.find("$(", at + 2)) {
      const size_t close = m_text.find(')', at + 2);
      if (close == std::string::npos) {
        Error(L"an unterminated $( reference");
        named = true;
        break;
      }
      const std::string name = m_text.substr(at + 2, close - at - 2);
      CCodePageString value;
      if (m_names.count(name) || (haveBuiltins && builtins.GetString(name.c_str(), value) == Q_OK)) continue;
      Error(L"$(%ls) names no variable", Wide(name.c_str()).c_str());
      named = true;
    }
    if (!named) {
      if (code == Q_E_SMALLBUF)
        Error(L"[%hs] the expanded script outgrows twice its length (a value that refers to itself?)", language.name);
      else
        Error(L"[%hs] the script does not expand (0x%08X)", language.name, code);
    }
  }

  void CheckProductValues(const CSetupScript& script) {
    for (const char* name : kProductValues) {
      CCodePageString value;
      if (script.GetString(name, value) != Q_OK) {
        Error(L"SetupInfo has no %hs", name);
        continue;
      }
      ProductVersion version;
      if (strcmp(name, "Version") == 0 && ParseProductVersion(value.W(), &version) != Q_OK)
        Error(L"Version \"%ls\" is not a version of four numbers", value.W());
    }
  }

  void CheckGroups(const CSetupScript& script) {
    std::unique_ptr<CScriptNode> descriptions(script.FindGroup("ActionDescString", nullptr));
    if (!descriptions) Error(L"no ActionDescString element");
    CActionFactory factory;
    CActionContext context;
    for (const Group& group : kGroups) {
      std::unique_ptr<CScriptNode> tree(script.FindGroup("Action", group.name));
      if (!tree) {
        if (group.main)
          Error(L"no Action group \"%hs\"", group.name);
        else
          Warning(L"no Action group \"%hs\"", group.name);
        continue;
      }
      for (uint32_t i = 0; i < tree->GetChildCount(); ++i) {
        CScriptNode* element = tree->ChildAt(i);
        if (!element) continue;
        CheckElement(factory, context, descriptions.get(), group, i + 1, element);
      }
    }
  }

  void CheckElement(CActionFactory& factory, CActionContext& context, CScriptNode* descriptions, const Group& group,
                    uint32_t index, CScriptNode* element) {
    const char* name = element->GetName() ? element->GetName() : "";
    wchar_t where[200];
    BoundedFormatW(where, 200, L"Action \"%hs\", element %u <%hs>", group.name, index, name);
    std::unique_ptr<CSetupAction> action(factory.Create(element));
    if (!action) {
      if (group.main)
        Error(L"%ls: no action class takes this element", where);
      else
        Warning(L"%ls: no action class takes this element; the finishing run skips it", where);
      return;
    }
    const uint32_t read = action->ReadAttributes(0);
    if (read != Q_OK) {
      Error(L"%ls: its attributes do not read (0x%08X%ls)", where, read,
            read == Q_E_NOATTR ? L": a required attribute is missing"
                               : read == Q_E_INVALIDARG ? L": a required attribute is empty" : L"");
      return;
    }
    if (group.main && descriptions) {
      CCodePageString text;
      const uint32_t described = action->Describe(descriptions, &context, text);
      if (described == Q_E_NODESC)
        Error(L"%ls: no description template %hs in ActionDescString", where, name);
      else if (described != Q_OK)
        Error(L"%ls: its description fails (0x%08X)", where, described);
    }
    CCodePageString source;
    if (element->GetAttribute("Src", source) == Q_OK && !source.IsEmpty()) {
      // A folder source may end in "\*": its contents.
      std::wstring src = source.W();
      if (src.back() == L'*') src.pop_back();
      if (_wcsnicmp(src.c_str(), m_root.c_str(), m_root.size()) == 0 && GetFileAttributesW(src.c_str()) == INVALID_FILE_ATTRIBUTES)
        Error(L"%ls: Src names no file of the package: %ls", where, source.W() + m_root.size());
    }
  }

  std::vector<CheckProblem>& m_problems;
  std::set<std::wstring> m_seen;
  std::wstring m_root;  // with its closing backslash
  std::wstring m_scriptPath;
  std::string m_rootAnsi;
  std::string m_scriptAnsi;
  std::string m_text;
  std::set<std::string> m_names;
};

}  // namespace

void CheckProduct(const std::wstring& productDir, std::vector<CheckProblem>* problems) {
  problems->clear();
  CChecker(productDir, problems).Run();
}

size_t CountErrors(const std::vector<CheckProblem>& problems) {
  size_t n = 0;
  for (const CheckProblem& p : problems) n += p.error ? 1 : 0;
  return n;
}
