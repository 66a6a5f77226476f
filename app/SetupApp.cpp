// Start-up: the library, the engine, the command line, the dialog, the shell notification.
#include "app/SetupApp.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

#include "app/SetupDlg.h"
#include "engine/CommandLine.h"
#include "engine/PackageSource.h"
#include "engine/RunLog.h"
#include "engine/SetupEngine.h"
#include "sys/NamedObjects.h"
#include "sys/SelfImage.h"

namespace {

// The exit codes the usage lists, after the switches.
const wchar_t kExitCodesText[] =
    L"\n"
    L"Exit codes:\n"
    L"0\tsuccess\n"
    L"3010\tsuccess; a restart completes some file operations\n"
    L"1602\tcancelled by the user\n"
    L"1618\tanother instance of the product is running\n"
    L"1620\tthe package or the setup script could not be loaded\n"
    L"1622\tthe log file of /LOG= could not be opened\n"
    L"1639\tan invalid command-line argument (an install folder that is not absolute, or a system folder)\n"
    L"1603\tthe installation failed";

}  // namespace

std::wstring UsageText(const wchar_t* programName) { return CommandLineUsage(programName) + kExitCodesText; }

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

// The last line of the log, and its end; a failure's code after its reason when it has one.
int EndRun(int exitCode, const wchar_t* how, uint32_t code = 0) {
  if (code != 0) {
    QLOG(L"end: %ls (result 0x%08X), exit code %d", how, code, exitCode);
  } else {
    QLOG(L"end: %ls, exit code %d", how, exitCode);
  }
  // The uninstall copy's last word to the launcher that waits for it: it finished, with this code.
  if (CSetupEngine* engine = CSetupEngine::GetInstance()) engine->ReportToLauncher((uint32_t)exitCode);
  CRunLog::Instance().Close();
  return exitCode;
}

// The usage box: titled after the product ("<ProductName> Setup", its script read from the
// package for it), its text naming the program file the person started.
void ShowUsage(CSetupEngine& engine) {
  wchar_t path[Q_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, Q_PATH);
  if (n == 0 || n >= Q_PATH) path[0] = 0;
  const wchar_t* slash = wcsrchr(path, L'\\');
  const std::wstring text = UsageText(slash ? slash + 1 : path);
  std::wstring title = L"Setup";
  if (engine.LoadPackage(kPackageResourceName, kPackageScriptPath, 1) && !engine.Context().productName.IsEmpty())
    title = std::wstring(engine.Context().productName.W()) + L" Setup";
  MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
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
    if (const wchar_t* invalid = engine->InvalidArgument()) {
      // Nothing was done: the run ends before it extracts, copies or changes anything.
      if (!engine->Silent()) MessageBoxW(nullptr, invalid, L"Setup", MB_OK | MB_ICONERROR);
      return EndRun(kExitInvalidArgument, L"an invalid command-line argument");
    }
    // A silent run never waits for a person: it ends with its exit code alone.
    if (!engine->Silent()) MessageBoxW(nullptr, L"HandleCmdLine Fail", L"", MB_TOPMOST | MB_ICONERROR);
    return EndRun(kExitFailed,
                  L"the command line could not be handled: the uninstall copy could not be made or started",
                  engine->CommandLineResult());
  }
  // The log asked for cannot be opened: nothing is done (the uninstall launcher made no copy).
  if (engine->LogOpenResult() != 0) return kExitLogFailed;
  if (engine->UsageRequested()) {
    // A silent run never waits for a person: with a silent switch the usage is not shown.
    if (!engine->Silent()) ShowUsage(*engine);
    return EndRun(kExitSuccess, L"usage");
  }
  if (relaunched == 1) {
    return EndRun((int)engine->RelaunchExitCode(),
                  engine->WaitForCopy() ? L"the uninstall copy has ended" : L"the uninstall copy runs");
  }
  // An uninstallation's file is checked against its seal first, while still pinned: the package
  // load reads the result. An uninstallation that removes its own file from the install folder then
  // lets its pin go; the uninstall copy keeps its own until it ends. Such a run makes no copy of
  // itself.
  if (engine->RunMode() == kModeUninstall) (void)CheckProgramFile(nullptr);
  engine->SettleProgramFilePin();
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
  const DialogOutcome outcome = dialog.Outcome();
  const uint32_t code = outcome == DialogOutcome::kPackageFailed ? engine->LastLoadResult()
                        : outcome == DialogOutcome::kFailed      ? engine->LastRunResult()
                                                                 : 0;
  return EndRun(exitCode, OutcomeName(outcome), code);
}
