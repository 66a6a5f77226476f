// The check's reading of a setup script: its raw text parsed for places, the sections and the
// variables they define, and the list of problems found, each told once. The rules of the check
// (CheckElements, CheckValues, CheckReferences, CheckPackageNames) read this and add to it.
#pragma once
#include <cstdarg>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/ScriptCheck.h"
#include "xml/XmlDocument.h"
#include "xml/XmlPosition.h"

extern const wchar_t kScriptFile[];  // "SetupScript.xml", the file the script's problems name

// Small readings of the parsed text.
std::wstring WideText(const std::string& text);  // the script's UTF-8 bytes to wide
// A value as it is shown in a message: on one line, cut when long.
std::wstring Shown(const std::string& value);
std::vector<XmlNode> ChildElements(XmlNode node);
std::string ElementName(XmlNode node);
bool ReadAttribute(XmlNode node, const char* name, std::string* value);
XmlPlace PlaceOf(XmlNode node);                          // row 0 when the node has no place
bool PlaceBefore(const XmlPlace& a, const XmlPlace& b);  // a at or before b
std::string JoinValues(const char* const* values);       // "a, b, c" of a null-terminated list
std::wstring FormatText(const wchar_t* format, ...);     // up to 2047 characters, then cut

// The element a text that does not parse leaves open: the innermost element still open where an
// end tag names another one, or where the text ends. False when the tags pair up (the fault is
// another one).
struct UnclosedElement {
  size_t open = 0;  // offset of its "<"
  std::string name;
  size_t end = 0;       // offset of the end tag that does not fit, or the text's length
  std::string endName;  // that end tag's name; empty at the end of the text
};
bool FindUnclosedElement(const std::string& text, UnclosedElement* out);

// The problems of one check, each line told once, in the order found.
class CCheckReport {
 public:
  explicit CCheckReport(std::vector<CheckProblem>* problems) : m_problems(*problems) {}
  CCheckReport(const CCheckReport&) = delete;
  CCheckReport& operator=(const CCheckReport&) = delete;

  void Problem(bool error, const std::wstring& file, const XmlPlace& place, const wchar_t* format, ...);
  void Error(const XmlPlace& place, const wchar_t* format, ...);    // of the script
  void Warning(const XmlPlace& place, const wchar_t* format, ...);  // of the script
  size_t Errors() const { return CountErrors(m_problems); }

 private:
  void Add(bool error, const std::wstring& file, const XmlPlace& place, const wchar_t* format, va_list args);

  std::vector<CheckProblem>& m_problems;
  std::set<std::wstring> m_seen;
};

// A variable the script defines: in all languages (SetupInfo, CustomInfo) or in those its
// localized entry has a text for.
struct Definition {
  std::string section;
  XmlNode element = nullptr;
  bool allLanguages = false;
  std::set<std::string> languages;
};

// The script as written (before any expansion), with its places.
class CScriptText {
 public:
  // Reads and parses the file; false, with the problem told, when it cannot be read or parsed or
  // its root is not Config.
  bool Read(const std::wstring& path, CCheckReport& report);

  // The place of a byte offset of the text, counted as the parser counts (a tab is one column).
  XmlPlace PlaceAt(size_t offset) const;
  // "<Element Attribute="value">: " for the element whose markup starts last before the place,
  // with the attribute whose value holds the reference; "" when there is none.
  std::wstring Where(const XmlPlace& place, const std::string& reference) const;
  bool InComment(size_t offset) const;

  bool Defined(const std::string& name, const char* language) const;
  bool DefinedAnywhere(const std::string& name) const { return definitions.count(name) != 0; }
  // The first Action of that name: the group the engine's FindGroup takes.
  XmlNode RawGroup(const char* name) const;
  XmlNode SetupInfoChild(const char* name) const;

  std::string text;  // after a byte-order mark
  XmlDocumentPtr raw;
  XmlNode config = nullptr;
  XmlNode setupInfo = nullptr;  // the first of each section: the one the engine reads first
  XmlNode strings = nullptr;
  XmlNode descriptions = nullptr;
  std::vector<XmlNode> groups;    // every Action element, in order
  std::vector<XmlNode> sections;  // every child of Config, in order
  std::map<std::string, Definition> definitions;
};

// Every descendant of the node, in document order.
template <typename F>
void WalkElements(XmlNode node, F f) {
  for (XmlNode child : ChildElements(node)) {
    f(child);
    WalkElements(child, f);
  }
}
