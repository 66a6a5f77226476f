// Second definitions the engine never reads.
#include "tools/CheckDuplicates.h"

#include <iterator>
#include <map>
#include <vector>

#include "text/Result.h"
#include "tools/ScriptSchema.h"

namespace {

std::string TextOf(XmlNode node) {
  const char* text = nullptr;
  return XmlGetText(node, &text) == Q_OK && text ? text : "";
}

// A child nearest one of the names the engine and the packer read, but not it: a misspelling.
void CheckSetupInfoName(const std::string& name, XmlNode item, CCheckReport& report) {
  std::vector<const char*> known(std::begin(kProductValues), std::end(kProductValues));
  for (const OptionalValueSpec& v : kOptionalProductValues) known.push_back(v.name);
  for (const char* k : known)
    if (name == k) return;
  const char* nearest = ClosestName(name.c_str(), known.data(), known.size());
  if (nearest)
    report.Warning(PlaceOf(item), L"<%ls> in SetupInfo is read by nothing but $(%ls); did you mean %hs?",
                   WideText(name).c_str(), WideText(name).c_str(), nearest);
}

}  // namespace

void CheckDuplicates(const CScriptText& script, CCheckReport& report) {
  // Every SetupInfo child becomes a variable; the tables keep the first of each name.
  std::map<std::string, XmlNode> values;
  for (XmlNode section : script.sections) {
    if (ElementName(section) != "SetupInfo") continue;
    for (XmlNode item : ChildElements(section)) {
      const std::string name = ElementName(item);
      auto first = values.emplace(name, item);
      if (first.second) {
        CheckSetupInfoName(name, item, report);
        continue;
      }
      const XmlPlace at = PlaceOf(first.first->second);
      report.Error(PlaceOf(item),
                   L"a second <%ls> in SetupInfo (\"%ls\"): the engine takes the first, \"%ls\" at "
                   L"line %d; remove one",
                   WideText(name).c_str(), Shown(TextOf(item)).c_str(), Shown(TextOf(first.first->second)).c_str(),
                   at.row);
    }
  }
  // FindGroup takes the first Action of a name.
  std::map<std::string, XmlNode> groups;
  for (XmlNode group : script.groups) {
    std::string name;
    if (!ReadAttribute(group, "name", &name)) continue;
    auto first = groups.emplace(name, group);
    if (first.second) continue;
    report.Error(PlaceOf(group),
                 L"a second Action group \"%ls\": the engine runs only the first, at line %d; move "
                 L"these actions into it",
                 WideText(name).c_str(), PlaceOf(first.first->second).row);
  }
}
