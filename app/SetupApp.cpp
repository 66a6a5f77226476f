// Start-up: the library, the engine, the command line, the dialog, the shell notification.
#include "app/SetupApp.h"

#include <windows.h>
#include <shlobj.h>

#include "app/SetupDlg.h"
#include "engine/RunLog.h"
#include "engine/SetupEngine.h"
#include "sys/NamedObjects.h"
#include "sys/SelfImage.h"

const wchar_t kUsageText[] =
    L"Setup.exe [/S] [/LOG=<file>]\n"
    L"Uninstall.exe [/S] [/WAIT] [/LOG=<file>]\n"
    L"\n"
    L"/S, /SILENT, /VERYSILENT, /QUIET, /QN, -S\trun without any window or question\n"
    L"/LOG=<file>\tappend a log of the run to <file> (UTF-8)\n"
    L"/WAIT\tthe uninstaller waits for its copy and ends with its exit code\n"
    L"/UNINSTALL\tuninstall in this process\n"
    L"/?, /HELP\tthis text\n"
    L"\n"
    L"Exit codes:\n"
    L"0\tsuccess\n"
    L"3010\tsuccess; a restart completes some file operations\n"
    L"1602\tcancelled by the user\n"
    L"1618\tanother instance of the product is running\n"
    L"1620\tthe package or the setup script could not be loaded\n"
    L"1603\tthe installation failed";

namespace {

const wchar_t* OutcomeName(DialogOutcome outcome) {
  switch (outcome) {
    case DialogOutcome::kCancelled: return L"cancelled";
    case DialogOutcome::kSucceeded: return L"succeeded";
    case DialogOutcome::kFailed: return L"failed";
    case DialogOutcome::kAnotherInstance: return L"another instance runs";
    case DialogOutcome::kPackageFailed: return L"the package could not be loaded";
  }
  return L"unknown";
}

// The last line of the log, and its end.
int EndRun(int exitCode, const wchar_t* how) {
  QLOG(L"end: %ls, exit code %d", how, exitCode);
  CRunLog::Instance().Close();
  return exitCode;
}

}  // namespace

CSetupApp& CSetupApp::Instance() {
  static CSetupApp app;
  return app;
}

int CSetupApp::InitInstance() {
  CSetupDlg dialog;
  int32_t relaunched = 0;
  (void)LibraryStartup();  // always 0
  CSetupEngine* engine = CSetupEngine::GetInstance();
  if (!engine) return kExitFailed;
  if (!engine->HandleCmdLine(&relaunched)) {
    // A silent run never waits for a person: it ends with its exit code alone.
    if (!engine->Silent()) MessageBoxW(nullptr, L"HandleCmdLine Fail", L"", MB_TOPMOST | MB_ICONERROR);
    return EndRun(kExitFailed, L"the command line could not be handled");
  }
  if (engine->UsageRequested()) {
    // A silent run never waits for a person: with a silent switch the usage is not shown.
    if (!engine->Silent()) MessageBoxW(nullptr, kUsageText, L"Setup", MB_OK | MB_ICONINFORMATION);
    return EndRun(kExitSuccess, L"usage");
  }
  if (relaunched == 1) {
    return EndRun((int)engine->RelaunchExitCode(),
                  engine->WaitForCopy() ? L"the uninstall copy has ended" : L"the uninstall copy runs");
  }
  // An uninstallation removes its own file (the installed Uninstall.exe is moved out of the
  // install folder at once, the uninstall copy deletes itself): the program file is no longer held
  // then. Such a run makes no copy of itself, and would fail any.
  // Its file is checked against its seal first, while still held: the package load reads the result.
  if (engine->RunMode() == kModeUninstall) {
    (void)CheckProgramFile(nullptr);
    ReleaseProgramFile();
  }
  // The uninstall copy arranges its own deletion now instead of at its clean-up: the interpreter
  // that deletes it waits for this process to end either way, and started now, its start-up runs
  // beside the uninstallation instead of after it. The clean-up finds it arranged. (An
  // uninstallation of the installed program learns its file's name only when its actions have
  // moved it aside, so it still arranges its deletion at the clean-up.)
  // A failure here is retried by the clean-up.
  if (engine->RunMode() == kModeUninstall && engine->IsUninstallCopy()) (void)engine->SelfDelete();

  dialog.Run();
  const int exitCode = dialog.ExitCode();
  SHChangeNotify(SHCNE_ASSOCCHANGED, 0x2000, nullptr, nullptr);
  (void)LibraryRelease();  // fails only without the start above
  return EndRun(exitCode, OutcomeName(dialog.Outcome()));
}
