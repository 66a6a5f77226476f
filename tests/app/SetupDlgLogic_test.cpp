// The setup dialog's decisions: the bar's position, which failures stop the run, the two faces,
// which runs start at once, the earlier registration a deletion removes, the clean-up paths with
// application-data paths too long for their buffers, which outcome wins when several apply, and
// the exit code of each outcome.
#include "app/SetupDlgLogic.h"

#include <gtest/gtest.h>

#include <string>

#include "app/SetupApp.h"
#include "app/resource.h"
#include "actions/ActionContext.h"

TEST(SetupDlgLogic, BarStandsAtOneHundredWhenTheLastActionStarts) {
  struct Case {
    int32_t done, total;
    uint32_t position;
  } const cases[] = {
      {0, 4, 0},   {1, 4, 25},  {2, 4, 50}, {3, 4, 100}, {4, 4, 100},  // done + 1 == total at 3
      {0, 1, 100}, {1, 1, 100}, {0, 3, 0},  {1, 3, 33},  {2, 3, 100}, {3, 3, 100},
      {5, 7, 71},  {6, 7, 100}, {0, 0, 0},  {3, 0, 0},   {2, -1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.position, ProgressBarPosition(c.done, c.total)) << c.done << " of " << c.total;

  // The callback sequence of a four-action group: before and after each action.
  const int32_t doneAtCalls[] = {0, 1, 1, 2, 2, 3, 3, 4};
  const uint32_t expected[] = {0, 25, 25, 50, 50, 100, 100, 100};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], ProgressBarPosition(doneAtCalls[i], 4)) << "call " << i;
}

TEST(SetupDlgLogic, OnlyIntolerantActionsStopTheRunOnFailure) {
  // A result of 0 does not stop the run, whatever the name. Any other value counts as a failure,
  // positive Win32 codes and negative HRESULTs alike, so the check cannot be a test for negative
  // numbers. Four names are tolerated with the failures listed: AddTrustedSite, DelTrustedSite,
  // KillProcess and SetAppTaskScheduler. DelRegister is tolerated for 2 alone, "file not found",
  // where what it should delete is already gone; 3 and 5 still stop. An unknown, empty or null
  // name stops on failure.
  struct Case {
    const char* name;
    int32_t result;
    bool stops;
  } const cases[] = {
      {"File", 0, false},
      {"File", 5, true},
      {"File", 2, true},
      {"File", -1, true},
      {"DelFile", 32, true},
      {"DelDir", 5, true},
      {"StartProcess", 2, true},
      {"CreateShortcut", (int32_t)0x80070002, true},
      {"AddRegister", 5, true},
      {"RunRegFile", 1, true},
      {"RegCertFile", (int32_t)0xE0600015, true},
      {"UnRegCert", 2, true},
      {"DelRegister", 2, false},
      {"DelRegister", 5, true},
      {"DelRegister", 3, true},
      {"DelRegister", 0, false},
      {"AddTrustedSite", (int32_t)0x80004001, false},
      {"DelTrustedSite", 5, false},
      {"KillProcess", 5, false},
      {"KillProcess", -1, false},
      {"SetAppTaskScheduler", (int32_t)0x80070005, false},
      // Names compare exactly.
      {"killprocess", 5, true},
      {"KillProcess ", 5, true},
      {"delregister", 2, true},
      {"", 5, true},
      {nullptr, 5, true},
      {nullptr, 0, false},
  };
  // Streaming a null char pointer is undefined behaviour, so the message replaces a null name with
  // "(null)".
  for (const Case& c : cases)
    EXPECT_EQ(c.stops, FailureStopsRun(c.name, c.result)) << (c.name ? c.name : "(null)") << " " << c.result;
}

TEST(SetupDlgLogic, InstallModeHasTheInstallFaceEveryOtherModeTheUninstallFace) {
  const DialogFace& install = FaceForRunMode(kModeInstall);
  EXPECT_STREQ("IDS_MAIN_UI_INSTALL_TITLE", install.titleKey);
  EXPECT_STREQ("IDS_WELCOME_INSTALL", install.welcomeKey);
  // The two button fields are mirror images: one names the button that starts this run, the other
  // the button belonging to the opposite face. The loop below expects them swapped.
  EXPECT_EQ(IDC_BTN_INSTALL, install.startButton);
  EXPECT_EQ(IDC_BTN_UNINSTALL, install.otherStartButton);
  EXPECT_STREQ("IDS_TIP_INSTALLING_PRODUCT", install.tipKey);
  EXPECT_STREQ("IDS_INSTALL_OK", install.okKey);
  EXPECT_STREQ("IDS_INSTALL_FAILED", install.failedKey);

  // Undecided is in the list on purpose as well: the uninstall face is the fallback, so a mode
  // without a case of its own gets it too.
  for (int32_t mode : {kModeRepair, kModeUpgrade, kModeUninstallLauncher, kModeUninstall, kModeUndecided}) {
    const DialogFace& f = FaceForRunMode(mode);
    EXPECT_STREQ("IDS_MAIN_UI_UNINSTALL_TITLE", f.titleKey) << mode;
    EXPECT_STREQ("IDS_WELCOME_UNINSTALL", f.welcomeKey) << mode;
    EXPECT_EQ(IDC_BTN_UNINSTALL, f.startButton) << mode;
    EXPECT_EQ(IDC_BTN_INSTALL, f.otherStartButton) << mode;
    EXPECT_STREQ("IDS_TIP_UNINSTALLING_PRODUCT", f.tipKey) << mode;
    EXPECT_STREQ("IDS_UNINSTALL_OK", f.okKey) << mode;
    EXPECT_STREQ("IDS_UNINSTALL_FAILED", f.failedKey) << mode;
  }
}

TEST(SetupDlgLogic, EverySilentRunWithADialogStartsAtOnce) {
  struct Case {
    int32_t mode, silent;
    bool atOnce;
  } const cases[] = {
      {kModeInstall, 1, true},    {kModeUninstall, 1, true}, {kModeInstall, 0, false},
      {kModeUninstall, 0, false}, {kModeRepair, 1, true},    {kModeUpgrade, 1, true},
      {kModeRepair, 0, false},    {kModeUpgrade, 0, false},  {kModeUninstallLauncher, 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.atOnce, StartsAtOnce(c.mode, c.silent)) << c.mode << "/" << c.silent;
}

TEST(SetupDlgLogic, Z82DeletionsAlsoRemoveTheEarlierShortcutAndMenuFolder) {
  // Three things must agree: the exact action name, phase 1, and a description containing "Z82."
  // with that case and the dot. The match may stand anywhere in the text, so "Deleting file
  // Z82.lnk" counts while "Deleting file Z82" does not. The name then picks the kind, DelFile the
  // desktop shortcut and DelDir the programs folder. A null name or description gives kNone.
  struct Case {
    const char* name;
    int32_t phase;
    const wchar_t* description;
    EarlierRegistration kind;
  } const cases[] = {
      {"DelFile", 1, L"Deleting file C:\\Users\\Public\\Desktop\\Z82.lnk", EarlierRegistration::kDesktopShortcut},
      {"DelFile", 1, L"Z82.", EarlierRegistration::kDesktopShortcut},
      {"DelDir", 1, L"Deleting folder C:\\ProgramData\\Menu\\Z82.Tool", EarlierRegistration::kProgramsFolder},
      {"DelFile", 0, L"Deleting file Z82.lnk", EarlierRegistration::kNone},  // before execution
      {"DelDir", 0, L"Z82.", EarlierRegistration::kNone},
      {"DelFile", 1, L"Deleting file Z82.lnk", EarlierRegistration::kDesktopShortcut},
      {"DelFile", 1, L"Deleting file Z82", EarlierRegistration::kNone},  // the dot belongs to it
      {"DelFile", 1, L"Deleting file z82.lnk", EarlierRegistration::kNone},
      {"DelFile", 1, L"Deleting file Z 82.lnk", EarlierRegistration::kNone},
      {"File", 1, L"Copy Z82.exe to C:\\x", EarlierRegistration::kNone},
      {"delfile", 1, L"Z82.", EarlierRegistration::kNone},
      {"DelRegister", 1, L"Z82.", EarlierRegistration::kNone},
      {"DelFile", 1, L"", EarlierRegistration::kNone},
      {"DelFile", 1, nullptr, EarlierRegistration::kNone},
      {nullptr, 1, L"Z82.", EarlierRegistration::kNone},
  };
  for (const Case& c : cases) {
    // The scoped enum is cast to int so that a mismatch prints as a plain number.
    EXPECT_EQ((int)c.kind, (int)EarlierRegistrationFor(c.name, c.phase, c.description))
        << (c.name ? c.name : "(null)") << " phase " << c.phase;
  }
  EXPECT_STREQ(L"CommondesktopFilePath", EarlierRegistrationValue(EarlierRegistration::kDesktopShortcut));
  EXPECT_STREQ(L"CommonprogramsFilePath", EarlierRegistrationValue(EarlierRegistration::kProgramsFolder));
  // There is no value name for kNone, so a caller has to test for null before using the result as
  // a string.
  EXPECT_EQ(nullptr, EarlierRegistrationValue(EarlierRegistration::kNone));
}

TEST(SetupDlgLogic, CleanUpPathsFitTheirBuffersOrNothingIsDeleted) {
  FerrowPaths p;
  // ASSERT, because the three comparisons below mean nothing if the paths were not composed.
  ASSERT_TRUE(ComposeFerrowPaths(L"C:\\users\\root\\AppData\\Roaming", &p));
  EXPECT_STREQ(L"C:\\users\\root\\AppData\\Roaming\\Ferrow", p.folder);
  EXPECT_STREQ(L"C:\\users\\root\\AppData\\Roaming\\Ferrow\\FerrowInfo.ini", p.infoFile);
  EXPECT_STREQ(L"C:\\users\\root\\AppData\\Roaming\\Ferrow\\FerrowCertInfo.ini", p.certInfoFile);

  // The longest marker path is <appData> + 26 characters ("\Ferrow\FerrowCertInfo.ini"), which
  // with its terminator must fit 260 characters: 233 fits, 234 does not.
  const size_t suffix = wcslen(L"\\Ferrow\\FerrowCertInfo.ini");
  // Counted out: 7 characters for "\Ferrow" and 19 for "\FerrowCertInfo.ini". The limits in the
  // loop rest on this sum, so a renamed file must fail here first.
  ASSERT_EQ(26u, suffix);
  // The lengths sit around several limits. At 234 the certificate path no longer fits although the
  // other two would; at 252 the folder alone still just fits, with 252 + 7 = 259 characters; at
  // 259 the input fills a buffer by itself, and 260 and 400 exceed one.
  for (size_t length : {size_t(1), size_t(100), size_t(233), size_t(234), size_t(240), size_t(252), size_t(259),
                        size_t(260), size_t(400)}) {
    std::wstring appData = L"C:";
    // resize also shortens: a length of 1 leaves just "C", while greater lengths are padded with
    // 'a'. The composing function is expected to join text and not to judge whether the folder is
    // plausible.
    appData.resize(length, L'a');
    FerrowPaths q;
    // Sentinels beyond each buffer's end are the next buffer's start: they must survive.
    wmemset(q.folder, L'#', Q_PATH);
    // The filling also gives the failure checks their meaning: a zero found in the first position
    // afterwards must have been written by the call.
    wmemset(q.infoFile, L'#', Q_PATH);
    wmemset(q.certInfoFile, L'#', Q_PATH);
    // The comparison is strict to leave room for the terminator: 233 + 26 = 259 is below 260, 234
    // + 26 = 260 is not.
    const bool fits = length + suffix < Q_PATH;
    EXPECT_EQ(fits, ComposeFerrowPaths(appData.c_str(), &q)) << length;
    if (fits) {
      EXPECT_EQ(appData + L"\\Ferrow\\FerrowCertInfo.ini", std::wstring(q.certInfoFile)) << length;
    } else {
      // Failure empties all three strings, even those that would have fitted. At 234 the folder
      // path has 241 characters and still must not survive, or a clean-up could act on half a set
      // of paths.
      EXPECT_EQ(0, q.folder[0]) << length;
      EXPECT_EQ(0, q.infoFile[0]) << length;
      EXPECT_EQ(0, q.certInfoFile[0]) << length;
    }
  }
  FerrowPaths e;
  // With an empty base the result would be "\Ferrow", a folder at the root of the current drive,
  // so the call has to refuse it.
  EXPECT_FALSE(ComposeFerrowPaths(L"", &e));
  EXPECT_EQ(0, e.folder[0]);
  EXPECT_FALSE(ComposeFerrowPaths(nullptr, &e));
  EXPECT_FALSE(ComposeFerrowPaths(L"C:\\x", nullptr));
}

TEST(SetupDlgLogic, EachOutcomeHasItsExitCode) {
  struct Case {
    DialogOutcome outcome;
    int32_t restartPending;
    int code;
  } const cases[] = {
      {DialogOutcome::kSucceeded, 0, 0},          {DialogOutcome::kSucceeded, 1, 3010},
      {DialogOutcome::kCancelled, 0, 1602},       {DialogOutcome::kCancelled, 1, 1602},
      {DialogOutcome::kFailed, 0, 1603},          {DialogOutcome::kFailed, 1, 1603},
      {DialogOutcome::kAnotherInstance, 0, 1618}, {DialogOutcome::kPackageFailed, 0, 1620},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.code, ExitCodeForOutcome(c.outcome, c.restartPending)) << (int)c.outcome << "/" << c.restartPending;
  EXPECT_EQ(kExitRestartRequired, 3010);
}

TEST(SetupDlgLogic, RefusalThenCancelThenTheRunDecideTheOutcome) {
  constexpr DialogOutcome kCancelled = DialogOutcome::kCancelled, kSucceeded = DialogOutcome::kSucceeded,
                          kFailed = DialogOutcome::kFailed, kAnother = DialogOutcome::kAnotherInstance,
                          kPackage = DialogOutcome::kPackageFailed;
  // A run has three states, not two: kNotCompleted keeps a run that did not finish apart from one
  // that finished and failed, and the two lead to 1602 and 1603.
  constexpr DialogRun kNone = DialogRun::kNotCompleted, kRanOk = DialogRun::kSucceeded, kRanBad = DialogRun::kFailed;
  struct Case {
    const char* how;
    // What the dialog ended with is decisive for the two refusals, kPackageFailed and
    // kAnotherInstance, which win even over a requested Cancel. Otherwise a completed run outranks
    // it: the silent worker's quit ends with kCancelled, yet a good run makes it kSucceeded.
    DialogOutcome endedWith;
    // Comes second: once set, it turns a finished run into kCancelled, whether that run succeeded
    // or failed, but it does not displace a refusal.
    bool cancelRequested;
    DialogRun run;
    DialogOutcome outcome;
    // The two codes differ just in the rows that end in kSucceeded, 0 against 3010.
    int code, codeWithRestart;
  } const cases[] = {
      {"the package does not load", kPackage, false, kNone, kPackage, 1620, 1620},
      {"the package does not load, Cancel arrives", kPackage, true, kNone, kPackage, 1620, 1620},
      {"another instance runs", kAnother, false, kNone, kAnother, 1618, 1618},
      {"another instance runs, Cancel arrives", kAnother, true, kNone, kAnother, 1618, 1618},
      {"Cancel, close or No before the start", kCancelled, true, kNone, kCancelled, 1602, 1602},
      {"No to the newer version", kCancelled, false, kNone, kCancelled, 1602, 1602},
      {"a quit before the start", kCancelled, false, kNone, kCancelled, 1602, 1602},
      {"the loop ends while actions run", kCancelled, true, kNone, kCancelled, 1602, 1602},
      {"Cancel before Finish outweighs a good run", kSucceeded, true, kRanOk, kCancelled, 1602, 1602},
      {"Cancel outweighs a failed run", kFailed, true, kRanBad, kCancelled, 1602, 1602},
      {"Finish after a good run", kSucceeded, false, kRanOk, kSucceeded, 0, 3010},
      {"Finish after a failed run", kFailed, false, kRanBad, kFailed, 1603, 1603},
      {"the silent worker's quit after a good run", kCancelled, false, kRanOk, kSucceeded, 0, 3010},
      {"the silent worker's quit after a failed run", kCancelled, false, kRanBad, kFailed, 1603, 1603},
      {"a close while the silent worker finishes", kCancelled, false, kRanOk, kSucceeded, 0, 3010},
      {"no worker for a silent run", kFailed, false, kRanBad, kFailed, 1603, 1603},
      {"Finish pressed with no run", kCancelled, false, kNone, kCancelled, 1602, 1602},
  };
  for (const Case& c : cases) {
    // The decision is fed straight into ExitCodeForOutcome, so the table checks the whole way from
    // the dialog's end to the process exit code, with and without a pending restart.
    const DialogOutcome outcome = DecideOutcome(c.endedWith, c.cancelRequested, c.run);
    EXPECT_EQ((int)c.outcome, (int)outcome) << c.how;
    EXPECT_EQ(c.code, ExitCodeForOutcome(outcome, 0)) << c.how;
    EXPECT_EQ(c.codeWithRestart, ExitCodeForOutcome(outcome, 1)) << c.how;
  }
}
