// The table of script elements and attributes, read by the check and documented in the script
// reference. It follows what each action's ReadAttributes reads, in that order.
#include "tools/ScriptSchema.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

const char* const kRegistryRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE",
                                      "HKEY_USERS",        "HKEY_CURRENT_CONFIG", nullptr};
// Null-terminated like kRegistryRoots. The ValueData row in kAddRegister describes one data format
// for each of these three types, so a type added here needs its format added there.
const char* const kValueTypes[] = {"REG_SZ", "REG_DWORD", "REG_BINARY", nullptr};

namespace {

// Reachable only from this source file; the Type row of kTask is its one user. Create is the value
// that makes AppPath and Interval necessary.
const char* const kTaskTypes[] = {"Create", "Delete", "Run", "End", nullptr};

// Expands to two initializers, the array and its element count, which fill two neighbouring
// members of an ElementSpec. The count follows the table by itself: kKillProcess has two rows and
// yields 2. The argument must be a real array, since for a pointer the sizeof division would give
// a wrong number.
#define Q_ATTRS(name) name, sizeof(name) / sizeof(name[0])

const AttributeSpec kOs = {"os",    AttrKind::kText,
                           "no",    false,
                           false,   "",
                           nullptr, "\"os64\" (exactly so) limits the action to 64-bit systems"};

const AttributeSpec kKillProcess[] = {
    {"Name", AttrKind::kText, "yes, unless Pid is given", false, true, nullptr, nullptr,
     "image file name (no folder) or full image path of the processes to end"},
    {"Pid", AttrKind::kInt, "when Name is absent, non-zero", false, false, "0", nullptr,
     "the id of one process; read only when Name is absent"},
};
const AttributeSpec kStartProcess[] = {
    {"Src", AttrKind::kText, "yes", true, true, nullptr, nullptr, "program, document or other file to open"},
    {"CmdLine", AttrKind::kText, "no", false, false, "", nullptr, "parameters passed to the program"},
    {"Silent", AttrKind::kBool, "no", false, false, "true", nullptr, "start it hidden"},
    {"Wait", AttrKind::kBool, "no", false, false, "true", nullptr, "wait until it ends"},
};
const AttributeSpec kFile[] = {
    {"Dest", AttrKind::kText, "yes", true, true, nullptr, nullptr,
     "destination file, or destination folder ending in \\* for a folder copy"},
    {"Src", AttrKind::kText, "yes", true, true, nullptr, nullptr,
     "source file, or source folder ending in \\ or \\* (its contents)"},
    {"Register", AttrKind::kBool, "no", false, false, "false", nullptr, "register the copied library with regsvr32"},
    {"CmpVer", AttrKind::kBool, "no", false, false, "false", nullptr, "keep an existing file whose version is newer"},
    kOs,
};
const AttributeSpec kDelFile[] = {
    {"Src", AttrKind::kText, "yes", true, true, nullptr, nullptr, "the file to delete"},
    {"Unregister", AttrKind::kBool, "no", false, false, "false", nullptr,
     "unregister the library with regsvr32 /u first"},
    kOs,
};
// The default keeps a folder that still has contents; deleting a whole tree has to be asked for
// with an explicit false.
const AttributeSpec kDelDir[] = {
    {"Src", AttrKind::kText, "yes", true, true, nullptr, nullptr, "the folder to delete"},
    {"CheckIsEmpty", AttrKind::kBool, "no", false, false, "true", nullptr,
     "delete the folder only when it is empty; false deletes it with everything in it"},
};
// RootPath, SubDirName and Name are joined to the final path: D:\Links, Tools\Extra and Edit give
// D:\Links\Tools\Extra\Edit.lnk. Index counts within the file that Icon names, or within the
// target when Icon is empty.
const AttributeSpec kCreateShortcut[] = {
    {"RootPath", AttrKind::kText, "yes", true, true, nullptr, nullptr, "folder that receives the shortcut"},
    {"Name", AttrKind::kText, "yes", true, true, nullptr, nullptr,
     "shortcut file name; \".lnk\" is added when it does not end so"},
    {"Src", AttrKind::kText, "yes", true, true, nullptr, nullptr, "the shortcut's target"},
    {"SubDirName", AttrKind::kText, "no", false, false, "", nullptr, "sub-folder (one or more levels) below RootPath"},
    {"Icon", AttrKind::kText, "no", false, false, "", nullptr, "file holding the icon (empty: the target)"},
    {"CmdLine", AttrKind::kText, "no", false, false, "", nullptr, "arguments stored in the shortcut"},
    {"Index", AttrKind::kInt, "no", false, false, "0", nullptr, "icon index within the icon file"},
};
const AttributeSpec kAddRegister[] = {
    {"Root", AttrKind::kChoice, "yes", true, true, nullptr, kRegistryRoots, "root key"},
    {"SubKey", AttrKind::kText, "yes", true, true, nullptr, nullptr, "key path below the root"},
    {"ValueName", AttrKind::kText, "no", false, false, "", nullptr, "value name; empty: the key's default value"},
    {"ValueType", AttrKind::kChoice, "yes (absent, the action fails when it runs)", true, false, nullptr, kValueTypes,
     "the value's type"},
    {"ValueData", AttrKind::kText, "yes", true, true, nullptr, nullptr,
     "the data: text (REG_SZ), a decimal number (REG_DWORD) or hexadecimal digit pairs (REG_BINARY)"},
    {"Key64", AttrKind::kBool, "no", false, false, "false", nullptr,
     "on a 64-bit system: true the 64-bit registry view, false the 32-bit view"},
    kOs,
};
// Here os picks one of two systems instead of adding a limit: without it the import runs on 32-bit
// systems only, whereas an absent os in the kOs tables sets no limit. Replacing this row by kOs
// would document the wrong behaviour.
const AttributeSpec kRunRegFile[] = {
    {"Src", AttrKind::kText, "yes", true, true, nullptr, nullptr,
     "the .reg file, passed to regedit unquoted: quote a path with blanks yourself"},
    {"Key64", AttrKind::kBool, "no", false, false, "false", nullptr,
     "on a 64-bit system: true the 64-bit regedit, false the 32-bit one"},
    {"os", AttrKind::kText, "no", false, false, "", nullptr,
     "\"os64\": import only on a 64-bit system; anything else (also absent): only on a 32-bit system"},
};
// An empty ValueName means something far wider than in kAddRegister: there it addresses the key's
// default value, here it removes the key with its whole subtree.
const AttributeSpec kDelRegister[] = {
    {"Root", AttrKind::kChoice, "yes", true, true, nullptr, kRegistryRoots, "root key"},
    {"SubKey", AttrKind::kText, "yes", true, true, nullptr, nullptr, "key path below the root"},
    {"ValueName", AttrKind::kText, "no", false, false, "", nullptr,
     "the value to delete; empty: the whole key with all its subkeys"},
    {"Key64", AttrKind::kBool, "no", false, false, "false", nullptr, "as for AddRegister"},
    kOs,
};
const AttributeSpec kTrustedSite[] = {
    {"Url", AttrKind::kText, "yes", true, true, nullptr, nullptr,
     "the site (https scheme and host, or a wildcard pattern) in the Trusted Sites zone"},
};
const AttributeSpec kRegCertFile[] = {
    {"Src", AttrKind::kText, "yes", true, true, nullptr, nullptr, "the certificate file (one DER-encoded certificate)"},
    {"StoreName", AttrKind::kText, "no", false, true, "MY", nullptr,
     "system store: MY (current user), ROOT, TRUST, CA (local machine), any other name a current-user store"},
};
// CertType and KeySpec are free text and not kChoice because a value is searched for the words, so
// one string may name both, such as RSA and SM2 together. StoreName has to be given here, while
// RegCertFile falls back to MY.
const AttributeSpec kUnRegCert[] = {
    {"StoreName", AttrKind::kText, "yes", true, true, nullptr, nullptr, "system store, as for RegCertFile"},
    {"CertType", AttrKind::kText, "yes", true, true, nullptr, nullptr,
     "key algorithms to delete: contains RSA and/or SM2"},
    {"KeySpec", AttrKind::kText, "yes", true, true, nullptr, nullptr,
     "key usages to delete: contains KEYEXCHANGE and/or SIGNATURE"},
    {"CspName", AttrKind::kText, "no", false, false, "", nullptr, "key provider the key must belong to; empty: any"},
    {"CntName", AttrKind::kText, "no", false, false, "", nullptr, "key container the key must live in; empty: any"},
};
// AppPath and Interval depend on the value of Type, which a row cannot express as a flag; the
// first flag therefore stays false and the condition stands in the text.
const AttributeSpec kTask[] = {
    {"Name", AttrKind::kText, "yes", true, true, nullptr, nullptr, "task name"},
    {"Type", AttrKind::kChoice, "yes", true, true, nullptr, kTaskTypes, "what to do with the task"},
    {"Param", AttrKind::kText, "no", false, true, "", nullptr, "command-line parameters of the program"},
    {"AppPath", AttrKind::kText, "when Type is Create", false, true, "", nullptr, "program the task starts"},
    {"Description", AttrKind::kText, "no", false, false, "", nullptr, "the task's comment"},
    {"Interval", AttrKind::kInt, "when Type is Create", false, true, "0", nullptr, "minutes between two starts"},
};

// FindElementSpec takes the first row whose name matches, so names must be unique. AddTrustedSite
// and DelTrustedSite share one attribute table, and a change to kTrustedSite affects both. The
// initializers are positional, with Q_ATTRS filling two places, so the order within a row must
// follow ElementSpec.
const ElementSpec kElements[] = {
    {"KillProcess", Q_ATTRS(kKillProcess), "$[pname] (Name, or Pid)", "", "ends running processes"},
    {"StartProcess", Q_ATTRS(kStartProcess), "$[src]", " CmdLine=\"...\" (when given), Silent=\"...\", Wait=\"...\"",
     "starts a program through the shell"},
    {"File", Q_ATTRS(kFile), "$[src], $[dest]", "Register=\"True\", CmpVer=\"True\" (when set)",
     "copies a file or a folder's contents"},
    {"DelFile", Q_ATTRS(kDelFile), "$[src]", " UnRegister=\"True\" (when set)", "deletes a file"},
    {"DelDir", Q_ATTRS(kDelDir), "$[src]", " CheckIsEmpty=\"True\" (when set)", "deletes a folder"},
    {"CreateShortcut", Q_ATTRS(kCreateShortcut), "$[path] (RootPath\\SubDirName\\Name)", "", "creates a shortcut"},
    {"AddRegister", Q_ATTRS(kAddRegister), "$[path] (Root\\SubKey\\ValueName)", "", "writes a registry value"},
    {"RunRegFile", Q_ATTRS(kRunRegFile), "$[src]", "", "imports a .reg file with the system's regedit"},
    {"DelRegister", Q_ATTRS(kDelRegister), "$[path] (Root\\SubKey\\ValueName)", " m_b64Key=true or false",
     "deletes a registry value or key tree"},
    {"AddTrustedSite", Q_ATTRS(kTrustedSite), "$[url]", "", "adds a site to the Trusted Sites zone"},
    {"DelTrustedSite", Q_ATTRS(kTrustedSite), "$[url]", "", "removes a site from the Trusted Sites zone"},
    {"RegCertFile", Q_ATTRS(kRegCertFile), "$[src], $[store]", "", "adds a certificate to a system store"},
    {"UnRegCert", Q_ATTRS(kUnRegCert), "$[src] (CertType), $[store]", "",
     "deletes the certificates of a key provider from a store"},
    {"SetAppTaskScheduler", Q_ATTRS(kTask), "$[name], $[type]", "[AppPath Param] when Type is Create",
     "creates, deletes, runs or ends a scheduled task"},
};

// The cast matters because tolower is undefined for negative values other than EOF, which a signed
// char above 0x7F would be. It works byte by byte, so a multi-byte character is not folded as a
// whole.
char Lower(char c) { return (char)tolower((unsigned char)c); }

// Optimal string alignment distance, without regard to case.
size_t Distance(const std::string& a, const std::string& b) {
  // d[i][j] holds the edits that turn the first i characters of a into the first j of b. The extra
  // row and column stand for the empty prefix, which also makes empty arguments work.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  // Against an empty prefix the only way is to delete or insert each character, so the borders
  // simply count up.
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      // The three candidates are a deletion, an insertion, and a replacement that is free when the
      // characters agree.
      size_t best = std::min(std::min(d[i - 1][j] + 1, d[i][j - 1] + 1), d[i - 1][j - 1] + cost);
      // Two swapped neighbours count as one edit. For "Scr" and "Src" the last cell takes d[1][1]
      // + 1 = 1, where replacements alone would give 2. The tests for i and j above 1 come first
      // because they guard the indexes reaching two back.
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]))
        best = std::min(best, d[i - 2][j - 2] + 1);
      d[i][j] = best;
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

const GroupSpec kScriptGroups[4] = {
    {"Insall", true, "the installation: after Install is pressed, or at once with /S"},
    {"Install Finish", false,
     "after a successful or failed installation, when the dialog ends (Finish) or the silent run ends"},
    {"Uninstall", true, "the uninstallation: after Uninstall is pressed, or at once with /S"},
    {"Uninstall Finish", false, "when the uninstallation's dialog or silent run ends"},
};

const char* const kProductValues[5] = {"ProductCode", "ProductName", "Publisher", "Version", "InstallDir"};

const OptionalValueSpec kOptionalProductValues[1] = {
    {"Copyright", "the installer's LegalCopyright in its version information, such as \"(c) 2027 Maker\""},
};

const char* const kBuiltinVariables[17] = {
    "pf32",    "pf",          "pf64",          "sys32",      "sys",          "sys64",
    "win",     "userappdata", "commonappdata", "usercommon", "userprograms", "commonprograms",
    "srcroot", "userdesktop", "commondesktop", "srcexe",     "language"};

// The misspelt identifiers are the ones scripts define, so correcting them here would break the
// match. As with the groups, the fixed size has to change together with the rows.
const StringSpec kRequiredStrings[17] = {
    {"IDS_MAIN_UI_INSTALL_TITLE", "the installation dialog's title; the newer-version question's caption"},
    {"IDS_MAIN_UI_UNINSTALL_TITLE", "the uninstallation dialog's title"},
    {"IDS_WELCOME_INSTALL", "the installation dialog's text before the start"},
    {"IDS_WELCOME_UNINSTALL", "the uninstallation dialog's text before the start"},
    {"IDS_BTN_INSTALL", "the Install button"},
    {"IDS_BTN_UNINSTALL", "the Uninstall button"},
    {"IDS_BTN_CANCEL", "the Cancel button"},
    {"IDS_BTN_FININSH", "the Finish button (spelled so)"},
    {"IDS_INSTAL_HIGHER_WARNING", "the question when a newer version is installed (spelled so)"},
    {"IDS_INSTANCE_EXISTED", "the message when the product's setup already runs"},
    {"IDS_TIP_INSTALLING_PRODUCT", "the text while the installation runs"},
    {"IDS_TIP_UNINSTALLING_PRODUCT", "the text while the uninstallation runs"},
    {"IDS_INSTALL_OK", "the text after a successful installation"},
    {"IDS_INSTALL_FAILED", "the text after a failed installation"},
    {"IDS_UNINSTALL_OK", "the text after a successful uninstallation"},
    {"IDS_UNINSTALL_FAILED", "the text after a failed uninstallation"},
    {"IDS_NEED_ADMIN", "the message when the user lacks administrator rights"},
};

// The number is not the position: the first entry carries 1 and the second 0. Look a language up
// by its number member, never by index.
const LanguageSpec kScriptLanguages[3] = {{1, "en_us"}, {0, "zh_cn"}, {2, "zh_tw"}};

// Gives other source files access to the table, which is private to this one. The result points to
// static data that the caller must not free, and count must not be null, as it is written without
// a test.
const ElementSpec* ScriptElements(size_t* count) {
  *count = sizeof kElements / sizeof kElements[0];
  return kElements;
}

// The comparison is exact in case, so "file" does not find "File" and yields nullptr, as does a
// null name. A caller can then pass the name to ClosestName, which ignores case.
const ElementSpec* FindElementSpec(const char* name) {
  if (!name) return nullptr;
  // The loop variable has to be a reference: its address is returned, and a copy would be gone
  // after the return.
  for (const ElementSpec& e : kElements)
    if (strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

// Searches only the given element's rows, because the same name differs between elements; Src, for
// instance, is a program in one and a certificate file in another.
const AttributeSpec* FindAttributeSpec(const ElementSpec& element, const char* name) {
  if (!name) return nullptr;
  for (size_t i = 0; i < element.attributeCount; ++i)
    if (strcmp(element.attributes[i].name, name) == 0) return &element.attributes[i];
  return nullptr;
}

// Returns one of the caller's own candidate pointers, not a copy, or nullptr when none is near
// enough. A name differing only in case has distance 0 and is suggested too: "silent" gives
// "Silent".
const char* ClosestName(const char* name, const char* const* candidates, size_t count) {
  if (!name || !name[0]) return nullptr;
  const char* best = nullptr;
  // One more than the largest limit, so the first candidate within its limit is always taken.
  size_t bestDistance = 3;
  for (size_t i = 0; i < count; ++i) {
    // Null entries are skipped, so a list with gaps or a terminating null may be passed with its
    // full size.
    if (!candidates[i]) continue;
    const size_t d = Distance(name, candidates[i]);
    // A short name is near only within one edit, so that "Pid" does not suggest "Src".
    const size_t limit = strlen(candidates[i]) <= 4 ? 1 : 2;
    // The limit depends on the candidate's length: "Naem" reaches "Name" with one swap, and "Indx"
    // reaches "Index" within its limit of 2. The strict comparison lets the earlier candidate win
    // a tie, so the order of the list decides.
    if (d <= limit && d < bestDistance) {
      best = candidates[i];
      bestDistance = d;
    }
  }
  return best;
}
