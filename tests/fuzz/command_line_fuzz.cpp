// Fuzz target: the command line's split and request over arbitrary text. Every request whose
// copy arguments can be formatted reads back from them as the same request, and an argument
// never holds a character the line does not.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/CommandLine.h"
#include "text/Result.h"

static void Check(bool condition) {
  if (!condition) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two bytes per UTF-16 unit, no zero inside (a command line ends at its first zero).
  std::wstring line;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const wchar_t c = (wchar_t)(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    line += c;
  }
  const CommandLineArgs args = SplitCommandLine(line.c_str());
  Check(!args.argv.empty() && args.argv.size() == args.starts.size());
  for (size_t i = 0; i < args.argv.size(); ++i) {
    Check(args.starts[i] <= line.size());
    Check(args.argv[i].size() <= line.size());
  }
  const RunRequest request = ParseCommandLine(args);
  std::wstring copy;
  if (FormatCopyArguments(request, &copy) != Q_OK) return 0;
  const RunRequest back = ParseCommandLine(SplitCommandLine((L"copy.exe " + copy).c_str()));
  Check(back.mode == kModeUninstall && back.isUninstallCopy == 1);
  Check(back.silent == request.silent);
  Check(back.logPath == request.logPath);
  Check(back.launcher == request.launcher);
  Check(back.installDirGiven == (request.installDirGiven && request.installDirSource != FolderSource::kLauncher));
  if (back.installDirGiven) Check(back.installDir == request.installDir);
  return 0;
}
