// CSetupScript: reads the setup script's file, keeps its documents and tables (CScriptDocuments)
// in the script's language, and answers string and group questions from the expanded document.
#include "engine/SetupScript.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>

#include "actions/ScriptNode.h"
#include "engine/CatchAllocation.h"
#include "sys/Handles.h"
#include "sys/OsInfo.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// FindGroup lists at most this many children of "Config".
constexpr uint32_t kMaxGroups = 128;
// A script larger than this is not read (its expansion would need twice as much again).
constexpr ULONGLONG kMaxScriptBytes = 0x40000000;

// The comparison is case-sensitive, and an element whose name cannot be read counts as no match
// instead of an error.
bool NameIs(XmlNode element, const char* name) {
  const char* tag = nullptr;
  return XmlGetName(element, &tag) == Q_OK && tag && strcmp(tag, name) == 0;
}

}  // namespace

// The whole file, opened by its wide path. Q_E_OPENFILE when it cannot be opened; 0xFFFFFFFE when
// it cannot be read completely (or is too large); Q_E_NOMEM.
uint32_t ReadScriptFile(const wchar_t* path, std::vector<uint8_t>* bytes) {
  bytes->clear();
  CFileHandle file(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Q_E_OPENFILE;
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 || (ULONGLONG)size.QuadPart > kMaxScriptBytes)
    return 0xFFFFFFFEu;
  QRETURN_IF(ResultCatchingAllocation([&]() -> uint32_t {
    bytes->resize((size_t)size.QuadPart);
    return Q_OK;
  }));
  size_t done = 0;
  while (done < bytes->size()) {
    DWORD got = 0;
    const DWORD want = (DWORD)(bytes->size() - done);
    if (!ReadFile(file.Get(), bytes->data() + done, want, &got, nullptr) || got == 0) {
      bytes->clear();
      return 0xFFFFFFFEu;
    }
    done += got;
  }
  return Q_OK;
}

CSetupScript::CSetupScript() { Reset(); }

CSetupScript::~CSetupScript() = default;

void CSetupScript::Reset() {
  m_documents.Reset();
  int32_t language = 1;
  // When the query fails, the earlier language stays, which is 1 on a new object. When it
  // succeeds, it replaces a value set by SetLanguage, so a language set before LoadFile does not
  // last.
  if (GetSystemLanguageCode(&language) == Q_OK) m_language = language;
}

uint32_t CSetupScript::CodePage() const { return XmlEncodingCodePage(m_documents.Encoding()); }

uint32_t CSetupScript::LoadFile(const wchar_t* path) {
  Reset();
  if (!path) return Q_E_INVALIDARG;
  std::vector<uint8_t> bytes;
  QRETURN_IF(ReadScriptFile(path, &bytes));
  return m_documents.Load(bytes.data(), bytes.size(), ScriptLanguageName(m_language));
}

uint32_t CSetupScript::LoadFile(const char* path) {
  if (!path) {
    Reset();
    return Q_E_INVALIDARG;
  }
  wchar_t* wide = nullptr;
  // An empty path is reported like a file that cannot be opened, while a null one is an invalid
  // argument.
  if (!path[0] || !CodePageToWide(path, CP_ACP, &wide)) {
    Reset();
    return Q_E_OPENFILE;
  }
  std::unique_ptr<wchar_t[]> owner(wide);
  return LoadFile(static_cast<const wchar_t*>(wide));
}

int32_t CSetupScript::DefineBuiltins(const char* sourceRoot) {
  if (!sourceRoot || !sourceRoot[0]) return FALSE;
  wchar_t* wide = nullptr;
  if (!CodePageToWide(sourceRoot, CP_ACP, &wide)) return FALSE;
  std::unique_ptr<wchar_t[]> owner(wide);
  return DefineBuiltins(static_cast<const wchar_t*>(wide));
}

uint32_t CSetupScript::Expand() {
  const uint32_t r = m_documents.Expand(ScriptLanguageName(m_language));
  // The reset also queries the system language again, so a caller's SetLanguage has to be repeated
  // after a failure.
  if (r != Q_OK) Reset();
  return r;
}

uint32_t CSetupScript::GetString(const char* name, CCodePageString& out) const {
  if (!name) return Q_E_INVALIDARG;
  XmlNode element = nullptr;
  QRETURN_IF(m_documents.FindString(name, &element));
  // The lookup can succeed without finding an element, so this case is told apart from a lookup
  // error.
  if (!element) return Q_E_NOTFOUND;
  const char* text = nullptr;
  QRETURN_IF(XmlGetText(element, &text));
  out.AssignCodePage(text, CodePage(), CCodePageString::kUtf8);
  return Q_OK;
}

CScriptNode* CSetupScript::FindGroup(const char* tag, const char* name) const {
  CXmlDocument expanded = m_documents.Expanded();
  if (!expanded) return nullptr;
  XmlNode config = nullptr;
  if (XmlFindChild(expanded, "Config", &config) != Q_OK || !config) return nullptr;
  XmlNode children[kMaxGroups];
  uint32_t count = kMaxGroups;
  // count goes in as the array's capacity and comes back as the number of entries to walk.
  if (XmlGetChildElements(config, children, &count) != Q_OK) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    if (tag && !NameIs(children[i], tag)) continue;
    if (name) {
      const char* value = nullptr;
      // With a name given, a child lacking the attribute is skipped; with a null name the
      // attribute is not read at all.
      if (XmlGetAttribute(children[i], "name", &value) != Q_OK || !value || strcmp(value, name) != 0) continue;
    }
    // The first match in list order wins. A failed allocation also gives null, so callers cannot
    // tell it from a missing group.
    return new (std::nothrow) CScriptNode(children[i], m_documents.Encoding(), m_language);
  }
  return nullptr;
}

uint32_t CSetupScript::DefineVariable(const char* name, const wchar_t* value) {
  return StoreVariable(name, value, false);
}

uint32_t CSetupScript::FixVariable(const char* name, const wchar_t* value) { return StoreVariable(name, value, true); }

uint32_t CSetupScript::StoreVariable(const char* name, const wchar_t* value, bool fixed) {
  if (!name || !name[0] || !value) return Q_E_INVALIDARG;
  if (!m_documents.Loaded()) return Q_E_MALFORMED;
  char* bytes = nullptr;
  if (value[0] && !WideToCodePage(value, CodePage(), &bytes)) return 0xFFFFFFFFu;
  std::unique_ptr<char[]> owner(bytes);
  return fixed ? m_documents.Fix(name, bytes ? bytes : "") : m_documents.Define(name, bytes ? bytes : "");
}
