// Helpers for the action tests: a small parsed script whose group elements and description
// templates become script nodes, and plain-registry access for checking what an action wrote.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "actions/ScriptNode.h"
#include "actions/SetupAction.h"
#include "tests/support/TestSupport.h"
#include "xml/XmlDocument.h"

namespace qtest {

// "<Config><ActionDescString>" + templates + "</ActionDescString><Group>" + elements +
// "</Group></Config>", parsed as UTF-8 with the given language code (1: en_us).
class ActionScript {
 public:
  ActionScript(const std::string& templates, const std::string& elements, int32_t language = 1) {
    const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Config><ActionDescString>" + templates +
                             "</ActionDescString><Group>" + elements + "</Group></Config>";
    CXmlDocument doc = nullptr;
    EXPECT_EQ(0u, XmlParseBuffer(text.data(), text.size(), &doc)) << text;
    m_doc.reset(doc);
    XmlNode root = nullptr;
    if (doc) {
      EXPECT_EQ(0u, XmlFindChild(doc, "Config", &root));
    }
    if (root) m_tree.reset(new CScriptNode(root, kXmlUtf8, language));
  }
  // The index-th element of the group.
  CScriptNode* Element(uint32_t index = 0) const {
    CScriptNode* group = m_tree ? m_tree->FindChild("Group") : nullptr;
    return group ? group->ChildAt(index) : nullptr;
  }
  CScriptNode* Descriptions() const { return m_tree ? m_tree->FindChild("ActionDescString") : nullptr; }

 private:
  XmlDocumentPtr m_doc;
  std::unique_ptr<CScriptNode> m_tree;
};

// XML attribute text: & < > " escaped.
inline std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The description an action gives, or the failure code in hexadecimal.
inline std::wstring DescribeText(CSetupAction& action, CScriptNode* descriptions) {
  CCodePageString text;
  const uint32_t r = action.Describe(descriptions, nullptr, text);
  if (r != 0) {
    wchar_t code[32];
    swprintf(code, 32, L"failed 0x%08X", (unsigned)r);
    return code;
  }
  return text.W();
}

// The stored type and bytes of a value, read with plain system calls in one view.
struct RawValue {
  LONG result = -1;
  DWORD type = 0;
  std::string bytes;
};

inline RawValue RawRead(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view) {
  RawValue v;
  HKEY key = nullptr;
  v.result = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key);
  if (v.result != 0) return v;
  char data[16384];
  DWORD size = sizeof data;
  v.result = RegQueryValueExW(key, name, nullptr, &v.type, reinterpret_cast<BYTE*>(data), &size);
  if (v.result == 0) v.bytes.assign(data, size);
  RegCloseKey(key);
  return v;
}

inline bool RawKeyExists(HKEY root, const std::wstring& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != 0) return false;
  RegCloseKey(key);
  return true;
}

inline LONG RawWrite(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type, const void* data,
                     DWORD size, REGSAM view) {
  HKEY key = nullptr;
  LONG r = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
  if (r != 0) return r;
  r = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return r;
}

// A text's UTF-16 bytes with the NUL, as REG_SZ stores it.
inline std::string Utf16Bytes(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
}

// A key below HKCU\Software\QuillonTest and HKLM\SOFTWARE\QuillonTest (both views), removed before
// and after.
class ScratchKeys {
 public:
  // exact: the key is named tag itself (for keys that test data names), else tag + a unique suffix.
  explicit ScratchKeys(const wchar_t* tag, bool exact = false) {
    static LONG counter = 0;
    m_name = exact ? std::wstring(tag)
                   : std::wstring(tag) + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                         std::to_wstring(InterlockedIncrement(&counter));
    cu = L"Software\\QuillonTest\\" + m_name;
    lm = L"SOFTWARE\\QuillonTest\\" + m_name;
    Clean();
  }
  ~ScratchKeys() { Clean(); }
  ScratchKeys(const ScratchKeys&) = delete;
  ScratchKeys& operator=(const ScratchKeys&) = delete;
  const std::wstring& Name() const { return m_name; }

  std::wstring cu, lm;

 private:
  void Clean() {
    for (REGSAM view : {(REGSAM)KEY_WOW64_64KEY, (REGSAM)KEY_WOW64_32KEY}) {
      DeleteBelow(HKEY_CURRENT_USER, L"Software\\QuillonTest", view);
      DeleteBelow(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QuillonTest", view);
      RegDeleteKeyExW(HKEY_CURRENT_USER, L"Software\\QuillonTest", view, 0);  // only when empty
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QuillonTest", view, 0);
    }
  }
  void DeleteBelow(HKEY root, const wchar_t* parent, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, parent, 0, KEY_ALL_ACCESS | view, &key) != 0) return;
    RegDeleteTreeW(key, m_name.c_str());
    RegDeleteKeyExW(key, m_name.c_str(), view, 0);
    RegCloseKey(key);
  }
  std::wstring m_name;
};

}  // namespace qtest
