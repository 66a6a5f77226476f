// The setup dialog's decisions (see SetupDlgLogic.h).
#include "app/SetupDlgLogic.h"

#include <cstring>
#include <cwchar>

#include "app/SetupApp.h"
#include "app/resource.h"
#include "actions/ActionContext.h"
#include "text/TextUtil.h"

namespace {

const DialogFace kInstallFace = {
    "IDS_MAIN_UI_INSTALL_TITLE",  "IDS_WELCOME_INSTALL", IDC_BTN_INSTALL,      IDC_BTN_UNINSTALL,
    "IDS_TIP_INSTALLING_PRODUCT", "IDS_INSTALL_OK",      "IDS_INSTALL_FAILED",
};
const DialogFace kUninstallFace = {
    "IDS_MAIN_UI_UNINSTALL_TITLE",  "IDS_WELCOME_UNINSTALL", IDC_BTN_UNINSTALL,      IDC_BTN_INSTALL,
    "IDS_TIP_UNINSTALLING_PRODUCT", "IDS_UNINSTALL_OK",      "IDS_UNINSTALL_FAILED",
};

// Actions whose failure is tolerated: the system may lack the zone, the process or the scheduler.
const char* const kToleratedFailures[] = {"AddTrustedSite", "DelTrustedSite", "KillProcess", "SetAppTaskScheduler"};

constexpr int32_t kNotFound = 2;  // ERROR_FILE_NOT_FOUND

}  // namespace

const DialogFace& FaceForRunMode(int32_t runMode) { return runMode == kModeInstall ? kInstallFace : kUninstallFace; }

bool StartsAtOnce(int32_t runMode, int32_t silent) {
  return silent != 0 && runMode != kModeUninstallLauncher && runMode != kModeUndecided;
}

// With total 3, done 0, 1 and 2 give 0, 33 and 100: the last record fills the bar instead of
// stopping at 66. The product is exact up to done = 42,949,672 and wraps beyond that.
uint32_t ProgressBarPosition(int32_t done, int32_t total) {
  if (total <= 0) return 0;
  if (done + 1 == total) return 100;
  return (uint32_t)done * 100u / (uint32_t)total;
}

bool FailureStopsRun(const char* elementName, int32_t result) {
  if (result == 0) return false;
  // A null name becomes an empty one, so strcmp never receives null; it matches no exemption, and
  // a failure without a name stops the run.
  const char* name = elementName ? elementName : "";
  for (const char* tolerated : kToleratedFailures) {
    if (strcmp(name, tolerated) == 0) return false;
  }
  // The exemption needs both the name and the code: "DelRegister" ending with 5 still stops the
  // run.
  if (strcmp(name, "DelRegister") == 0 && result == kNotFound) return false;
  return true;
}

EarlierRegistration EarlierRegistrationFor(const char* elementName, int32_t phase, const wchar_t* description) {
  // The null tests must come before wcsstr, which would read through a null description.
  if (phase != 1 || !elementName || !description || !wcsstr(description, L"Z82.")) return EarlierRegistration::kNone;
  if (strcmp(elementName, "DelFile") == 0) return EarlierRegistration::kDesktopShortcut;
  if (strcmp(elementName, "DelDir") == 0) return EarlierRegistration::kProgramsFolder;
  return EarlierRegistration::kNone;
}

const wchar_t* EarlierRegistrationValue(EarlierRegistration kind) {
  switch (kind) {
    case EarlierRegistration::kDesktopShortcut: return L"CommondesktopFilePath";
    case EarlierRegistration::kProgramsFolder: return L"CommonprogramsFilePath";
    default: return nullptr;
  }
}

bool ComposeFerrowPaths(const wchar_t* appData, FerrowPaths* paths) {
  if (!paths) return false;
  paths->folder[0] = paths->infoFile[0] = paths->certInfoFile[0] = 0;
  // The folder has to be composed first because both file paths are built from it; && ends the
  // chain at the first failure.
  const bool ok = appData && appData[0] && BoundedFormatW(paths->folder, Q_PATH, L"%ls\\Ferrow", appData) &&
                  BoundedFormatW(paths->infoFile, Q_PATH, L"%ls\\FerrowInfo.ini", paths->folder) &&
                  BoundedFormatW(paths->certInfoFile, Q_PATH, L"%ls\\FerrowCertInfo.ini", paths->folder);
  // The folder may fit while a longer file path does not ("\FerrowCertInfo.ini" adds 19
  // characters), so a failure also clears the paths already composed.
  if (!ok) paths->folder[0] = paths->infoFile[0] = paths->certInfoFile[0] = 0;
  return ok;
}

int ExitCodeForOutcome(DialogOutcome outcome, int32_t restartPending) {
  switch (outcome) {
    // A pending restart changes the exit code of a success only.
    case DialogOutcome::kSucceeded: return restartPending ? kExitRestartRequired : kExitSuccess;
    case DialogOutcome::kCancelled: return kExitCancelled;
    case DialogOutcome::kAnotherInstance: return kExitAnotherInstance;
    case DialogOutcome::kPackageFailed: return kExitPackageFailed;
    case DialogOutcome::kFailed: break;
  }
  return kExitFailed;
}

DialogOutcome OutcomeOfRun(DialogRun run) {
  switch (run) {
    case DialogRun::kSucceeded: return DialogOutcome::kSucceeded;
    case DialogRun::kFailed: return DialogOutcome::kFailed;
    case DialogRun::kNotCompleted: break;
  }
  return DialogOutcome::kCancelled;
}

DialogOutcome DecideOutcome(DialogOutcome endedWith, bool cancelRequested, DialogRun run) {
  if (endedWith == DialogOutcome::kAnotherInstance || endedWith == DialogOutcome::kPackageFailed) return endedWith;
  // A cancel request hides even a successful run: kSucceeded with the flag set gives kCancelled,
  // and without it kSucceeded, whatever non-refusal value endedWith holds.
  if (cancelRequested) return DialogOutcome::kCancelled;
  if (run != DialogRun::kNotCompleted) return OutcomeOfRun(run);
  return endedWith;
}
