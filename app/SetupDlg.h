// The setup dialog: loads the package through the engine, shows the script's texts, runs the
// action group on a worker thread with a progress bar, shows the result and runs the finishing
// group. Hosted by a message loop of its own (no framework). A silent run makes no window: its
// worker runs at once and Run waits for it.
//
// Threads: the dialog, its handlers and the finishing group run on the thread that calls Run; the
// worker runs the main group and the progress callback and changes the controls with direct
// window calls, which the system delivers to the dialog's thread. Run returns only after the
// worker has ended: a loop that ends while actions run asks the run to stop and waits for it.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "app/SetupDlgLogic.h"
#include "engine/ActionProgress.h"
#include "sys/Handles.h"
#include "sys/UserAccess.h"
#include "text/CodePageString.h"

class CSetupEngine;

// The dialog's process-wide state, shared by its handlers and the worker.
enum DialogRunState : int32_t { kRunIdle = 0, kRunRunning = 1, kRunFinished = 2 };

class CSetupDlg {
 public:
  // engine null: the engine singleton, taken when Run starts. module (null: the program) holds
  // dialog template 102 and icon 128, which is loaded with the window.
  explicit CSetupDlg(CSetupEngine* engine = nullptr, HMODULE module = nullptr);
  ~CSetupDlg();
  CSetupDlg(const CSetupDlg&) = delete;
  CSetupDlg& operator=(const CSetupDlg&) = delete;

  // Creates the dialog and runs its message loop until the dialog ends or a WM_QUIT arrives; a
  // silent run (StartsAtOnce) instead runs the start-up checks and the worker without a window.
  DialogOutcome Run();
  DialogOutcome Outcome() const { return m_outcome; }
  // The process exit code for the outcome (3010 when a file operation waits for a restart).
  int ExitCode() const;

  // The dialog's window while Run runs, else null (always null in a silent run).
  HWND Window() const { return m_hwnd.load(); }
  HICON Icon() const { return m_icon; }  // null until a window was made
  static int32_t RunState();
  static int32_t CancelRequested();

  // Tests: skip LoadPackage (the test has loaded the script into the engine itself); clear the
  // process-wide state as a dialog start does (for calling ProgressCallback directly).
  void SkipPackageLoadForTest() { m_skipPackageLoad = true; }
  static void ResetRunStateForTest();
  // Makes the process-wide state say that a silent run's dialog runs (ResetRunStateForTest says
  // it does not).
  static void SetSilentRunForTest();

  // The progress callback the worker hands to RunActions; runContext is the worker's key-value
  // block holding the dialog under key 20.
  static int32_t ProgressCallback(ActionProgress* progress, void* runContext);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static unsigned __stdcall WorkerEntry(void* parameter);

  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  BOOL OnInitDialog();
  void OnStart();
  void OnCancel();
  void OnFinish();
  void OnClose();
  // Gives Finish the focus once it is shown (callable from the worker).
  void FocusFinish();
  // Puts bitmap 133 into the banner control stretched to the control's size (which follows the
  // screen's DPI); nothing when the sizes already agree.
  void FitBanner();
  bool OnPaint();
  // True when the message was consumed before the dialog manager sees it.
  bool PreTranslateMessage(const MSG& msg);
  // Ends the dialog's loop; outcome is what ended it (see DecideOutcome for what wins after the
  // loop).
  void EndWith(DialogOutcome outcome);
  // Cancel: the engine stops before its next action and the callback stops the run.
  void RequestCancel();
  // The start-up steps that end the dialog before anything shows: the package does not load, or
  // another instance runs (with its box). False when the dialog may start.
  bool RefusesToStart(DialogOutcome* refusal);
  // The silent run: the start-up checks, then the worker, waited for on this thread.
  void RunWithoutWindow();
  // False when an installation over a newer installed version is declined (or cannot be asked).
  bool ConfirmOverNewerVersion();
  // Sets the face's texts, buttons and the bar's range; false when the finish text is missing.
  bool ShowFace();
  DialogRun RunResult() const;
  bool StartWorker();
  int32_t Worker();
  void WaitForWorker();
  // Empties text and looks key up in the script's custom strings.
  bool Lookup(const char* key, CCodePageString& text) const;
  HWND Item(int id) const { return GetDlgItem(m_hwnd.load(), id); }
  const DialogFace& Face() const;
  // The built-in product's clean-up of its application-data folder (on the worker).
  void RemoveFerrowFolder();

  CSetupEngine* m_engine;
  HMODULE m_module;
  HICON m_icon = nullptr;
  std::atomic<HWND> m_hwnd{nullptr};
  HWND m_progress = nullptr;
  CHandle m_worker;
  CBitmap m_banner;  // the stretched banner shown by the control, freed after the window
  bool m_skipPackageLoad = false;
  bool m_ended = false;  // EndWith was called: the loop ends
  DialogOutcome m_endedWith = DialogOutcome::kCancelled;
  std::atomic<bool> m_runSucceeded{false};
  std::atomic<bool> m_runCompleted{false};
  DialogOutcome m_outcome = DialogOutcome::kCancelled;
  // The user's application-data folder, resolved once per run on the worker at the first
  // clean-up ("" when it could not be, or lies outside the user's profile), and what the user
  // may delete there.
  bool m_appDataResolved = false;
  wchar_t m_appData[Q_PATH] = {};
  CUserAccess m_userAccess;
};
