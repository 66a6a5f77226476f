// The setup dialog's decisions, free of side effects: which face the run mode gets, where the
// progress bar stands, whether a failed action stops the run, which earlier registration a
// deletion also removes, the paths of the application-data clean-up, which outcome a dialog run
// has when several apply, and its exit code.
#pragma once
#include <cstddef>
#include <cstdint>

#include "text/TextUtil.h"

// The texts and the start button of one face of the dialog.
struct DialogFace {
  const char* titleKey;
  const char* welcomeKey;
  int startButton;  // control id of the start button shown (the other one is hidden)
  int otherStartButton;
  const char* tipKey;  // shown while the actions run
  const char* okKey;
  const char* failedKey;
};

// The install face for run mode 0, the uninstall face for every other mode.
const DialogFace& FaceForRunMode(int32_t runMode);

// True when the dialog never shows and starts its worker at once: every silent run that gets a
// dialog (installation, uninstallation, repair, upgrade; the uninstall launcher has none), since a
// silent run never waits for a person. Repair and upgrade have no action group: they fail at once.
bool StartsAtOnce(int32_t runMode, int32_t silent);

// The bar's position for a progress record: 100 when done + 1 equals total, else done * 100 /
// total in unsigned arithmetic; 0 when total is not positive.
uint32_t ProgressBarPosition(int32_t done, int32_t total);

// True when an action that ended with result stops the run. Failures of the trusted-site,
// process-ending and scheduled-task actions never do, nor a "DelRegister" that found nothing (2).
// Names compare case-sensitively; result 0 never stops.
bool FailureStopsRun(const char* elementName, int32_t result);

// What an action's end also removes of an earlier version's registration.
enum class EarlierRegistration {
  kNone,
  kDesktopShortcut,  // "CommondesktopFilePath" + ".lnk", a file
  kProgramsFolder,   // "CommonprogramsFilePath", a folder tree
};
// Only after execution (phase 1) of "DelFile" or "DelDir" whose description contains "Z82.".
EarlierRegistration EarlierRegistrationFor(const char* elementName, int32_t phase, const wchar_t* description);
// The registry value that names what kind refers to (null for kNone).
const wchar_t* EarlierRegistrationValue(EarlierRegistration kind);

// The paths of the application-data clean-up, each in a buffer of Q_PATH characters:
// <appData>\Ferrow and the two marker files in it. False (and all three empty) when appData is
// null or empty, or a path does not fit: then nothing is to be deleted.
struct FerrowPaths {
  wchar_t folder[Q_PATH];
  wchar_t infoFile[Q_PATH];
  wchar_t certInfoFile[Q_PATH];
};
[[nodiscard]] bool ComposeFerrowPaths(const wchar_t* appData, FerrowPaths* paths);

// How a dialog run ended, and the process exit code for it.
enum class DialogOutcome {
  kCancelled,        // Cancel or close before the start, No to the newer-version question
  kSucceeded,        // the action run succeeded
  kFailed,           // the action run failed (also missing administrator rights)
  kAnotherInstance,  // another instance of the product runs
  kPackageFailed,    // the package or the script could not be loaded, or lacks the finish text
};
int ExitCodeForOutcome(DialogOutcome outcome, int32_t restartPending);

// Where the action run stood when the dialog's loop ended.
enum class DialogRun {
  kNotCompleted,  // not started, or still running
  kSucceeded,
  kFailed,
};
// The outcome a completed run gives; kCancelled when no run completed (nothing was done).
DialogOutcome OutcomeOfRun(DialogRun run);
// The outcome of a dialog run when several apply. endedWith is what the handler that ended the
// dialog gave, or kCancelled when the loop ended on a WM_QUIT (the worker's, or anyone's);
// cancelRequested is the dialog's cancel flag (Cancel was pressed, or the loop ended while actions
// ran). A refusal to start (another instance, the package) wins over everything, then a cancel,
// then a completed run's result (which also outweighs a close of the silent dialog while its
// worker finishes), and last what ended the dialog.
DialogOutcome DecideOutcome(DialogOutcome endedWith, bool cancelRequested, DialogRun run);
