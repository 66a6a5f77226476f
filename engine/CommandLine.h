// The program's command line, without anything of Windows: the switch table, the split of the
// raw text into arguments, the run request the arguments ask for, the arguments the uninstall
// launcher hands its copy, and the usage text, all from the one table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "actions/ActionContext.h"

// The raw command line and its arguments, split as the platform splits them for a program
// (CommandLineToArgvW's rules: the program path first, then blanks and tabs between arguments,
// quotes group, backslashes escape only before a quote), each with the offset in the raw text
// where it starts (for the switch that takes the rest of the line as it stands).
struct CommandLineArgs {
  std::wstring line;
  std::vector<std::wstring> argv;
  std::vector<size_t> starts;
};

// Where the install folder of a run came from.
enum class FolderSource : int32_t {
  kScript = 0,    // the script's own "InstallDir"
  kNsisSwitch,    // "/D=<folder>", the rest of the command line
  kDirSwitch,     // "/DIR=<folder>", one argument
  kPropertyForm,  // "INSTALLDIR=<folder>", one argument
  kLauncher,      // the folder of the uninstall launcher that started this copy
};

// An argument the run does not act on, and why.
struct IgnoredArgument {
  std::wstring text;
  const wchar_t* why;  // a constant text
};

// What the command line asks of a run. The values are the arguments as given: paths are made
// full, and the install folder checked, by the engine that acts on the request.
struct RunRequest {
  int32_t mode = kModeUndecided;  // kModeUndecided when no mode switch was given
  int32_t silent = 0;
  int32_t isUninstallCopy = 0;  // "/UNINSTALL_COPY" chose the mode
  int32_t usageRequested = 0;   // "/?" or "/HELP"
  int32_t waitForCopy = 0;      // "/WAIT"
  std::wstring logPath;         // the last non-empty "/LOG=" path, "" without one
  std::wstring installDir;      // the last install folder given, "" without one
  FolderSource installDirSource = FolderSource::kScript;
  bool installDirGiven = false;  // a folder switch was given (installDir may still be empty)
  std::wstring launcher;         // the uninstall launcher's file, as it told its copy
  std::vector<IgnoredArgument> ignored;
};

// The split of a raw command line (null reads as "").
[[nodiscard]] CommandLineArgs SplitCommandLine(const wchar_t* commandLine);
// The request of the arguments after the first: each argument is compared whole (or, for a switch
// with a value, its name) with the table, without regard to letter case; the first mode switch
// decides the mode; "/D=" takes the rest of the raw line and ends the arguments; an argument that
// matches nothing, and a mode switch after the mode is decided, are listed in ignored.
[[nodiscard]] RunRequest ParseCommandLine(const CommandLineArgs& args);

// The arguments the uninstall launcher starts its copy with: "/UNINSTALL_COPY", " /S" when
// silent, then " /LOG=", " /DIR=" and " /LAUNCHER=" with their paths quoted where the request
// has them (a closing backslash doubled, so that the quote still closes the argument). 0 and the
// text; Q_E_INVALIDARG (out empty) when a path holds a quote, which would end its argument early.
[[nodiscard]] uint32_t FormatCopyArguments(const RunRequest& request, std::wstring* out);

// The usage of the switches, from the same table: a first line with programName's own switches,
// one for the installed uninstaller, a blank line, then one line "<names>\t<meaning>" per switch
// a person may give.
[[nodiscard]] std::wstring CommandLineUsage(const wchar_t* programName);

// The switch of a folder source as the log names it ("/D=", ...); "" for the script's own.
const wchar_t* FolderSourceName(FolderSource source);

// Why a folder given on the command line cannot be an install folder, from its text alone, or
// null when it can: it must be absolute (a drive "X:\" or a share "\\server\share\"), not a drive
// or share root, hold no character a path may not hold and no "$(" the script would read as a
// reference. Forward slashes count as backslashes.
const wchar_t* InstallFolderProblem(const wchar_t* folder);
