// The check command: the script's text read for its places, then loaded and walked through
// CSetupScript, the factory and each action's own reading, with problems in words.
#include "tools/ScriptCheck.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <set>

#include "actions/ActionFactory.h"
#include "actions/ScriptNode.h"
#include "actions/SetupAction.h"
#include "engine/ActionContext.h"
#include "engine/ArchiveIndex.h"
#include "text/ProductVersion.h"
#include "engine/SetupScript.h"
#include "text/CodePageString.h"
#include "text/Result.h"
#include "sys/Handles.h"
#include "text/TextUtil.h"
#include "tools/FolderTree.h"
#include "tools/PackageEmbed.h"
#include "tools/ScriptSchema.h"
#include "xml/XmlDocument.h"
#include "xml/XmlPosition.h"

namespace {

const wchar_t kScriptFile[] = L"SetupScript.xml";

std::wstring Wide(const std::string& text) {
  CCodePageString s(text.c_str(), CP_ACP, CCodePageString::kUtf8);
  return s.W();
}

// A value as it is shown in a message: on one line, cut when long.
std::wstring Shown(const std::string& value) {
  std::string s;
  for (char c : value) s += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  if (s.size() > 80) s = s.substr(0, 77) + "...";
  return Wide(s);
}

std::vector<XmlNode> Children(XmlNode node) {
  uint32_t count = 0;
  if (!node || XmlGetChildElements(node, nullptr, &count) != Q_OK || count == 0) return {};
  std::vector<XmlNode> children(count);
  if (XmlGetChildElements(node, children.data(), &count) != Q_OK) return {};
  children.resize(count);
  return children;
}
std::string Name(XmlNode node) {
  const char* name = nullptr;
  return node && XmlGetName(node, &name) == Q_OK && name ? name : "";
}
bool Attribute(XmlNode node, const char* name, std::string* value) {
  const char* v = nullptr;
  if (!node || XmlGetAttribute(node, name, &v) != Q_OK || !v) return false;
  value->assign(v);
  return true;
}
XmlPlace PlaceOf(XmlNode node) {
  XmlPlace place;
  (void)XmlGetPlace(node, &place);  // no place: row 0
  return place;
}
bool Before(const XmlPlace& a, const XmlPlace& b) { return a.row < b.row || (a.row == b.row && a.column <= b.column); }

bool IsNameByte(unsigned char c) { return isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':' || c >= 0x80; }

std::string Join(const char* const* values) {
  std::string s;
  for (const char* const* v = values; *v; ++v) s += (s.empty() ? "" : ", ") + std::string(*v);
  return s;
}

// A reference $(name) in the raw text.
struct Reference {
  size_t offset;
  std::string name;
  bool closed;
  XmlPlace place;
};

// A variable the script defines: in all languages (SetupInfo, CustomInfo) or in those its
// localized entry has a text for.
struct Definition {
  std::string section;
  XmlNode element;
  bool allLanguages = false;
  std::set<std::string> languages;
};

class CChecker {
 public:
  ~CChecker() {
    if (!m_copy.empty()) DeleteFileW(m_copy.c_str());
  }
  CChecker(const CChecker&) = delete;
  CChecker& operator=(const CChecker&) = delete;

  CChecker(const std::wstring& productDir, std::vector<CheckProblem>* problems) : m_problems(*problems) {
    m_root = productDir;
    while (!m_root.empty() && (m_root.back() == L'\\' || m_root.back() == L'/')) m_root.pop_back();
    m_root += L"\\";
    m_scriptPath = m_root + L"PackageFiles\\SetupScript.xml";
  }

  void RunNames() { CheckPackageNames(); }

  void Run() {
    const DWORD attributes = GetFileAttributesW(m_scriptPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      Problem(true, L"PackageFiles\\SetupScript.xml", XmlPlace(), L"no such file in %ls", m_root.c_str());
      return;
    }
    if (ReadRaw()) {
      CheckReferences();
      CheckTexts();
      if (UseClosedCopy()) RunEngine();
    }
    CheckPackageNames();
    CheckFaceFiles();
  }

 private:
  // Problems.
  void Add(bool error, const std::wstring& file, const XmlPlace& place, const wchar_t* format, va_list args) {
    wchar_t text[2048];
    (void)BoundedFormatVW(text, 2048, format, args);  // a longer message is cut
    CheckProblem p{error, file, place.row, place.column, text};
    if (!m_seen.insert(CheckProblemLine(p)).second) return;
    m_problems.push_back(p);
  }
  void Problem(bool error, const std::wstring& file, const XmlPlace& place, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    Add(error, file, place, format, args);
    va_end(args);
  }
  void Error(const XmlPlace& place, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    Add(true, kScriptFile, place, format, args);
    va_end(args);
  }
  void Warning(const XmlPlace& place, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    Add(false, kScriptFile, place, format, args);
    va_end(args);
  }

  // The place of a byte offset of the text, counted as the parser counts (a tab is one column).
  XmlPlace PlaceAt(size_t offset) const {
    XmlPlace place{1, 1};
    for (size_t i = 0; i < offset && i < m_text.size(); ++i) {
      const unsigned char c = (unsigned char)m_text[i];
      if (c == '\n' || (c == '\r' && (i + 1 >= m_text.size() || m_text[i + 1] != '\n'))) {
        ++place.row;
        place.column = 1;
      } else if ((c & 0xC0) != 0x80 && c != '\r') {
        ++place.column;
      }
    }
    return place;
  }

  // The raw text parsed for its places; the sections and the variables they define.
  bool ReadRaw() {
    std::vector<uint8_t> bytes;
    const uint32_t read = ReadScriptFile(m_scriptPath.c_str(), &bytes);
    if (read != Q_OK) {
      Error(XmlPlace(), L"cannot be read (0x%08X)", read);
      return false;
    }
    m_text.assign(bytes.begin(), bytes.end());
    if (m_text.compare(0, 3, "\xEF\xBB\xBF") == 0)
      m_text.erase(0, 3);
    else if (m_text.compare(0, 2, "\xFE\xFF") == 0)
      m_text.erase(0, 2);
    CXmlDocument doc = nullptr;
    XmlParseFault fault;
    const uint32_t parsed = XmlParseWithPlaces(m_text.c_str(), &doc, &fault);
    if (parsed != Q_OK) {
      if (parsed == Q_E_NOTXML)
        Error(fault.place, L"not well-formed XML: %hs", fault.description);
      else
        Error(XmlPlace(), L"cannot be parsed (0x%08X)", parsed);
      return false;
    }
    m_raw.reset(doc);
    std::vector<XmlNode> top = Children(doc);
    if (top.empty()) {
      Error(XmlPlace{1, 1}, L"no root element; the script's root element is <Config>");
      return false;
    }
    if (Name(top[0]) != "Config") {
      Error(PlaceOf(top[0]), L"the root element is <%ls>; the script's root element is <Config>",
            Wide(Name(top[0])).c_str());
      return false;
    }
    m_config = top[0];
    for (XmlNode section : Children(m_config)) {
      const std::string sectionName = Name(section);
      const bool plain = sectionName == "SetupInfo" || sectionName == "CustomInfo";
      const bool localized = sectionName == "CustomString" || sectionName == "ActionDescString";
      if (sectionName == "Action") m_groups.push_back(section);
      if (sectionName == "ActionDescString" && !m_descriptions) m_descriptions = section;
      if (sectionName == "CustomString" && !m_strings) m_strings = section;
      if (sectionName == "SetupInfo" && !m_setupInfo) m_setupInfo = section;
      if (!plain && !localized) continue;
      for (XmlNode item : Children(section)) {
        Definition& d = m_definitions[Name(item)];
        if (!d.element) {
          d.section = sectionName;
          d.element = item;
        }
        if (plain) {
          d.allLanguages = true;
          continue;
        }
        for (const LanguageSpec& language : kScriptLanguages) {
          XmlNode text = nullptr;
          if (XmlFindChild(item, language.name, &text) == Q_OK && text) d.languages.insert(language.name);
        }
      }
    }
    return true;
  }

  bool Defined(const std::string& name, const char* language) const {
    auto it = m_definitions.find(name);
    if (it == m_definitions.end()) return false;
    return it->second.allLanguages || it->second.languages.count(language) != 0;
  }
  bool DefinedAnywhere(const std::string& name) const { return m_definitions.count(name) != 0; }

  // The element whose markup starts last before a place, and the attribute of it whose value
  // holds the text, for naming where a reference stands.
  std::wstring Where(const XmlPlace& place, const std::string& reference) const {
    XmlNode best = nullptr;
    Walk(m_config, [&](XmlNode node) {
      if (Before(PlaceOf(node), place)) best = node;
    });
    if (!best) return L"";
    std::wstring where = L"<" + Wide(Name(best)) + L">";
    uint32_t count = 0;
    if (XmlGetAttributeNames(best, nullptr, &count) == Q_OK && count) {
      std::vector<const char*> names(count);
      (void)XmlGetAttributeNames(best, names.data(), &count);  // the count came from the call above
      for (const char* name : names) {
        std::string value;
        XmlPlace at;
        if (Attribute(best, name, &value) && value.find(reference) != std::string::npos &&
            XmlGetAttributePlace(best, name, &at) == Q_OK && Before(at, place)) {
          where += L" " + Wide(name) + L"=\"" + Shown(value) + L"\"";
          break;
        }
      }
    }
    return where + L": ";
  }
  template <typename F>
  static void Walk(XmlNode node, F f) {
    for (XmlNode child : Children(node)) {
      f(child);
      Walk(child, f);
    }
  }

  bool InComment(size_t offset) const {
    const size_t open = m_text.rfind("<!--", offset);
    if (open == std::string::npos) return false;
    const size_t close = m_text.find("-->", open);
    return close == std::string::npos || close > offset;
  }

  // Every $( reference: closed, and naming a variable of every language. The names that make a
  // language's expansion fail are remembered, so that the engine's failure is not told twice.
  void CheckReferences() {
    for (size_t at = m_text.find("$("); at != std::string::npos; at = m_text.find("$(", at + 2)) {
      size_t end = at + 2;
      while (end < m_text.size() && IsNameByte((unsigned char)m_text[end])) ++end;
      const std::string name = m_text.substr(at + 2, end - at - 2);
      const XmlPlace place = PlaceAt(at);
      m_referenced.insert(name);
      const std::wstring comment = InComment(at) ? L" (in a comment, which is expanded too)" : L"";
      if (end >= m_text.size() || m_text[end] != ')') {
        m_referenceFaults = true;
        m_unclosed.push_back(at);
        Error(place, L"%ls$(%ls is not closed: a \")\" is missing after the name%ls",
              InComment(at) ? L"" : Where(place, "$(" + name).c_str(), Wide(name).c_str(), comment.c_str());
        continue;
      }
      m_closed.insert(name);
      if (IsBuiltin(name)) continue;
      if (!DefinedAnywhere(name)) {
        m_referenceFaults = true;
        const char* closest = NearestVariable(name);
        Error(place, L"%ls$(%ls) names no variable%ls%ls%ls%ls", InComment(at) ? L"" : Where(place, "$(" + name + ")").c_str(),
              Wide(name).c_str(), comment.c_str(), closest ? L"; did you mean $(" : L"", closest ? Wide(closest).c_str() : L"",
              closest ? L")?" : L"");
        continue;
      }
      for (const LanguageSpec& language : kScriptLanguages)
        if (!Defined(name, language.name)) m_referenceFaults = true;  // told once, at the entry (CheckTexts)
    }
  }

  bool IsBuiltin(const std::string& name) {
    if (!m_builtinsRead) {
      m_builtinsRead = true;
      CSetupScript script;
      if (script.LoadFile(m_scriptPath.c_str()) == Q_OK && script.DefineBuiltins(m_root.c_str())) {
        for (const char* b : {"pf32", "pf", "pf64", "sys32", "sys", "sys64", "win", "userappdata", "commonappdata",
                              "usercommon", "userprograms", "commonprograms", "srcroot", "userdesktop",
                              "commondesktop", "srcexe", "language"}) {
          CCodePageString value;
          if (!DefinedAnywhere(b) && script.GetString(b, value) == Q_OK) m_builtins.insert(b);
        }
      }
    }
    return m_builtins.count(name) != 0;
  }
  const char* NearestVariable(const std::string& name) {
    std::vector<const char*> names;
    for (const auto& d : m_definitions) names.push_back(d.first.c_str());
    for (const std::string& b : m_builtins) names.push_back(b.c_str());
    return ClosestName(name.c_str(), names.data(), names.size());
  }

  // Texts: each entry of CustomString and ActionDescString that lacks a language, once; an error
  // when something uses it (a string id the program asks for, a reference, the template of an
  // element of a main group), else a warning. Each string id the program asks for that the script
  // does not define at all, once.
  void CheckTexts() {
    std::set<std::string> usedElements;
    for (XmlNode group : m_groups) {
      std::string name;
      if (!Attribute(group, "name", &name)) continue;
      for (const GroupSpec& g : kScriptGroups)
        if (g.main && name == g.name)
          for (XmlNode element : Children(group)) usedElements.insert(Name(element));
    }
    std::set<std::string> required;
    for (const StringSpec& s : kRequiredStrings) required.insert(s.id);
    for (const auto& entry : m_definitions) {
      const Definition& d = entry.second;
      if (d.allLanguages) continue;
      const bool used = required.count(entry.first) || m_referenced.count(entry.first) ||
                        (d.section == "ActionDescString" && usedElements.count(entry.first));
      for (const LanguageSpec& language : kScriptLanguages) {
        if (d.languages.count(language.name)) continue;
        if (used)
          Error(PlaceOf(d.element), L"<%ls> in %ls has no <%hs> text", Wide(entry.first).c_str(),
                Wide(d.section).c_str(), language.name);
        else
          Warning(PlaceOf(d.element), L"<%ls> in %ls has no <%hs> text", Wide(entry.first).c_str(),
                  Wide(d.section).c_str(), language.name);
      }
    }
    for (const StringSpec& s : kRequiredStrings) {
      if (DefinedAnywhere(s.id)) continue;
      Error(m_strings ? PlaceOf(m_strings) : PlaceOf(m_config), L"CustomString has no <%hs> (%hs)", s.id, s.use);
    }
  }

  // A reference left open stops every expansion: the engine then reads a copy of the script in
  // the temporary folder with each such "$(" made a plain "(" (the places stay the same), so that
  // the rest is still checked. False when the copy cannot be written.
  bool UseClosedCopy() {
    m_engineScript = m_scriptPath;
    if (m_unclosed.empty()) return true;
    std::string text = m_text;
    for (size_t at : m_unclosed) text[at] = ' ';
    wchar_t folder[Q_PATH];
    const DWORD n = GetTempPathW(Q_PATH, folder);
    if (n == 0 || n >= Q_PATH) return false;
    wchar_t name[Q_PATH];
    if (!GetTempFileNameW(folder, L"qsc", 0, name)) return false;
    m_copy = name;
    CFileHandle file(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.Get(), text.data(), (DWORD)text.size(), &written, nullptr) || written != text.size())
      return false;
    file.Reset();
    m_engineScript = m_copy;
    return true;
  }

  // The engine's own load and expansion in each language; the rest of the check on the first
  // language whose script expands.
  void RunEngine() {
    bool walked = false;
    for (const LanguageSpec& language : kScriptLanguages) {
      CSetupScript script;
      const uint32_t loaded = script.LoadFile(m_engineScript.c_str());
      if (loaded != Q_OK) {
        Error(XmlPlace{1, 1}, L"the script does not load (0x%08X%ls)", loaded,
              loaded == Q_E_MALFORMED ? L": no XML declaration, or an encoding other than utf-8, gbk, gb2312 or gb18030"
                                      : L"");
        return;
      }
      script.SetLanguage(language.code);
      if (!script.DefineBuiltins(m_root.c_str())) {
        Error(XmlPlace(), L"the built-in folder variables could not be defined");
        return;
      }
      // The references told above (with their places) would stop the expansion: the rest is
      // checked on the script with the names it lacks in this language standing for empty texts.
      for (const std::string& name : m_closed)
        if (!IsBuiltin(name) && !Defined(name, language.name)) (void)script.DefineVariable(name.c_str(), L"");
      const uint32_t expanded = script.Expand();
      if (expanded != Q_OK && m_referenceFaults) continue;
      if (expanded != Q_OK) {
        if (expanded == Q_E_SMALLBUF)
          Error(XmlPlace(), L"[%hs] the expanded script outgrows twice its length (a value that refers to itself?)",
                language.name);
        else
          Error(XmlPlace(), L"[%hs] the script does not expand (0x%08X)", language.name, expanded);
        continue;
      }
      if (!walked) {
        walked = true;
        CheckProductValues(script);
        CheckGroups(script);
      }
    }
  }

  XmlNode SetupInfoChild(const char* name) const {
    XmlNode child = nullptr;
    if (m_setupInfo && XmlFindChild(m_setupInfo, name, &child) == Q_OK) return child;
    return nullptr;
  }

  void CheckProductValues(const CSetupScript& script) {
    for (const char* name : kProductValues) {
      CCodePageString value;
      XmlNode raw = SetupInfoChild(name);
      if (script.GetString(name, value) != Q_OK || !raw) {
        Error(m_setupInfo ? PlaceOf(m_setupInfo) : PlaceOf(m_config), L"SetupInfo has no <%hs>", name);
        continue;
      }
      if (strcmp(name, "Version") == 0) CheckVersion(value.W(), PlaceOf(raw));
    }
  }

  void CheckVersion(const std::wstring& text, const XmlPlace& place) {
    ProductVersion version;
    if (ParseProductVersion(text.c_str(), &version) != Q_OK) {
      Error(place, L"<Version> \"%ls\": not a version of four numbers (such as 1.2.0.7)", text.c_str());
      return;
    }
    // The parser keeps 16 bits of each part; a larger part would silently become another version.
    std::wstring part;
    std::wstring cleaned;
    for (wchar_t c : text) {
      if (c == L' ') continue;
      cleaned += c == L',' ? L'.' : c;
    }
    cleaned += L'.';
    for (wchar_t c : cleaned) {
      if (c != L'.') {
        part += c;
        continue;
      }
      const unsigned long long n = wcstoull(part.c_str(), nullptr, 10);
      if (part.size() > 5 || n > 65535) {
        Error(place, L"<Version> \"%ls\": the part %ls is above 65535 (each part of a version is 0 to 65535)",
              text.c_str(), part.c_str());
        return;
      }
      part.clear();
    }
  }

  // The raw group element that FindGroup would find for the name: the first Action so named.
  XmlNode RawGroup(const char* name) const {
    for (XmlNode group : m_groups) {
      std::string value;
      if (Attribute(group, "name", &value) && value == name) return group;
    }
    return nullptr;
  }

  void CheckGroups(const CSetupScript& script) {
    std::unique_ptr<CScriptNode> descriptions(script.FindGroup("ActionDescString", nullptr));
    if (!descriptions) Error(PlaceOf(m_config), L"no <ActionDescString> element: the progress shows no texts");
    // Action names that are none of the four groups', for the hint at a missing group.
    std::vector<std::string> others;
    std::vector<XmlNode> otherNodes;
    for (XmlNode group : m_groups) {
      std::string value;
      if (!Attribute(group, "name", &value)) {
        Warning(PlaceOf(group), L"<Action> without a name attribute is never run");
        continue;
      }
      bool known = false;
      for (const GroupSpec& g : kScriptGroups) known = known || value == g.name;
      if (!known) {
        others.push_back(value);
        otherNodes.push_back(group);
      }
    }
    std::set<size_t> hinted;
    CActionFactory factory;
    CActionContext context;
    for (const GroupSpec& group : kScriptGroups) {
      std::unique_ptr<CScriptNode> tree(script.FindGroup("Action", group.name));
      XmlNode raw = RawGroup(group.name);
      if (!tree || !raw) {
        std::vector<const char*> names;
        for (const std::string& o : others) names.push_back(o.c_str());
        const char* closest = ClosestName(group.name, names.data(), names.size());
        if (closest) {
          const size_t i = (size_t)(std::find(names.begin(), names.end(), closest) - names.begin());
          hinted.insert(i);
          Problem(group.main, kScriptFile, PlaceOf(otherNodes[i]),
                  L"no Action group \"%hs\": found Action name=\"%ls\"; the %hs group is named \"%hs\"", group.name,
                  Wide(closest).c_str(), GroupRole(group), group.name);
        } else {
          Problem(group.main, kScriptFile, PlaceOf(m_config), L"no Action group \"%hs\" (%hs)", group.name, group.when);
        }
        continue;
      }
      const std::vector<XmlNode> rawElements = Children(raw);
      for (uint32_t i = 0; i < tree->GetChildCount(); ++i) {
        CScriptNode* element = tree->ChildAt(i);
        if (!element || i >= rawElements.size()) continue;
        CheckElement(factory, context, descriptions.get(), group, element, rawElements[i]);
      }
    }
    for (size_t i = 0; i < others.size(); ++i)
      if (!hinted.count(i))
        Warning(PlaceOf(otherNodes[i]), L"Action name=\"%ls\" is never run (the groups are \"Insall\", \"Install "
                L"Finish\", \"Uninstall\" and \"Uninstall Finish\")", Wide(others[i]).c_str());
  }

  static const char* GroupRole(const GroupSpec& g) {
    if (strcmp(g.name, "Insall") == 0) return "install";
    if (strcmp(g.name, "Uninstall") == 0) return "uninstall";
    if (strcmp(g.name, "Install Finish") == 0) return "install finishing";
    return "uninstall finishing";
  }

  void CheckElement(CActionFactory& factory, CActionContext& context, CScriptNode* descriptions, const GroupSpec& group,
                    CScriptNode* element, XmlNode raw) {
    const std::string name = element->GetName() ? element->GetName() : "";
    const XmlPlace place = PlaceOf(raw);
    std::unique_ptr<CSetupAction> action(factory.Create(element));
    const ElementSpec* schema = FindElementSpec(name.c_str());
    if (!action || !schema) {
      size_t count = 0;
      const ElementSpec* all = ScriptElements(&count);
      std::vector<const char*> names;
      for (size_t i = 0; i < count; ++i) names.push_back(all[i].name);
      const char* closest = ClosestName(name.c_str(), names.data(), names.size());
      wchar_t hint[128] = L"";
      if (closest) (void)BoundedFormatW(hint, 128, L"; did you mean %hs?", closest);
      Problem(group.main, kScriptFile, place, L"<%ls>: no action element is named so%ls%ls", Wide(name).c_str(), hint,
              group.main ? L"" : L" (the finishing run skips it)");
      return;
    }
    const size_t before = CountErrors(m_problems);
    CheckAttributes(*schema, element, raw);
    const uint32_t read = action->ReadAttributes(0);
    if (read != Q_OK && CountErrors(m_problems) == before)
      Error(place, L"<%ls>: its attributes do not read (0x%08X)", Wide(name).c_str(), read);
    if (read != Q_OK) return;
    if (group.main && descriptions && !m_templateTold.count(name)) {
      CCodePageString text;
      const uint32_t described = action->Describe(descriptions, &context, text);
      if (described == Q_E_NODESC) {
        m_templateTold.insert(name);
        Error(place, L"<%ls>: no description template <%ls> in ActionDescString", Wide(name).c_str(),
              Wide(name).c_str());
      } else if (described != Q_OK) {
        Error(place, L"<%ls>: its description fails (0x%08X)", Wide(name).c_str(), described);
      }
    }
    CCodePageString source;
    if (element->GetAttribute("Src", source) == Q_OK && !source.IsEmpty()) {
      // A folder source may end in "\*": its contents.
      std::wstring src = source.W();
      if (src.back() == L'*') src.pop_back();
      if (_wcsnicmp(src.c_str(), m_root.c_str(), m_root.size()) == 0 && GetFileAttributesW(src.c_str()) == INVALID_FILE_ATTRIBUTES) {
        XmlPlace at = place;
        (void)XmlGetAttributePlace(raw, "Src", &at);  // none: the element's place
        Error(at, L"<%ls> Src: names no file of the package: %ls", Wide(name).c_str(), source.W() + m_root.size());
      }
    }
  }

  // The attributes as written against the table: unknown names, required ones, values.
  void CheckAttributes(const ElementSpec& schema, CScriptNode* element, XmlNode raw) {
    const std::wstring name = Wide(schema.name);
    const XmlPlace place = PlaceOf(raw);
    uint32_t count = 0;
    std::vector<const char*> written;
    if (XmlGetAttributeNames(raw, nullptr, &count) == Q_OK && count) {
      written.resize(count);
      (void)XmlGetAttributeNames(raw, written.data(), &count);  // the count came from the call above
    }
    std::vector<const char*> valid;
    for (size_t i = 0; i < schema.attributeCount; ++i) valid.push_back(schema.attributes[i].name);
    for (const char* attribute : written) {
      if (FindAttributeSpec(schema, attribute)) continue;
      std::string value;
      Attribute(raw, attribute, &value);
      XmlPlace at;
      (void)XmlGetAttributePlace(raw, attribute, &at);  // a written attribute has a place
      const char* closest = ClosestName(attribute, valid.data(), valid.size());
      std::string list;
      for (const char* v : valid) list += (list.empty() ? "" : ", ") + std::string(v);
      if (closest)
        Error(at, L"<%ls> %hs=\"%ls\": no %ls action reads %hs; did you mean %hs?", name.c_str(), attribute,
              Shown(value).c_str(), name.c_str(), attribute, closest);
      else
        Error(at, L"<%ls> %hs=\"%ls\": no %ls action reads %hs (it reads %hs)", name.c_str(), attribute,
              Shown(value).c_str(), name.c_str(), attribute, list.c_str());
    }

    std::string type;
    const bool creating = schema.name == std::string("SetAppTaskScheduler") && Attribute(raw, "Type", &type) && type == "Create";
    for (size_t i = 0; i < schema.attributeCount; ++i) {
      const AttributeSpec& a = schema.attributes[i];
      std::string rawValue;
      const bool present = Attribute(raw, a.name, &rawValue);
      const bool required = a.requiredAlways || (creating && (strcmp(a.name, "AppPath") == 0 || strcmp(a.name, "Interval") == 0));
      XmlPlace at = place;
      if (present) (void)XmlGetAttributePlace(raw, a.name, &at);  // none: the element's place
      if (!present) {
        if (required)
          Error(place, L"<%ls>: the required attribute %hs is missing%ls", name.c_str(), a.name,
                strcmp(a.name, "ValueType") == 0 ? L" (without it the value is not written)" : L"");
        continue;
      }
      CCodePageString expanded;
      (void)element->GetAttribute(a.name, expanded);  // present; a failure reads as empty below
      const std::string value = expanded.A();
      if (value.empty()) {
        if (required || a.nonEmptyWhenPresent)
          Error(at, L"<%ls> %hs=\"%ls\": %hs must not be empty", name.c_str(), a.name, Shown(rawValue).c_str(), a.name);
        continue;
      }
      CheckValue(schema, a, value, rawValue, at);
    }
    if (schema.name == std::string("KillProcess")) {
      std::string pid;
      if (!Attribute(raw, "Name", &pid) && element->GetIntAttribute("Pid", 0) == 0)
        Error(place, L"<KillProcess>: neither Name nor a non-zero Pid names a process");
    }
  }

  void CheckValue(const ElementSpec& schema, const AttributeSpec& a, const std::string& value, const std::string& rawValue,
                  const XmlPlace& at) {
    const std::wstring name = Wide(schema.name);
    const std::wstring shown = Shown(rawValue);
    switch (a.kind) {
      case AttrKind::kChoice: {
        for (const char* const* v = a.values; *v; ++v)
          if (value == *v) return;
        std::vector<const char*> values;
        for (const char* const* v = a.values; *v; ++v) values.push_back(*v);
        const char* closest = ClosestName(value.c_str(), values.data(), values.size());
        const wchar_t* what = a.values == kRegistryRoots ? L"not a registry root"
                              : a.values == kValueTypes ? L"not a value type the action writes"
                                                        : L"not one of the values";
        if (closest)
          Error(at, L"<%ls> %hs=\"%ls\": %ls; did you mean %hs? (valid: %hs)", name.c_str(), a.name, shown.c_str(),
                what, closest, Join(a.values).c_str());
        else
          Error(at, L"<%ls> %hs=\"%ls\": %ls (valid: %hs)", name.c_str(), a.name, shown.c_str(), what,
                Join(a.values).c_str());
        return;
      }
      case AttrKind::kBool:
        if (CompareNoCase(value.c_str(), "true") != 0 && CompareNoCase(value.c_str(), "false") != 0)
          Error(at, L"<%ls> %hs=\"%ls\": reads as false; write \"true\" or \"false\"", name.c_str(), a.name,
                shown.c_str());
        return;
      case AttrKind::kInt: {
        const char* p = value.c_str();
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '-' || *p == '+') ++p;
        if (!isdigit((unsigned char)*p))
          Error(at, L"<%ls> %hs=\"%ls\": not a number; it reads as %hs", name.c_str(), a.name, shown.c_str(),
                a.defaultValue ? a.defaultValue : "0");
        return;
      }
      case AttrKind::kText:
        if (strcmp(a.name, "os") == 0 && value != "os64")
          Error(at, L"<%ls> os=\"%ls\": only \"os64\" (exactly so) has a meaning; %ls", name.c_str(), shown.c_str(),
                schema.name == std::string("RunRegFile") ? L"with this value the file is imported only on 32-bit systems"
                                                        : L"with this value the action runs on every system");
        return;
    }
  }

  // The icon and banner that build puts into the installer, when the product folder has them.
  void CheckFaceFiles() {
    struct Item {
      const wchar_t* name;
      uint32_t (*read)(const wchar_t*, std::vector<uint8_t>*, std::wstring*);
    } items[] = {{L"Setup.ico", ReadIconFile}, {L"Banner.bmp", ReadBannerFile}};
    for (const Item& item : items) {
      const std::wstring path = m_root + item.name;
      if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
      std::vector<uint8_t> bytes;
      std::wstring why;
      const uint32_t status = item.read(path.c_str(), &bytes, &why);
      if (status == Q_E_MALFORMED)
        Problem(true, item.name, XmlPlace(), L"%ls", why.c_str());
      else if (status != Q_OK)
        Problem(true, item.name, XmlPlace(), L"cannot be read (0x%08X)", status);
    }
  }

  // Every name below PackageFiles against what the package can hold, each with its one reason.
  void CheckPackageNames() {
    uint64_t total = 0;
    WalkPackage(m_root + L"PackageFiles", L"PackageFiles", 0, &total);
    if (!PackageFitsInstaller(total))
      Problem(true, L"PackageFiles", XmlPlace(), L"the files come to %.1f MB; a package holds at most %ls",
              (double)total / (1024.0 * 1024.0), PackageLimitText().c_str());
  }

  void WalkPackage(const std::wstring& folder, const std::wstring& shown, uint32_t depth, uint64_t* total) {
    WIN32_FIND_DATAW data;
    CFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!find) return;
    std::map<std::wstring, std::wstring> seen;  // upper-case name -> name
    std::vector<std::pair<std::wstring, bool>> items;
    do {
      const std::wstring item = data.cFileName;
      if (item == L"." || item == L"..") continue;
      items.push_back({item, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        *total += ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    } while (FindNextFileW(find.Get(), &data));
    find.Reset();
    for (const auto& item : items) {
      const std::wstring path = shown + L"\\" + item.first;
      std::string ascii;
      std::wstring upper = item.first;
      for (wchar_t& c : upper) c = (wchar_t)towupper(c);
      if (!TreeNameFromWide(item.first.c_str(), &ascii)) {
        Problem(true, path, XmlPlace(), L"the name is not printable ASCII; the package holds printable ASCII names only");
        continue;
      }
      if (!IsSafeArchiveName(ascii.data(), ascii.size())) {
        Problem(true, path, XmlPlace(), L"the name is not a plain file name");
        continue;
      }
      if (ascii.size() > kArchiveMaxName) {
        Problem(true, path, XmlPlace(), L"the name is %u characters long; the package holds names of up to %u",
                (unsigned)ascii.size(), kArchiveMaxName);
        continue;
      }
      auto it = seen.find(upper);
      if (it != seen.end()) {
        Problem(true, path, XmlPlace(), L"the same name as %ls in letters of another case; the package tells names "
                L"apart without regard to case", (shown + L"\\" + it->second).c_str());
        continue;
      }
      seen[upper] = item.first;
      if (item.second) {
        if (depth + 1 > kArchiveMaxDepth) {
          Problem(true, path, XmlPlace(), L"folders nest more than %u deep below PackageFiles", kArchiveMaxDepth);
          continue;
        }
        WalkPackage(folder + L"\\" + item.first, path, depth + 1, total);
      }
    }
  }

  std::vector<CheckProblem>& m_problems;
  std::set<std::wstring> m_seen;
  std::wstring m_root;  // with its closing backslash
  std::wstring m_scriptPath;
  std::string m_text;  // after a byte-order mark
  XmlDocumentPtr m_raw;
  XmlNode m_config = nullptr;
  XmlNode m_setupInfo = nullptr;
  XmlNode m_strings = nullptr;
  XmlNode m_descriptions = nullptr;
  std::vector<XmlNode> m_groups;
  std::map<std::string, Definition> m_definitions;
  std::set<std::string> m_referenced;
  std::set<std::string> m_closed;  // the names of the closed references
  std::vector<size_t> m_unclosed;  // the offsets of the references left open
  std::wstring m_copy;             // the copy with those closed, when there are any
  std::wstring m_engineScript;     // what the engine loads: the script or that copy
  bool m_referenceFaults = false;
  bool m_builtinsRead = false;
  std::set<std::string> m_builtins;
  std::set<std::string> m_templateTold;
};

}  // namespace

void CheckProduct(const std::wstring& productDir, std::vector<CheckProblem>* problems) {
  problems->clear();
  CChecker(productDir, problems).Run();
  // The script's problems in the order of its lines (those without a line first), then the
  // package's names.
  std::stable_sort(problems->begin(), problems->end(), [](const CheckProblem& a, const CheckProblem& b) {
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

size_t CountErrors(const std::vector<CheckProblem>& problems) {
  size_t n = 0;
  for (const CheckProblem& p : problems) n += p.error ? 1 : 0;
  return n;
}

std::wstring CheckProblemLine(const CheckProblem& p) {
  std::wstring line = p.file;
  if (p.row > 0) {
    line += L":" + std::to_wstring(p.row);
    if (p.column > 0) line += L":" + std::to_wstring(p.column);
  }
  line += p.error ? L": error: " : L": warning: ";
  return line + p.text;
}
