// The Windows Package Manager's manifests for an installer, read from the installer itself.
#include "tools/WingetManifest.h"

#include <windows.h>

#include <cwchar>
#include <memory>

#include "actions/ScriptNode.h"
#include "engine/InstalledProduct.h"
#include "engine/SetupScript.h"
#include "sys/Handles.h"
#include "sys/Sha256.h"
#include "text/CodePageString.h"
#include "text/Result.h"
#include "text/TextUtil.h"
#include "tools/PackageScript.h"
#include "tools/ScriptText.h"

namespace {

// Hands back a copy of the converted bytes, because the converter that holds them ends with this
// call. Only a pointer goes in, so the text ends at its first zero character.
std::string Utf8(const std::wstring& text) {
  CCodePageString s(text.c_str(), CCodePageString::kUtf8);
  return s.A();
}

// A YAML scalar in single quotes: any text, a quote doubled.
std::string Quoted(const std::wstring& text) {
  // O'Neil becomes 'O''Neil'. Going byte by byte is sound because the quote's byte never occurs
  // inside a multi-byte UTF-8 sequence. The quotes also keep a version such as 1.10 a string; a
  // YAML reader could take it for a number otherwise.
  std::string out = "'";
  for (char c : Utf8(text)) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

uint32_t FileSha256(const std::wstring& path, std::string* hex) {
  // Sharing for reading only: the open fails while another process has the file open for writing,
  // and nobody can start writing until the hash is done.
  CFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return LastErrorOr(Q_E_OPENFILE);
  CSha256 hash;
  // One megabyte is too much for a default stack, so the buffer is on the heap, and a failed
  // allocation comes back as a code instead of an exception.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[1 << 20]);
  if (!buffer) return Q_E_NOMEM;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.Get(), buffer.get(), 1 << 20, &read, nullptr)) return LastErrorOr(Q_E_GENERAL);
    // A successful read of zero bytes is the end of the file. An empty file gets here at once and
    // yields the hash of no data.
    if (read == 0) break;
    hash.Update(buffer.get(), read);
  }
  uint8_t digest[kSha256Size];
  hash.Finish(digest);
  // Touched only once the whole file has been read, so a failure leaves the caller's string as it
  // was.
  hex->clear();
  for (uint8_t b : digest) {
    // Two digits and the terminating zero; the byte 10 gives "0A", so the text has two characters
    // for each digest byte.
    char two[3];
    snprintf(two, sizeof two, "%02X", b);
    *hex += two;
  }
  return Q_OK;
}

// A value that cannot be read and one that is empty look the same to the caller: both come back as
// an empty string.
std::wstring ValueOf(const CSetupScript& script, const char* name) {
  CCodePageString value;
  return script.GetString(name, value) == Q_OK ? value.W() : L"";
}

// The values the install group writes into the product's entry.
void EntryValues(const CSetupScript& script, InstallerFacts* facts) {
  std::unique_ptr<CScriptNode> group(script.FindGroup("Action", "Insall"));
  if (!group) return;
  // Needs facts->productCode, so ReadInstallerFacts sets that before it calls this.
  const std::wstring key = std::wstring(kUninstallKeyPrefix) + facts->productCode;
  for (uint32_t i = 0; i < group->GetChildCount(); ++i) {
    CScriptNode* element = group->ChildAt(i);
    if (!element || !element->GetName() || strcmp(element->GetName(), "AddRegister") != 0) continue;
    // An element that lacks one of the four attributes is passed over without an error.
    CCodePageString root, subKey, name, data;
    if (element->GetAttribute("Root", root) != Q_OK || element->GetAttribute("SubKey", subKey) != Q_OK ||
        element->GetAttribute("ValueName", name) != Q_OK || element->GetAttribute("ValueData", data) != Q_OK)
      continue;
    // Registry key names ignore case, so the subkey is compared that way; the root must be spelled
    // exactly so.
    if (wcscmp(root.W(), L"HKEY_LOCAL_MACHINE") != 0 || CompareNoCaseW(subKey.W(), key.c_str()) != 0) continue;
    std::wstring* target = wcscmp(name.W(), L"DisplayName") == 0      ? &facts->displayName
                           : wcscmp(name.W(), L"Publisher") == 0      ? &facts->displayPublisher
                           : wcscmp(name.W(), L"DisplayVersion") == 0 ? &facts->displayVersion
                                                                      : nullptr;
    // When several elements set the same value, the last one wins. Fields that no element sets
    // stay empty, and ManifestFiles then falls back to the SetupInfo values.
    if (target) *target = data.W();
  }
}

const char kHeader[] = "# Made by QuillonPack manifest from the installer itself (its script and its file).\n";

}  // namespace

uint32_t ReadInstallerFacts(const std::wstring& installer, InstallerFacts* facts, std::wstring* message) {
  *facts = InstallerFacts();
  wchar_t folder[Q_PATH], name[Q_PATH];
  const DWORD n = GetTempPathW(Q_PATH, folder);
  // A result of Q_PATH or more means the folder did not fit the buffer, which then holds no usable
  // path. With 0 as its number, GetTempFileNameW also creates the file, so it has to be deleted
  // later.
  if (n == 0 || n >= Q_PATH || !GetTempFileNameW(folder, L"qmf", 0, name)) {
    *message = L"no temporary file for the installer's script";
    return LastErrorOr(Q_E_GENERAL);
  }
  const uint32_t written = WritePackageScript(installer, name);
  CSetupScript script;
  uint32_t status = written;
  if (status == Q_OK) status = script.LoadFile(name);
  // Deleted before the status is looked at, so the temporary file goes away on success and on
  // failure alike.
  DeleteFileW(name);
  if (status != Q_OK) {
    *message = FormatText(L"%ls holds no package with a setup script that reads (0x%08X)", installer.c_str(), status);
    return status;
  }
  // Expanded as on an English system; the folders do not matter here.
  script.SetLanguage(1);
  if (!script.DefineBuiltins(folder) || (status = script.Expand()) != Q_OK) {
    *message = FormatText(L"the setup script of %ls does not expand (0x%08X)", installer.c_str(), status);
    // DefineBuiltins tells its failure only as false, with status still Q_OK from the load; the
    // general code keeps that from being returned as success.
    return status != Q_OK ? status : Q_E_GENERAL;
  }
  // Read after Expand, so that references inside the values are already replaced.
  facts->productCode = ValueOf(script, "ProductCode");
  facts->productName = ValueOf(script, "ProductName");
  facts->publisher = ValueOf(script, "Publisher");
  facts->version = ValueOf(script, "Version");
  facts->copyright = ValueOf(script, "Copyright");
  if (facts->productCode.empty() || facts->productName.empty() || facts->publisher.empty() || facts->version.empty()) {
    *message =
        FormatText(L"the setup script of %ls lacks ProductCode, ProductName, Publisher or Version", installer.c_str());
    return Q_E_MALFORMED;
  }
  EntryValues(script, facts);
  // The hash covers the installer file as a whole, not the script taken from it, since it has to
  // match what a user downloads.
  status = FileSha256(installer, &facts->sha256);
  if (status != Q_OK) *message = FormatText(L"cannot read %ls (0x%08X)", installer.c_str(), status);
  return status;
}

std::wstring DefaultPackageId(const std::wstring& publisher, const std::wstring& name) {
  // The limit of 32 counts the characters kept, not those dropped. "Some Maker" and "Tool 2.0"
  // give SomeMaker.Tool20; the only dot left is the one joining the two parts.
  auto part = [](const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text)
      if (c > 0x20 && !wcschr(L".\\/:*?\"<>|", c) && out.size() < 32) out += c;
    return out;
  };
  const std::wstring a = part(publisher), b = part(name);
  return a.empty() || b.empty() ? L"" : a + L"." + b;
}

std::vector<ManifestFile> ManifestFiles(const InstallerFacts& facts, const std::wstring& id, const std::wstring& url,
                                        const std::wstring& license) {
  // The three files must agree on identifier and version to count as one manifest, so these lines
  // are built once and shared.
  const std::string common = "PackageIdentifier: " + Quoted(id) + "\nPackageVersion: " + Quoted(facts.version) + "\n";
  const std::string tail = "ManifestVersion: 1.6.0\n";
  std::vector<ManifestFile> files;
  files.push_back(
      {id + L".yaml", std::string(kHeader) + common + "DefaultLocale: en-US\nManifestType: version\n" + tail});

  std::string installer = std::string(kHeader) + common;
  installer +=
      "InstallerType: exe\n"
      "Scope: machine\n"
      "InstallModes:\n"
      "- interactive\n"
      "- silent\n"
      "InstallerSwitches:\n"
      "  Silent: /S\n"
      "  SilentWithProgress: /S\n"
      "  Log: /LOG=\"<LOGPATH>\"\n"
      "  InstallLocation: /DIR=\"<INSTALLPATH>\"\n"
      "# 3010: installed; some files are replaced at the next restart.\n"
      "InstallerSuccessCodes:\n"
      "- 3010\n"
      "ExpectedReturnCodes:\n"
      "- InstallerReturnCode: 1602  # cancelled (also No to the newer-version question)\n"
      "  ReturnResponse: cancelledByUser\n"
      "- InstallerReturnCode: 1618  # another setup of the product is running\n"
      "  ReturnResponse: installInProgress\n"
      "- InstallerReturnCode: 1620  # the package or its setup script could not be loaded (a damaged download)\n"
      "  ReturnResponse: contactSupport\n"
      "- InstallerReturnCode: 1603  # the installation's actions failed, or administrator rights are missing\n"
      "  ReturnResponse: contactSupport\n"
      "- InstallerReturnCode: 1622  # the log file given with /LOG= cannot be opened\n"
      "  ReturnResponse: invalidParameter\n"
      "- InstallerReturnCode: 1639  # a command-line argument is not valid (such as a relative /DIR= folder)\n"
      "  ReturnResponse: invalidParameter\n"
      "UpgradeBehavior: install\n";
  installer += "ProductCode: " + Quoted(facts.productCode) + "\n";
  installer += "AppsAndFeaturesEntries:\n";
  // The entry's values are what Windows lists for the installed program, and the package manager
  // matches against them. They therefore go before the SetupInfo values, which only fill the gaps.
  installer += "- DisplayName: " + Quoted(facts.displayName.empty() ? facts.productName : facts.displayName) + "\n";
  installer +=
      "  Publisher: " + Quoted(facts.displayPublisher.empty() ? facts.publisher : facts.displayPublisher) + "\n";
  installer +=
      "  DisplayVersion: " + Quoted(facts.displayVersion.empty() ? facts.version : facts.displayVersion) + "\n";
  installer += "  ProductCode: " + Quoted(facts.productCode) + "\n";
  installer += "  InstallerType: exe\n";
  installer += "Installers:\n";
  installer += "- Architecture: x86\n";
  installer += "  InstallerUrl: " + Quoted(url) + "\n";
  installer += "  InstallerSha256: " + facts.sha256 + "\n";
  installer += "ManifestType: installer\n" + tail;
  files.push_back({id + L".installer.yaml", installer});

  std::string locale = std::string(kHeader) + common;
  locale += "PackageLocale: en-US\n";
  locale += "Publisher: " + Quoted(facts.publisher) + "\n";
  locale += "PackageName: " + Quoted(facts.productName) + "\n";
  locale += "License: " + Quoted(license) + "\n";
  if (!facts.copyright.empty()) locale += "Copyright: " + Quoted(facts.copyright) + "\n";
  // The script's values read here include no description, so the product name stands in for this
  // field.
  locale += "ShortDescription: " + Quoted(facts.productName) + "\n";
  locale += "ManifestType: defaultLocale\n" + tail;
  files.push_back({id + L".locale.en-US.yaml", locale});
  return files;
}

uint32_t WriteManifests(const ManifestRequest& request, std::wstring* message, std::vector<std::wstring>* warnings) {
  warnings->clear();
  const DWORD attributes = GetFileAttributesW(request.folder.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled out
  // before that bit is tested.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *message = FormatText(L"the manifest folder %ls does not exist; make it first", request.folder.c_str());
    return ERROR_PATH_NOT_FOUND;
  }
  InstallerFacts facts;
  QRETURN_IF(ReadInstallerFacts(request.installer, &facts, message));
  // An identifier given by the caller is used unchanged, also as the start of the file names; only
  // the one made here is filtered.
  std::wstring id = request.id.empty() ? DefaultPackageId(facts.publisher, facts.productName) : request.id;
  if (id.empty()) {
    *message =
        L"no package identifier can be made from the Publisher and ProductName; give one with --id Maker.Product";
    return Q_E_INVALIDARG;
  }
  std::wstring url = request.url, license = request.license;
  if (url.empty()) {
    // For C:\out\Setup.exe the last separator is at 6 and the name starts at 7. Without a
    // separator the whole string is the name.
    const size_t slash = request.installer.find_last_of(L"\\/");
    url = L"https://example.invalid/" + request.installer.substr(slash == std::wstring::npos ? 0 : slash + 1);
    warnings->push_back(L"no --url: InstallerUrl is " + url + L"; replace it with the installer's download address");
  }
  if (license.empty()) {
    license = L"Proprietary";
    warnings->push_back(L"no --license: License is \"Proprietary\"; replace it with the product's license");
  }
  std::wstring names;
  // All three texts are complete before the first file is written. A failed write ends the loop
  // and leaves the files written earlier in place.
  for (const ManifestFile& file : ManifestFiles(facts, id, url, license)) {
    const std::wstring path = request.folder + L"\\" + file.name;
    // CREATE_ALWAYS replaces a manifest of the same name from an earlier run.
    CFileHandle out(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // A write that succeeds but stores fewer bytes than asked also counts as a failure.
    if (!out || !WriteFile(out.Get(), file.text.data(), (DWORD)file.text.size(), &written, nullptr) ||
        written != file.text.size()) {
      // Fetched before the message is formatted, as later calls may change the thread's last
      // error.
      const uint32_t status = LastErrorOr(Q_E_GENERAL);
      *message = FormatText(L"cannot write %ls (0x%08X)", path.c_str(), status);
      return status;
    }
    names += (names.empty() ? L"" : L", ") + file.name;
  }
  *message = FormatText(L"wrote %ls into %ls", names.c_str(), request.folder.c_str());
  return Q_OK;
}
