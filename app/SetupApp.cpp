// Start-up: the library, the engine, the command line, the dialog, the shell notification.
#include "app/SetupApp.h"

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include "app/SetupDlg.h"
#include "sys/SelfImage.h"
#include "engine/SetupEngine.h"
#include "sys/NamedObjects.h"

CSetupApp& CSetupApp::Instance() {
  static CSetupApp app;
  return app;
}

int CSetupApp::InitInstance() {
  // Common controls for the dialog's progress bar (the framework's control set-up).
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);

  CSetupDlg dialog;
  int32_t relaunched = 0;
  LibraryStartup();
  CSetupEngine* engine = CSetupEngine::GetInstance();
  if (!engine) return kExitFailed;
  if (!engine->HandleCmdLine(&relaunched)) {
    // A silent run never waits for a person: it ends with its exit code alone.
    if (!engine->Silent()) MessageBoxW(nullptr, L"HandleCmdLine Fail", L"", MB_TOPMOST | MB_ICONERROR);
    return kExitFailed;
  }
  if (relaunched == 1) return kExitSuccess;
  // An uninstallation removes its own file (the installed Uninstall.exe is moved out of the
  // install folder at once, the uninstall copy deletes itself): the program file is no longer held
  // then. Such a run makes no copy of itself, and would fail any.
  if (engine->RunMode() == kModeUninstall) ReleaseProgramFile();

  dialog.Run();
  const int exitCode = dialog.ExitCode();
  SHChangeNotify(SHCNE_ASSOCCHANGED, 0x2000, nullptr, nullptr);
  LibraryRelease();
  return exitCode;
}
