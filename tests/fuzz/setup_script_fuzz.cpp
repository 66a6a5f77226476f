// Fuzz target: the setup script's path over arbitrary bytes, as loading a package takes it: the
// XML layer's parse, the variable table, the built-in variables, the $(name) expansion, the
// string table, and a walk over every element of the expanded document reading names, texts and
// attributes. Whatever is accepted must stay within the layer's nesting limit, the nesting scan
// must never see less nesting than the parser builds, and a successful expansion leaves no
// reference behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tinyxml.h>

#include <memory>

#include "engine/ExpandReferences.h"
#include "engine/ScriptDocuments.h"
#include "text/Result.h"
#include "xml/XmlDocument.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

const char* const kAttributes[] = {"name", "Src", "Dest", "Root", "SubKey", "ValueData", "CmdLine"};
const char* const kStrings[] = {"ProductCode", "ProductName", "Version", "InstallDir", "IDS_INSTALL_OK", "srcroot"};

// Reads everything of the element and its descendants; returns the depth below it.
size_t Walk(XmlNode element, size_t depth) {
  Check(depth <= kXmlMaxDepth);
  const char* text = nullptr;
  Check(XmlGetName(element, &text) == Q_OK && text);
  Check(XmlGetText(element, &text) == Q_OK);
  if (text) (void)strlen(text);
  for (const char* name : kAttributes) {
    const uint32_t r = XmlGetAttribute(element, name, &text);
    Check(r == Q_OK ? text != nullptr : (r == Q_E_NOATTR && !text));
  }
  uint32_t count = 0;
  Check(XmlGetChildElements(element, nullptr, &count) == Q_OK);
  size_t deepest = depth;
  if (count == 0) return deepest;
  XmlNode* children = new XmlNode[count];
  uint32_t filled = count;
  Check(XmlGetChildElements(element, children, &filled) == Q_OK && filled == count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t d = Walk(children[i], depth + 1);
    if (d > deepest) deepest = d;
  }
  delete[] children;
  return deepest;
}

void WalkDocument(CXmlDocument doc) {
  uint32_t count = 0;
  Check(XmlGetChildElements(doc, nullptr, &count) == Q_OK);
  XmlNode* top = new XmlNode[count ? count : 1];
  Check(XmlGetChildElements(doc, top, &count) == Q_OK);
  for (uint32_t i = 0; i < count; ++i) Walk(top[i], 1);
  delete[] top;
  XmlNode config = nullptr;
  Check(XmlFindChild(doc, "Config", &config) == Q_OK);
  XmlEncoding encoding = kXmlOther;
  if (XmlGetEncoding(doc, &encoding) == Q_OK) Check(encoding >= kXmlOther && encoding <= kXmlGb2312);
}

// The depth of the tree the parser built, also the part it built before an error.
size_t TreeDepth(const TiXmlNode* node) {
  size_t deepest = 0;
  for (const TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const size_t d = 1 + TreeDepth(e);
    if (d > deepest) deepest = d;
  }
  return deepest;
}

// The nesting scan against the parser itself, with a small limit: where the scan finds the text
// within the limit, the parser never goes deeper, whether the text is well-formed or not.
void CheckNestingScan(const uint8_t* data, size_t size) {
  constexpr size_t kLimit = 6;
  const char* text = reinterpret_cast<const char*>(data);
  if (!XmlNestingWithin(text, size, kLimit)) return;
  std::unique_ptr<char[]> padded(new char[size + 8]());
  memcpy(padded.get(), data, size);
  TiXmlDocument doc;
  doc.Parse(padded.get(), nullptr, TIXML_ENCODING_UNKNOWN);
  Check(TreeDepth(&doc) <= kLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CheckNestingScan(data, size);
  const char* language = ScriptLanguageName((int32_t)(size % 4));
  CScriptDocuments script;
  if (script.Load(data, size, language) != Q_OK) {
    Check(!script.Loaded() && !script.Raw());
  } else {
    WalkDocument(script.Raw());
    Check(script.Define("srcroot", "C:\\Temp\\CorvaneV2Package_0000ABCD\\") == Q_OK);
    Check(script.Define("pf32", "C:\\Program Files (x86)") == Q_OK);
    if (script.Expand(language) == Q_OK) {
      Check(script.Expanded() != nullptr);
      WalkDocument(script.Expanded());
      for (const char* name : kStrings) {
        XmlNode found = nullptr;
        Check(script.FindString(name, &found) == Q_OK);
      }
    } else {
      Check(!script.Loaded() && !script.Expanded());
    }
  }

  // The expansion alone, over the raw bytes, with a few fixed values.
  const ReferenceLookup lookup = [](const std::string& name, const char** value) {
    if (name == "A")
      *value = "<&amp;'\">";
    else if (name == "B")
      *value = "$(A)$(A)";
    else if (name == "E")
      *value = nullptr;
    else
      return false;
    return true;
  };
  std::string out;
  if (ExpandReferences(reinterpret_cast<const char*>(data), size, lookup, &out) == Q_OK) {
    Check(out.size() < 2 * size && out.find("$(") == std::string::npos);
  }
  return 0;
}
