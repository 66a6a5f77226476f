// Action elements against the table of elements and attributes, read through the factory and
// each action's own ReadAttributes and Describe.
#include "tools/CheckElements.h"

#include <cstring>
#include <memory>
#include <vector>

#include "actions/SetupAction.h"
#include "text/CodePageString.h"
#include "text/Result.h"
#include "text/TextUtil.h"
#include "tools/CheckPackageNames.h"
#include "tools/CheckProtected.h"
#include "tools/CheckSources.h"
#include "tools/CheckValues.h"

void CElementCheck::Check(const GroupSpec& group, CScriptNode* element, XmlNode raw) {
  const std::string name = element->GetName() ? element->GetName() : "";
  const XmlPlace place = PlaceOf(raw);
  std::unique_ptr<CSetupAction> action(m_factory.Create(element));
  const ElementSpec* schema = FindElementSpec(name.c_str());
  if (!action || !schema) {
    size_t count = 0;
    const ElementSpec* all = ScriptElements(&count);
    std::vector<const char*> names;
    for (size_t i = 0; i < count; ++i) names.push_back(all[i].name);
    const char* closest = ClosestName(name.c_str(), names.data(), names.size());
    wchar_t hint[128] = L"";
    if (closest) (void)BoundedFormatW(hint, 128, L"; did you mean %hs?", closest);
    m_report.Problem(group.main, kScriptFile, place, L"<%ls>: no action element is named so%ls%ls",
                     WideText(name).c_str(), hint, group.main ? L"" : L" (the finishing run skips it)");
    return;
  }
  const size_t before = m_report.Errors();
  CheckAttributes(*schema, element, raw);
  const uint32_t read = action->ReadAttributes(0);
  if (read != Q_OK && m_report.Errors() == before)
    m_report.Error(place, L"<%ls>: its attributes do not read (0x%08X)", WideText(name).c_str(), read);
  if (read != Q_OK) return;
  if (group.main && m_descriptions && !m_templateTold.count(name)) {
    CCodePageString text;
    const uint32_t described = action->Describe(m_descriptions, &m_context, text);
    if (described == Q_E_NODESC) {
      m_templateTold.insert(name);
      m_report.Error(place, L"<%ls>: no description template <%ls> in ActionDescString", WideText(name).c_str(),
                     WideText(name).c_str());
    } else if (described != Q_OK) {
      m_report.Error(place, L"<%ls>: its description fails (0x%08X)", WideText(name).c_str(), described);
    }
  }
  CCodePageString source;
  if (element->GetAttribute("Src", source) == Q_OK && !source.IsEmpty()) {
    XmlPlace at = place;
    (void)XmlGetAttributePlace(raw, "Src", &at);  // none: the element's place
    CheckPackageSource(m_root, WideText(name), source.W(), at, m_report);
  }
  CheckTargets(name, element, raw);
}

std::vector<std::string> CElementCheck::Emptied(const std::string& raw) const {
  std::vector<std::string> names;
  for (size_t at = raw.find("$("); at != std::string::npos; at = raw.find("$(", at + 2)) {
    const size_t close = raw.find(')', at);
    if (close == std::string::npos) break;
    const std::string name = raw.substr(at + 2, close - at - 2);
    CCodePageString value;
    if (m_script.GetString(name.c_str(), value) == Q_OK && value.IsEmpty()) names.push_back(name);
  }
  return names;
}

void CElementCheck::CheckTargets(const std::string& name, CScriptNode* element, XmlNode raw) {
  auto place = [&](const char* attribute) {
    XmlPlace at = PlaceOf(raw);
    (void)XmlGetAttributePlace(raw, attribute, &at);  // none: the element's place
    return at;
  };
  auto tell = [&](const char* attribute, const std::wstring& problem) {
    if (!problem.empty()) m_report.Error(place(attribute), L"%ls", problem.c_str());
  };
  std::string rawSrc;
  const bool hasSrc = ReadAttribute(raw, "Src", &rawSrc);
  if (hasSrc && (name == "File" || name == "RunRegFile" || name == "RegCertFile"))
    tell("Src", SourceProblem(name.c_str(), rawSrc, m_variables));
  if (hasSrc && (name == "DelDir" || name == "DelFile")) {
    CCodePageString src;
    (void)element->GetAttribute("Src", src);  // read by ReadAttributes already
    tell("Src", ProtectedFolderProblem(name.c_str(), rawSrc, src.W(), m_folders, Emptied(rawSrc)));
  }
  if (name == "DelRegister") {
    CCodePageString root, subKey, valueName;
    std::string rawSubKey;
    (void)element->GetAttribute("Root", root);
    (void)element->GetAttribute("SubKey", subKey);
    (void)ReadAttribute(raw, "SubKey", &rawSubKey);
    if (element->GetAttribute("ValueName", valueName) != Q_OK || valueName.IsEmpty())
      tell("SubKey", ProtectedKeyProblem(root.W(), subKey.W(), rawSubKey, Emptied(rawSubKey)));
  }
  if (name == "AddRegister") {
    CCodePageString type, data;
    std::string rawData;
    if (element->GetAttribute("ValueType", type) == Q_OK && type.A() == std::string("REG_DWORD") &&
        element->GetAttribute("ValueData", data) == Q_OK && ReadAttribute(raw, "ValueData", &rawData))
      tell("ValueData", DwordDataProblem(data.A(), rawData));
  }
}

void CElementCheck::CheckAttributes(const ElementSpec& schema, CScriptNode* element, XmlNode raw) {
  const std::wstring name = WideText(schema.name);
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
    ReadAttribute(raw, attribute, &value);
    XmlPlace at;
    (void)XmlGetAttributePlace(raw, attribute, &at);  // a written attribute has a place
    const char* closest = ClosestName(attribute, valid.data(), valid.size());
    std::string list;
    for (const char* v : valid) list += (list.empty() ? "" : ", ") + std::string(v);
    if (closest)
      m_report.Error(at, L"<%ls> %hs=\"%ls\": no %ls action reads %hs; did you mean %hs?", name.c_str(), attribute,
                     Shown(value).c_str(), name.c_str(), attribute, closest);
    else
      m_report.Error(at, L"<%ls> %hs=\"%ls\": no %ls action reads %hs (it reads %hs)", name.c_str(), attribute,
                     Shown(value).c_str(), name.c_str(), attribute, list.c_str());
  }

  std::string type;
  const bool creating =
      strcmp(schema.name, "SetAppTaskScheduler") == 0 && ReadAttribute(raw, "Type", &type) && type == "Create";
  for (size_t i = 0; i < schema.attributeCount; ++i) {
    const AttributeSpec& a = schema.attributes[i];
    std::string rawValue;
    const bool present = ReadAttribute(raw, a.name, &rawValue);
    const bool required =
        a.requiredAlways || (creating && (strcmp(a.name, "AppPath") == 0 || strcmp(a.name, "Interval") == 0));
    XmlPlace at = place;
    if (present) (void)XmlGetAttributePlace(raw, a.name, &at);  // none: the element's place
    if (!present) {
      if (required)
        m_report.Error(place, L"<%ls>: the required attribute %hs is missing%ls", name.c_str(), a.name,
                       strcmp(a.name, "ValueType") == 0 ? L" (without it the value is not written)" : L"");
      continue;
    }
    CCodePageString expanded;
    (void)element->GetAttribute(a.name, expanded);  // present; a failure reads as empty below
    const std::string value = expanded.A();
    if (value.empty()) {
      if (required || a.nonEmptyWhenPresent)
        m_report.Error(at, L"<%ls> %hs=\"%ls\": %hs must not be empty", name.c_str(), a.name, Shown(rawValue).c_str(),
                       a.name);
      continue;
    }
    const std::wstring problem = ValueProblem(schema, a, value, rawValue);
    if (!problem.empty()) m_report.Error(at, L"%ls", problem.c_str());
  }
  if (strcmp(schema.name, "KillProcess") == 0) {
    std::string pid;
    if (!ReadAttribute(raw, "Name", &pid) && element->GetIntAttribute("Pid", 0) == 0)
      m_report.Error(place, L"<KillProcess>: neither Name nor a non-zero Pid names a process");
  }
}
