// quillon-portable
// The command line's switch table and the pure functions built on it: the split, the request, the
// uninstall copy's arguments and the usage text.
#include "engine/CommandLine.h"

#include <cwchar>

#include "text/ProtectedFolders.h"
#include "text/Result.h"

namespace {

enum class SwitchKind {
  kSilent,
  kUninstall,
  kUninstallCopy,
  kRepair,
  kUpgrade,
  kUsage,
  kWait,
  kLog,
  kNsisDir,
  kDir,
  kInstallDirProperty,
  kLauncher,
};

// One switch. A name that ends with "=" takes a value (the rest of the argument); every other
// name is matched as the whole argument. Consecutive switches with the same meaning share one
// usage line; a switch without a meaning is the program's own and not shown.
struct Switch {
  const wchar_t* name;
  SwitchKind kind;
  const wchar_t* shown;    // the name as the usage writes it
  const wchar_t* meaning;  // null: not in the usage
};

const wchar_t kSilentMeaning[] = L"run without any window or question";
const wchar_t kFolderMeaning[] = L"the same in one argument, quoted when <folder> has blanks";
const wchar_t kUsageMeaning[] = L"this text";

// The usage lists the switches in this order.
const Switch kSwitches[] = {
    {L"/S", SwitchKind::kSilent, L"/S", kSilentMeaning},
    {L"/SILENT", SwitchKind::kSilent, L"/SILENT", kSilentMeaning},
    {L"/VERYSILENT", SwitchKind::kSilent, L"/VERYSILENT", kSilentMeaning},
    {L"/QUIET", SwitchKind::kSilent, L"/QUIET", kSilentMeaning},
    {L"/QN", SwitchKind::kSilent, L"/QN", kSilentMeaning},
    {L"-S", SwitchKind::kSilent, L"-S", kSilentMeaning},
    {L"/LOG=", SwitchKind::kLog, L"/LOG=<file>", L"append a log of the run to <file> (UTF-8)"},
    {L"/D=", SwitchKind::kNsisDir, L"/D=<folder>",
     L"install into, or uninstall from, <folder>: the last argument, unquoted, blanks allowed"},
    {L"/DIR=", SwitchKind::kDir, L"/DIR=<folder>", kFolderMeaning},
    {L"INSTALLDIR=", SwitchKind::kInstallDirProperty, L"INSTALLDIR=<folder>", kFolderMeaning},
    {L"/WAIT", SwitchKind::kWait, L"/WAIT", L"the uninstaller waits for its copy and ends with its exit code"},
    {L"/UNINSTALL", SwitchKind::kUninstall, L"/UNINSTALL", L"uninstall in this process"},
    {L"/?", SwitchKind::kUsage, L"/?", kUsageMeaning},
    {L"/HELP", SwitchKind::kUsage, L"/HELP", kUsageMeaning},
    {L"/UNINSTALL_COPY", SwitchKind::kUninstallCopy, nullptr, nullptr},
    {L"/REPAIR", SwitchKind::kRepair, nullptr, nullptr},
    {L"/UPGRADE", SwitchKind::kUpgrade, nullptr, nullptr},
    {L"/LAUNCHER=", SwitchKind::kLauncher, nullptr, nullptr},
};

const wchar_t kNotUnderstood[] = L"not understood";
const wchar_t kModeDecided[] = L"the run mode was chosen before";
const wchar_t kNoPath[] = L"no path";

wchar_t FoldAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? (wchar_t)(c - L'a' + L'A') : c; }

// Whether text begins with prefix, without regard to the letter case of A to Z.
bool StartsWithNoCase(const wchar_t* text, const wchar_t* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (FoldAscii(*text) != FoldAscii(*prefix)) return false;
  }
  return true;
}

bool EqualsNoCase(const wchar_t* a, const wchar_t* b) { return StartsWithNoCase(a, b) && a[wcslen(b)] == 0; }

bool TakesValue(const Switch& s) {
  const size_t n = wcslen(s.name);
  return n > 0 && s.name[n - 1] == L'=';
}

const Switch* FindSwitch(const wchar_t* argument) {
  for (const Switch& s : kSwitches) {
    if (TakesValue(s) ? StartsWithNoCase(argument, s.name) : EqualsNoCase(argument, s.name)) return &s;
  }
  return nullptr;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring WithoutClosingBlanks(std::wstring text) {
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
  return text;
}

void SetMode(RunRequest& request, int32_t mode, const std::wstring& argument) {
  if (request.mode != kModeUndecided) {
    request.ignored.push_back({argument, kModeDecided});
    return;
  }
  request.mode = mode;
}

void SetFolder(RunRequest& request, std::wstring folder, FolderSource source) {
  request.installDir = std::move(folder);
  request.installDirSource = source;
  request.installDirGiven = true;
}

// " <name>\"<path>\"", the path's closing backslashes doubled: before a quote, 2n backslashes
// give n and the quote closes the argument.
void AppendQuoted(std::wstring& out, const wchar_t* name, const std::wstring& path) {
  out += L' ';
  out += name;
  out += L'"';
  out += path;
  for (size_t i = path.size(); i > 0 && path[i - 1] == L'\\'; --i) out += L'\\';
  out += L'"';
}

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The length of the root part: "X:\" (3) or "\\server\share\" (through the share's name, and its
// slash when there is one); 0 for anything else.
size_t RootLength(const wchar_t* p) {
  if (IsDriveLetter(p[0]) && p[1] == L':' && IsSlash(p[2])) return 3;
  if (!(IsSlash(p[0]) && IsSlash(p[1]))) return 0;
  size_t i = 2;
  const size_t server = i;
  while (p[i] && !IsSlash(p[i])) ++i;
  if (i == server || !p[i]) return 0;
  ++i;
  const size_t share = i;
  while (p[i] && !IsSlash(p[i])) ++i;
  if (i == share) return 0;
  return p[i] ? i + 1 : i;
}

}  // namespace

CommandLineArgs SplitCommandLine(const wchar_t* commandLine) {
  CommandLineArgs args;
  args.line = commandLine ? commandLine : L"";
  const wchar_t* const begin = args.line.c_str();
  const wchar_t* s = begin;

  // The program path: up to the next quote when it starts with one, else up to a blank; no
  // escapes.
  std::wstring first;
  if (*s == L'"') {
    ++s;
    while (*s && *s != L'"') first += *s++;
    if (*s == L'"') ++s;
  } else {
    while (*s && !IsBlank(*s)) first += *s++;
  }
  args.argv.push_back(first);
  args.starts.push_back(0);

  while (IsBlank(*s)) ++s;
  while (*s) {
    const size_t start = (size_t)(s - begin);
    std::wstring a;
    int quotes = 0;  // 1 inside quotes
    size_t backslashes = 0;
    while (*s && !(IsBlank(*s) && quotes == 0)) {
      if (*s == L'\\') {
        a += *s++;
        ++backslashes;
      } else if (*s == L'"') {
        // 2n backslashes and a quote: n backslashes, the quote opens or closes; 2n+1: n and a
        // quote.
        a.erase(a.size() - backslashes / 2);
        if (backslashes % 2 == 0) {
          ++quotes;
        } else {
          a.back() = L'"';
        }
        ++s;
        backslashes = 0;
        // Quotes that follow: every third of a run counts as a literal quote.
        while (*s == L'"') {
          if (++quotes == 3) {
            a += L'"';
            quotes = 0;
          }
          ++s;
        }
        if (quotes == 2) quotes = 0;
      } else {
        a += *s++;
        backslashes = 0;
      }
    }
    args.argv.push_back(a);
    args.starts.push_back(start);
    while (IsBlank(*s)) ++s;
  }
  return args;
}

RunRequest ParseCommandLine(const CommandLineArgs& args) {
  RunRequest request;
  for (size_t i = 1; i < args.argv.size(); ++i) {
    const std::wstring& a = args.argv[i];
    const Switch* s = FindSwitch(a.c_str());
    if (!s) {
      request.ignored.push_back({a, kNotUnderstood});
      continue;
    }
    const std::wstring value = TakesValue(*s) ? a.substr(wcslen(s->name)) : std::wstring();
    switch (s->kind) {
      case SwitchKind::kSilent: request.silent = 1; break;
      case SwitchKind::kUninstall: SetMode(request, kModeUninstall, a); break;
      case SwitchKind::kUninstallCopy:
        if (request.mode == kModeUndecided) request.isUninstallCopy = 1;
        SetMode(request, kModeUninstall, a);
        break;
      case SwitchKind::kRepair: SetMode(request, kModeRepair, a); break;
      case SwitchKind::kUpgrade: SetMode(request, kModeUpgrade, a); break;
      case SwitchKind::kUsage: request.usageRequested = 1; break;
      case SwitchKind::kWait: request.waitForCopy = 1; break;
      case SwitchKind::kLog:
        // The last one with a path counts.
        if (value.empty()) {
          request.ignored.push_back({a, kNoPath});
        } else {
          request.logPath = value;
        }
        break;
      case SwitchKind::kNsisDir: {
        // The rest of the line as it stands, when the switch is not quoted: the folder may hold
        // blanks without quotes, so nothing after it is another argument.
        const size_t start = i < args.starts.size() ? args.starts[i] : args.line.size();
        const wchar_t* raw = start < args.line.size() ? args.line.c_str() + start : L"";
        SetFolder(request, StartsWithNoCase(raw, s->name) ? WithoutClosingBlanks(raw + wcslen(s->name)) : value,
                  FolderSource::kNsisSwitch);
        return request;
      }
      case SwitchKind::kDir: SetFolder(request, value, FolderSource::kDirSwitch); break;
      case SwitchKind::kInstallDirProperty: SetFolder(request, value, FolderSource::kPropertyForm); break;
      case SwitchKind::kLauncher: request.launcher = value; break;
    }
  }
  return request;
}

uint32_t FormatCopyArguments(const RunRequest& request, std::wstring* out) {
  if (!out) return Q_E_INVALIDARG;
  out->clear();
  for (const std::wstring* path : {&request.logPath, &request.installDir, &request.launcher}) {
    if (path->find(L'"') != std::wstring::npos) return Q_E_INVALIDARG;
  }
  std::wstring text = L"/UNINSTALL_COPY";
  if (request.silent == 1) text += L" /S";
  if (!request.logPath.empty()) AppendQuoted(text, L"/LOG=", request.logPath);
  // The folder the uninstallation was asked for; the launcher's own folder goes with its file.
  if (request.installDirGiven && request.installDirSource != FolderSource::kLauncher)
    AppendQuoted(text, L"/DIR=", request.installDir);
  if (!request.launcher.empty()) AppendQuoted(text, L"/LAUNCHER=", request.launcher);
  *out = std::move(text);
  return Q_OK;
}

std::wstring CommandLineUsage(const wchar_t* programName) {
  std::wstring name = programName && programName[0] ? programName : L"Setup.exe";
  std::wstring lower = name;
  for (wchar_t& c : lower) c = (c >= L'A' && c <= L'Z') ? (wchar_t)(c - L'A' + L'a') : c;
  std::wstring text;
  if (lower.find(L"uninstall.exe") == std::wstring::npos) {
    text = name + L" [/S] [/LOG=<file>] [/D=<folder>]\nUninstall.exe";
  } else {
    text = name;
  }
  text += L" [/S] [/WAIT] [/LOG=<file>] [/D=<folder>]\n\n";
  const wchar_t* meaning = nullptr;
  for (const Switch& s : kSwitches) {
    if (!s.meaning) continue;
    if (meaning == s.meaning) {
      text += L", ";
    } else {
      if (meaning) text += L"\t" + std::wstring(meaning) + L"\n";
      meaning = s.meaning;
    }
    text += s.shown;
  }
  if (meaning) text += L"\t" + std::wstring(meaning) + L"\n";
  return text;
}

const wchar_t* FolderSourceName(FolderSource source) {
  switch (source) {
    case FolderSource::kScript: return L"";
    case FolderSource::kNsisSwitch: return L"/D=";
    case FolderSource::kDirSwitch: return L"/DIR=";
    case FolderSource::kPropertyForm: return L"INSTALLDIR=";
    case FolderSource::kLauncher: return L"/LAUNCHER=";
  }
  return L"";
}

const wchar_t* InstallFolderProblem(const wchar_t* folder) {
  if (!folder || !folder[0]) return L"is empty";
  for (const wchar_t* p = folder; *p; ++p) {
    const wchar_t c = *p;
    if (c < 0x20 || c == L'"' || c == L'<' || c == L'>' || c == L'|' || c == L'?' || c == L'*')
      return L"holds a character no path may hold";
    if (c == L':' && p != folder + 1) return L"holds a character no path may hold";
  }
  if (wcsstr(folder, L"$(")) return L"holds \"$(\", which the setup script would read as a reference";
  // The device namespaces ("\\?\", "\\.\") are no drive or share folder.
  if (IsSlash(folder[0]) && IsSlash(folder[1]) && (folder[2] == L'?' || folder[2] == L'.') && IsSlash(folder[3]))
    return L"is not a folder on a drive or a share";
  if (IsDriveOrShareRoot(folder)) return L"is the root of a drive or a share";
  if (RootLength(folder) == 0) return L"is not absolute (a drive \"X:\\...\" or a share \"\\\\server\\share\\...\")";
  return nullptr;
}
