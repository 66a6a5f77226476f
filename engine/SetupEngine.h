// The setup engine: the one object that holds the state of a run (command line, package, script,
// action factory, the facts actions read). A process-wide singleton created on first use by
// GetInstance and destroyed at process exit.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>

#include "actions/ActionContext.h"
#include "engine/ActionProgress.h"
#include "engine/CommandLine.h"
#include "engine/SetupScript.h"
#include "engine/PackageLoader.h"
#include "text/TextUtil.h"

class CActionFactory;

// Characters of the uninstall copy's argument text: the switches and three quoted paths.
constexpr size_t kCopyArgumentsLength = 64 + 3 * (Q_PATH + 1);
// The launcher's exit code when it could not wait for its copy, or the copy ended without saying
// that it finished (the failure exit code).
constexpr uint32_t kCopyWaitFailed = 1603;
// The copy's exit code for a success that a restart completes.
constexpr uint32_t kCopyRestartRequired = 3010;

class CSetupEngine {
 public:
  static CSetupEngine* GetInstance();

  CSetupEngine();
  virtual ~CSetupEngine();
  CSetupEngine(const CSetupEngine&) = delete;
  CSetupEngine& operator=(const CSetupEngine&) = delete;

  // Reads the process command line (ParseCommandLine), then acts on the request: settles the run
  // mode, opens the log, checks the install folder and, in run mode 3, copies and relaunches the
  // program. False when the install folder cannot be one (InvalidArgument says why; nothing was
  // done) or when the copy or relaunch failed (CommandLineResult).
  [[nodiscard]] BOOL HandleCmdLine(int32_t* relaunched);
  // The same for the given command line, as started from programPath: the file whose name and
  // folder decide the run mode and that the self-deletion steps remove (null: this process's own
  // file; the launcher's copy is still made from the pinned program file, see sys/SelfImage.h).
  [[nodiscard]] BOOL HandleCmdLine(const wchar_t* commandLine, const wchar_t* programPath, int32_t* relaunched);
  static BOOL IsAdministrator();
  [[nodiscard]] BOOL AcquireInstanceMutex(const char* name);
  // The package load found another instance of the product running and went no further: every
  // later AcquireInstanceMutex of this run is refused.
  void RefuseInstance() { m_instanceRefused = true; }
  // Operations left to the next restart that are not this run's work (the clean-up of what an
  // earlier run left): they do not make the run's exit code 3010.
  void ExemptRestartOperations(uint32_t count) { InterlockedExchangeAdd(&m_exemptRestartOperations, (LONG)count); }

  [[nodiscard]] BOOL LoadPackage(int resourceId, const wchar_t* scriptPath, int scriptOnly);
  // The result code of the last LoadPackage (0 success).
  uint32_t LastLoadResult() const { return m_lastLoadResult; }
  // Part of LoadPackage, after the script's expansion: the install folder the command line chose,
  // or the folder of the uninstall launcher that started this copy when that is the product's
  // registered uninstaller, replaces the script's "InstallDir" (the script is expanded again with
  // it). 0, or the failure of the expansion.
  [[nodiscard]] uint32_t SettleInstallFolder();
  // 0 and the state (left as the caller set it on failure).
  [[nodiscard]] uint32_t GetInstalledState(int32_t* state);
  [[nodiscard]] BOOL GetCustomString(const char* key, CCodePageString& out) const;

  // Runs the main group of the run mode. Without administrator rights no action runs and the
  // result is false; the engine shows nothing then: LastRunLackedAdministrator says so, and the
  // caller tells the user (a silent run tells nobody).
  [[nodiscard]] BOOL RunActions(ProgressCallback callback, void* runContext);
  // The result code of the last RunActions (0 success, Q_E_GENERAL without administrator rights).
  uint32_t LastRunResult() const { return m_lastRunResult; }
  bool LastRunLackedAdministrator() const { return m_lastRunLackedAdministrator; }
  // The caption and text that tell the user about missing administrator rights: the script's
  // "ProductName" and "IDS_NEED_ADMIN", else "Tips" and a built-in English text.
  void NotAdministratorTexts(CCodePageString& caption, CCodePageString& text) const;
  [[nodiscard]] BOOL RunFinishGroup();
  void RequestStop() { m_cancelRequested = 1; }

  [[nodiscard]] BOOL CopyAndRelaunch();
  // The copy's arguments (FormatCopyArguments): "/UNINSTALL_COPY", " /S" when silent,
  // " /LOG=\"<path>\"" when logging. False when they do not fit or a path holds a quote.
  [[nodiscard]] BOOL CopyArguments(wchar_t (&args)[kCopyArgumentsLength]) const;
  [[nodiscard]] BOOL Cleanup();
  [[nodiscard]] BOOL SelfDelete();
  // The uninstall copy's side of its launcher's channel: taken (from the standard output the
  // launcher gave it) as the command line is handled; ReportToLauncher writes the copy's exit
  // code into it as its last word, which is how the launcher knows that the copy finished.
  void TakeLauncherChannel();
  void ReportToLauncher(uint32_t exitCode);
  // Closes the pinned program file when this run removes it (an uninstallation that deletes its
  // own file in the install folder); the uninstall copy keeps its pin until it ends, so that its
  // file can be neither renamed nor replaced while it runs.
  void SettleProgramFilePin();

  // Run facts.
  int32_t RunMode() const { return m_runMode; }
  int32_t Silent() const { return m_silent; }
  int32_t IsUninstallCopy() const { return m_isUninstallCopy; }
  int32_t MayDeleteItself() const { return m_mayDeleteItself; }
  int32_t CancelRequested() const { return m_cancelRequested; }
  // 1 when "/?" or "/HELP" asked for the usage instead of a run (no mode is run then).
  int32_t UsageRequested() const { return m_usageRequested; }
  // 1 when "/WAIT" asked the uninstall launcher to wait for its copy.
  int32_t WaitForCopy() const { return m_waitForCopy; }
  // Why the command line cannot be run ("the install folder /D=\"x\" is not absolute ..."), or
  // null: HandleCmdLine then returned false without doing anything, and the run ends with 1639.
  const wchar_t* InvalidArgument() const { return m_invalidArgument[0] ? m_invalidArgument : nullptr; }
  // Why HandleCmdLine returned false: the error of the uninstall copy's making or start (or of
  // reading the command line); 0 after a true result.
  uint32_t CommandLineResult() const { return m_commandLineResult; }
  // What the command line asked for, as HandleCmdLine read it (the install folder made full).
  const RunRequest& Request() const { return m_request; }
  // The path given with "/LOG=<path>", made full; empty without one.
  const wchar_t* LogPath() const { return m_logPath; }
  // 0, or why the "/LOG=" file could not be opened (CRunLog::Open; ERROR_FILENAME_EXCED_RANGE
  // for a path that could not be made full). A run whose log cannot be opened does nothing: the
  // uninstall launcher makes no copy, and the program ends with 1622.
  uint32_t LogOpenResult() const { return m_logOpenResult; }
  // The process exit code of a relaunch: 0 once the copy was started, or the copy's own exit code
  // when the launcher waited for it.
  uint32_t RelaunchExitCode() const { return m_relaunchExitCode; }
  CSetupScript& Script() { return m_script; }
  CActionContext& Context() { return m_context; }
  CActionFactory* Factory() const { return m_factory.get(); }
  HANDLE InstanceMutex() const { return m_instanceMutex.Get(); }
  // The handle on the package folder while LoadPackage's folder is held (else INVALID_HANDLE_VALUE).
  HANDLE PackageFolderHandle() const { return m_packageFolder.Folder(); }
  // 1 when file operations of this run were left to the next restart (exit code 3010). The
  // uninstall copy's deletion of its own file does not count, nor does the deletion at restart of
  // the running program's own file or of the file of the uninstall launcher that started it once
  // it was moved out of its folder: nothing of the work waits for the restart then.
  int32_t RestartPending() const;
  // Counts (and logs) one operation the system took for the next restart; subject is the file it
  // is for. Installed as the file operations' observer while the engine exists.
  void NoteRestartOperation(const wchar_t* subject, const wchar_t* from, const wchar_t* to);

  // Test seam: a factory of the test's own (the engine takes ownership).
  void ReplaceFactoryForTest(CActionFactory* factory);
  // Test seam: called by the uninstall launcher with its copy's path while it holds the copy,
  // just before the copy is started (null: none). Returns the hook set before.
  using CopyHeldHook = void (*)(const wchar_t* copy);
  static CopyHeldHook SetCopyHeldHookForTest(CopyHeldHook hook);

 private:
  [[nodiscard]] uint32_t ProgramPath(wchar_t (&path)[Q_PATH]) const;
  // The uninstall copy: remembers the launcher that started it (its parent, when that runs a file
  // whose name contains "uninstall.exe").
  void FindLauncherPath();
  // The run facts of the request: mode, silent, the flags, the full log path.
  void ApplyRequest();
  // Checks the install folder of the request and makes it full; false (InvalidArgument says why)
  // when it cannot be one.
  bool CheckRequestedFolder();
  // The product's facts and its install folder, or the failure of the load, into the log.
  void LogPackageFacts();
  // Without a mode switch: mode 3 when the program's file name contains "uninstall.exe", else 0.
  void SettleModeByName();
  // Opens the "/LOG=" file and writes the run's facts at its start. 0 or the error of the
  // opening (a log this process already has open is no error).
  [[nodiscard]] uint32_t StartRunLog(const wchar_t* commandLine);
  // Starts the copy and, with "/WAIT", waits for it and keeps its exit code. 0, or the error of
  // the start (a failed wait is kept as the exit code, not returned).
  // *handedOver becomes true once the copy runs (its file and folder are then the copy's to remove).
  [[nodiscard]] uint32_t StartCopy(const wchar_t* folder, const wchar_t* copy, const wchar_t* args, bool* handedOver);
  // Why a file left to the restart does not count ("the running program's own file", ...), or
  // null when it counts.
  const wchar_t* OwnOrLauncherFile(const wchar_t* path) const;
  [[nodiscard]] uint32_t RunMainGroup(ProgressCallback callback, void* runContext, ActionProgress& progress);

  CSetupScript m_script;
  std::unique_ptr<CActionFactory> m_factory;
  CActionContext m_context;
  CInstanceMutex m_instanceMutex;
  // Set by RefuseInstance.
  bool m_instanceRefused = false;
  // The package folder LoadPackage created and the folders above it, held open (no delete
  // sharing) until Cleanup deletes the package folder.
  CPackageFolderHold m_packageFolder;
  int32_t m_cancelRequested = 0;
  int32_t m_mayDeleteItself = 1;
  int32_t m_isUninstallCopy = 0;
  int32_t m_runMode = kModeUndecided;
  int32_t m_silent = 0;
  uint32_t m_lastRunResult = 0;
  bool m_lastRunLackedAdministrator = false;
  int32_t m_usageRequested = 0;
  int32_t m_waitForCopy = 0;
  uint32_t m_relaunchExitCode = 0;
  volatile LONG m_exemptRestartOperations = 0;
  uint32_t m_restartOperationsBefore = 0;  // operations of this process before the engine existed
  RunRequest m_request;
  wchar_t m_invalidArgument[2 * Q_PATH + 100] = {};
  // Where the install folder of the run came from, as the log says it.
  const wchar_t* m_installDirFrom = L"the script's InstallDir";
  uint32_t m_lastLoadResult = 0;
  uint32_t m_commandLineResult = 0;
  wchar_t m_logPath[Q_PATH] = {};
  uint32_t m_logOpenResult = 0;
  // The file of the uninstall launcher that started this copy ("" when unknown or not a copy).
  wchar_t m_launcherPath[Q_PATH] = {};
  // The program file HandleCmdLine was given ("" = this process's own file).
  wchar_t m_programPath[Q_PATH] = {};
};

// The reference-counted start and release of the system-services library live in sys/NamedObjects.
