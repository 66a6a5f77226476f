// The check's reading of a setup script and the places of what it finds.
#include "tools/ScriptText.h"

#include <windows.h>

#include <cctype>
#include <cstring>

#include "engine/SetupScript.h"
#include "text/CodePageString.h"
#include "text/Result.h"
#include "text/TextUtil.h"
#include "tools/ScriptSchema.h"

const wchar_t kScriptFile[] = L"SetupScript.xml";

std::wstring WideText(const std::string& text) {
  // The packer's scripts are UTF-8 (the parser's texts are the file's bytes).
  CCodePageString s(text.c_str(), CCodePageString::kUtf8, CCodePageString::kUtf8);
  return s.W();
}

std::wstring Shown(const std::string& value) {
  std::string s;
  for (char c : value) s += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  if (s.size() > 80) s = s.substr(0, 77) + "...";
  return WideText(s);
}

std::vector<XmlNode> ChildElements(XmlNode node) {
  uint32_t count = 0;
  if (!node || XmlGetChildElements(node, nullptr, &count) != Q_OK || count == 0) return {};
  std::vector<XmlNode> children(count);
  if (XmlGetChildElements(node, children.data(), &count) != Q_OK) return {};
  children.resize(count);
  return children;
}

std::string ElementName(XmlNode node) {
  const char* name = nullptr;
  return node && XmlGetName(node, &name) == Q_OK && name ? name : "";
}

bool ReadAttribute(XmlNode node, const char* name, std::string* value) {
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

bool PlaceBefore(const XmlPlace& a, const XmlPlace& b) {
  return a.row < b.row || (a.row == b.row && a.column <= b.column);
}

std::string JoinValues(const char* const* values) {
  std::string s;
  for (const char* const* v = values; *v; ++v) s += (s.empty() ? "" : ", ") + std::string(*v);
  return s;
}

std::wstring FormatText(const wchar_t* format, ...) {
  wchar_t text[2048];
  va_list args;
  va_start(args, format);
  (void)BoundedFormatVW(text, 2048, format, args);  // a longer message is cut
  va_end(args);
  return text;
}

void CCheckReport::Add(bool error, const std::wstring& file, const XmlPlace& place, const wchar_t* format,
                       va_list args) {
  wchar_t text[2048];
  (void)BoundedFormatVW(text, 2048, format, args);  // a longer message is cut
  CheckProblem p{error, file, place.row, place.column, text};
  if (!m_seen.insert(CheckProblemLine(p)).second) return;
  m_problems.push_back(p);
}

void CCheckReport::Problem(bool error, const std::wstring& file, const XmlPlace& place, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  Add(error, file, place, format, args);
  va_end(args);
}

void CCheckReport::Error(const XmlPlace& place, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  Add(true, kScriptFile, place, format, args);
  va_end(args);
}

void CCheckReport::Warning(const XmlPlace& place, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  Add(false, kScriptFile, place, format, args);
  va_end(args);
}

XmlPlace CScriptText::PlaceAt(size_t offset) const {
  XmlPlace place{1, 1};
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    const unsigned char c = (unsigned char)text[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++place.row;
      place.column = 1;
    } else if ((c & 0xC0) != 0x80 && c != '\r') {
      ++place.column;
    }
  }
  return place;
}

bool FindUnclosedElement(const std::string& text, UnclosedElement* out) {
  struct Open {
    size_t at;
    std::string name;
  };
  std::vector<Open> open;
  auto skipTo = [&](size_t from, const char* end) {
    const size_t at = text.find(end, from);
    return at == std::string::npos ? text.size() : at + strlen(end);
  };
  auto nameAt = [&](size_t from) {
    size_t end = from;
    while (end < text.size() && !isspace((unsigned char)text[end]) && text[end] != '>' && text[end] != '/') ++end;
    return text.substr(from, end - from);
  };
  size_t i = 0;
  while ((i = text.find('<', i)) != std::string::npos) {
    if (text.compare(i, 4, "<!--") == 0) {
      i = skipTo(i + 4, "-->");
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      i = skipTo(i + 9, "]]>");
    } else if (text.compare(i, 2, "<?") == 0) {
      i = skipTo(i + 2, "?>");
    } else if (text.compare(i, 2, "<!") == 0) {
      i = skipTo(i + 2, ">");
    } else if (text.compare(i, 2, "</") == 0) {
      const std::string name = nameAt(i + 2);
      if (open.empty()) return false;
      if (open.back().name != name) {
        *out = UnclosedElement{open.back().at, open.back().name, i, name};
        return true;
      }
      open.pop_back();
      i = skipTo(i + 2, ">");
    } else {
      const std::string name = nameAt(i + 1);
      size_t j = i + 1;
      char quote = 0;
      for (; j < text.size(); ++j) {
        if (quote) {
          if (text[j] == quote) quote = 0;
        } else if (text[j] == '"' || text[j] == '\'') {
          quote = text[j];
        } else if (text[j] == '>') {
          break;
        }
      }
      if (j >= text.size()) return false;  // a tag cut off: the parser's fault says more
      if (text[j - 1] != '/') open.push_back({i, name});
      i = j + 1;
    }
  }
  if (open.empty()) return false;
  *out = UnclosedElement{open.back().at, open.back().name, text.size(), ""};
  return true;
}

bool CScriptText::Read(const std::wstring& path, CCheckReport& report) {
  std::vector<uint8_t> bytes;
  const uint32_t read = ReadScriptFile(path.c_str(), &bytes);
  if (read != Q_OK) {
    report.Error(XmlPlace(), L"cannot be read (0x%08X)", read);
    return false;
  }
  text.assign(bytes.begin(), bytes.end());
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    text.erase(0, 3);
  else if (text.compare(0, 2, "\xFE\xFF") == 0)
    text.erase(0, 2);
  CXmlDocument doc = nullptr;
  XmlParseFault fault;
  const uint32_t parsed = XmlParseWithPlaces(text.c_str(), &doc, &fault);
  if (parsed != Q_OK) {
    UnclosedElement unclosed;
    if (parsed == Q_E_NOTXML && FindUnclosedElement(text, &unclosed)) {
      const XmlPlace end = PlaceAt(unclosed.end);
      if (unclosed.endName.empty())
        report.Error(PlaceAt(unclosed.open),
                     L"not well-formed XML: <%ls> is never closed (the text ends at line %d "
                     L"while it is open); add </%ls>",
                     WideText(unclosed.name).c_str(), end.row, WideText(unclosed.name).c_str());
      else
        report.Error(PlaceAt(unclosed.open),
                     L"not well-formed XML: <%ls> is never closed (</%ls> at %d:%d comes "
                     L"while it is open); add </%ls> or make it <%ls/>",
                     WideText(unclosed.name).c_str(), WideText(unclosed.endName).c_str(), end.row, end.column,
                     WideText(unclosed.name).c_str(), WideText(unclosed.name).c_str());
    } else if (parsed == Q_E_NOTXML) {
      report.Error(fault.place, L"not well-formed XML: %hs", fault.description);
    } else {
      report.Error(XmlPlace(), L"cannot be parsed (0x%08X)", parsed);
    }
    return false;
  }
  raw.reset(doc);
  std::vector<XmlNode> top = ChildElements(doc);
  if (top.empty()) {
    report.Error(XmlPlace{1, 1}, L"no root element; the script's root element is <Config>");
    return false;
  }
  if (ElementName(top[0]) != "Config") {
    report.Error(PlaceOf(top[0]), L"the root element is <%ls>; the script's root element is <Config>",
                 WideText(ElementName(top[0])).c_str());
    return false;
  }
  config = top[0];
  for (XmlNode section : ChildElements(config)) {
    sections.push_back(section);
    const std::string sectionName = ElementName(section);
    const bool plain = sectionName == "SetupInfo" || sectionName == "CustomInfo";
    const bool localized = sectionName == "CustomString" || sectionName == "ActionDescString";
    if (sectionName == "Action") groups.push_back(section);
    if (sectionName == "ActionDescString" && !descriptions) descriptions = section;
    if (sectionName == "CustomString" && !strings) strings = section;
    if (sectionName == "SetupInfo" && !setupInfo) setupInfo = section;
    if (!plain && !localized) continue;
    for (XmlNode item : ChildElements(section)) {
      Definition& d = definitions[ElementName(item)];
      if (!d.element) {
        d.section = sectionName;
        d.element = item;
      }
      if (plain) {
        d.allLanguages = true;
        continue;
      }
      for (const LanguageSpec& language : kScriptLanguages) {
        XmlNode child = nullptr;
        if (XmlFindChild(item, language.name, &child) == Q_OK && child) d.languages.insert(language.name);
      }
    }
  }
  return true;
}

bool CScriptText::Defined(const std::string& name, const char* language) const {
  auto it = definitions.find(name);
  if (it == definitions.end()) return false;
  return it->second.allLanguages || it->second.languages.count(language) != 0;
}

std::wstring CScriptText::Where(const XmlPlace& place, const std::string& reference) const {
  XmlNode best = nullptr;
  WalkElements(config, [&](XmlNode node) {
    if (PlaceBefore(PlaceOf(node), place)) best = node;
  });
  if (!best) return L"";
  std::wstring where = L"<" + WideText(ElementName(best)) + L">";
  uint32_t count = 0;
  if (XmlGetAttributeNames(best, nullptr, &count) == Q_OK && count) {
    std::vector<const char*> names(count);
    (void)XmlGetAttributeNames(best, names.data(), &count);  // the count came from the call above
    for (const char* name : names) {
      std::string value;
      XmlPlace at;
      if (ReadAttribute(best, name, &value) && value.find(reference) != std::string::npos &&
          XmlGetAttributePlace(best, name, &at) == Q_OK && PlaceBefore(at, place)) {
        where += L" " + WideText(name) + L"=\"" + Shown(value) + L"\"";
        break;
      }
    }
  }
  return where + L": ";
}

bool CScriptText::InComment(size_t offset) const {
  const size_t open = text.rfind("<!--", offset);
  if (open == std::string::npos) return false;
  const size_t close = text.find("-->", open);
  return close == std::string::npos || close > offset;
}

XmlNode CScriptText::RawGroup(const char* name) const {
  for (XmlNode group : groups) {
    std::string value;
    if (ReadAttribute(group, "name", &value) && value == name) return group;
  }
  return nullptr;
}

XmlNode CScriptText::SetupInfoChild(const char* name) const {
  XmlNode child = nullptr;
  if (setupInfo && XmlFindChild(setupInfo, name, &child) == Q_OK) return child;
  return nullptr;
}
