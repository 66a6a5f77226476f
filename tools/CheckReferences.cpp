// The check of $( references, of the localized texts and of the string ids the program asks for.
#include "tools/CheckReferences.h"

#include <windows.h>

#include <cctype>

#include "engine/SetupScript.h"
#include "sys/Handles.h"
#include "text/CodePageString.h"
#include "text/Result.h"
#include "text/TextUtil.h"
#include "tools/ScriptSchema.h"

namespace {

// Scans the script's raw text for references, reports those left open or naming nothing, and then
// checks that localized entries and required string ids have their texts. CheckReferences has to
// run first: it collects the names that make CheckTexts choose an error over a warning, and the
// offsets that UseClosedCopy blanks out. EngineScript gives a path only once UseClosedCopy has
// run. The names the engine defines itself are read through the engine on the first question about
// one and then kept.
bool IsNameByte(unsigned char c) { return isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':' || c >= 0x80; }

}  // namespace

CReferenceCheck::~CReferenceCheck() {
  // The name is stored as soon as the temporary file exists, so a copy that was only partly
  // written is removed here too.
  if (!m_copy.empty()) DeleteFileW(m_copy.c_str());
}

void CReferenceCheck::CheckReferences() {
  const std::string& text = m_script.text;
  // The search resumes right behind the "$(" and not behind the name, so in "$(a$(b)" the open
  // reference to a does not hide the closed one to b.
  for (size_t at = text.find("$("); at != std::string::npos; at = text.find("$(", at + 2)) {
    // Bytes from 0x80 up count as part of a name, so a UTF-8 name is taken whole. "$()" gives an
    // empty name that is closed, and is then told as naming no variable.
    size_t end = at + 2;
    while (end < text.size() && IsNameByte((unsigned char)text[end])) ++end;
    const std::string name = text.substr(at + 2, end - at - 2);
    const XmlPlace place = m_script.PlaceAt(at);
    // Noted before the test for the closing bracket, so an open reference still counts as a use of
    // its entry in CheckTexts.
    m_referenced.insert(name);
    const bool inComment = m_script.InComment(at);
    const std::wstring comment = inComment ? L" (in a comment, which is expanded too)" : L"";
    if (end >= text.size() || text[end] != ')') {
      m_referenceFaults = true;
      m_unclosed.push_back(at);
      m_report.Error(place, L"%ls$(%ls is not closed: a \")\" is missing after the name%ls",
                     inComment ? L"" : m_script.Where(place, "$(" + name).c_str(), WideText(name).c_str(),
                     comment.c_str());
      continue;
    }
    m_closed.insert(name);
    if (IsBuiltin(name)) continue;
    if (!m_script.DefinedAnywhere(name)) {
      m_referenceFaults = true;
      // The pointer leads into a key of the script's definitions or into m_builtins; neither
      // changes while the message is built.
      const char* closest = NearestVariable(name);
      m_report.Error(place, L"%ls$(%ls) names no variable%ls%ls%ls%ls",
                     inComment ? L"" : m_script.Where(place, "$(" + name + ")").c_str(), WideText(name).c_str(),
                     comment.c_str(), closest ? L"; did you mean $(" : L"", closest ? WideText(closest).c_str() : L"",
                     closest ? L")?" : L"");
      continue;
    }
    for (const LanguageSpec& language : kScriptLanguages)
      if (!m_script.Defined(name, language.name)) m_referenceFaults = true;  // told once, at the entry (CheckTexts)
  }
}

bool CReferenceCheck::IsBuiltin(const std::string& name) {
  // The flag is set before the load, so a script the engine cannot load is tried once only, and
  // every name then counts as not built in. Names that the script defines itself are left out,
  // which keeps them subject to the check of each language.
  if (!m_builtinsRead) {
    m_builtinsRead = true;
    CSetupScript script;
    if (script.LoadFile(m_scriptPath.c_str()) == Q_OK && script.DefineBuiltins(m_root.c_str())) {
      for (const char* b : kBuiltinVariables) {
        CCodePageString value;
        if (!m_script.DefinedAnywhere(b) && script.GetString(b, value) == Q_OK) m_builtins.insert(b);
      }
    }
  }
  return m_builtins.count(name) != 0;
}

const char* CReferenceCheck::NearestVariable(const std::string& name) {
  std::vector<const char*> names;
  for (const auto& d : m_script.definitions) names.push_back(d.first.c_str());
  // m_builtins is filled by IsBuiltin, so a caller has to ask that first, as CheckReferences does,
  // or no built-in name would be suggested.
  for (const std::string& b : m_builtins) names.push_back(b.c_str());
  return ClosestName(name.c_str(), names.data(), names.size());
}

void CReferenceCheck::CheckTexts() {
  std::set<std::string> usedElements;
  for (XmlNode group : m_script.groups) {
    std::string name;
    if (!ReadAttribute(group, "name", &name)) continue;
    for (const GroupSpec& g : kScriptGroups)
      if (g.main && name == g.name)
        for (XmlNode element : ChildElements(group)) usedElements.insert(ElementName(element));
  }
  std::set<std::string> required;
  for (const StringSpec& s : kRequiredStrings) required.insert(s.id);
  for (const auto& entry : m_script.definitions) {
    const Definition& d = entry.second;
    if (d.allLanguages) continue;
    // An ActionDescString entry is matched by element name: a File element in a main group makes
    // the entry File a used one.
    const bool used = required.count(entry.first) || m_referenced.count(entry.first) ||
                      (d.section == "ActionDescString" && usedElements.count(entry.first));
    for (const LanguageSpec& language : kScriptLanguages) {
      // Each missing language gets its own message, so an entry with one of three texts is told
      // twice.
      if (d.languages.count(language.name)) continue;
      if (used)
        m_report.Error(PlaceOf(d.element), L"<%ls> in %ls has no <%hs> text", WideText(entry.first).c_str(),
                       WideText(d.section).c_str(), language.name);
      else
        m_report.Warning(PlaceOf(d.element), L"<%ls> in %ls has no <%hs> text", WideText(entry.first).c_str(),
                         WideText(d.section).c_str(), language.name);
    }
  }
  // The program asks for some ids in their old spelling (IDS_BTN_FININSH): an entry of the natural
  // spelling is named with the fix.
  std::vector<const char*> localized;
  // Ids the program asks for are left out of the candidates, so an entry that is right under its
  // own name is not suggested as a misspelling of another.
  for (const auto& entry : m_script.definitions)
    if (!entry.second.allLanguages && !required.count(entry.first)) localized.push_back(entry.first.c_str());
  for (const StringSpec& s : kRequiredStrings) {
    if (m_script.DefinedAnywhere(s.id)) continue;
    const char* nearest = ClosestName(s.id, localized.data(), localized.size());
    if (nearest) {
      // The lookup with at() relies on ClosestName giving back one of the candidates, which are
      // all keys of this map.
      m_report.Error(PlaceOf(m_script.definitions.at(nearest).element),
                     L"CustomString has no <%hs> (%hs); found <%hs>: did you mean %hs?", s.id, s.use, nearest, s.id);
      continue;
    }
    m_report.Error(m_script.strings ? PlaceOf(m_script.strings) : PlaceOf(m_script.config),
                   L"CustomString has no <%hs> (%hs)", s.id, s.use);
  }
}

bool CReferenceCheck::UseClosedCopy() {
  // Set first, so that without open references, and after a failure below, the engine is still
  // pointed at the original script.
  m_engineScript = m_scriptPath;
  if (m_unclosed.empty()) return true;
  std::string text = m_script.text;
  // One blank replaces the one "$", so no offset moves and the line and column of everything
  // behind it stay true: "x$(y" becomes "x (y".
  for (size_t at : m_unclosed) text[at] = ' ';
  wchar_t folder[Q_PATH];
  const DWORD n = GetTempPathW(Q_PATH, folder);
  // When the buffer is too small GetTempPathW returns the size it needs, so a result of Q_PATH or
  // more means that folder was not filled in.
  if (n == 0 || n >= Q_PATH) return false;
  wchar_t name[Q_PATH];
  if (!GetTempFileNameW(folder, L"qsc", 0, name)) return false;
  // GetTempFileNameW has already created an empty file under this name. Storing it now lets the
  // destructor delete it whichever step fails next.
  m_copy = name;
  CFileHandle file(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
  DWORD written = 0;
  if (!file || !WriteFile(file.Get(), text.data(), (DWORD)text.size(), &written, nullptr) || written != text.size())
    return false;
  // The handle was opened without sharing, so it has to be closed before the engine can open the
  // copy.
  file.Reset();
  m_engineScript = m_copy;
  return true;
}
