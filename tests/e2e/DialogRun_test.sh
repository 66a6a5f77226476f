#!/usr/bin/env bash
# quillon-test: serial timeout=600
# The example installer's dialog where an earlier installation matters, driven through
# DlgDriver.exe: the question when a newer version is installed (No ends with 1602 and changes
# nothing, Yes goes on to the welcome screen), and the uninstallation through the installed
# Uninstall.exe: the launcher ends at once, its copy shows the uninstall face, Uninstall and
# Finish remove the product, exit code 0.
set -u
. "$(dirname "$0")/e2e-lib.sh"
use_prefix 64
clean_product
title=$(script_text "$EXAMPLE_SCRIPT" IDS_MAIN_UI_INSTALL_TITLE en_us)

rc=$(exit_code_of "$(winpath "$SETUP")" /S)
check "silent installation first ($rc)" [ "$rc" = 0 ]

echo "== a newer version is installed"
wine reg add "$UNINSTALL_KEY" /v DisplayVersion /d 9.0.0.0 /f /reg:32 >/dev/null 2>&1
start_bg "$SETUP"
out=$(drive FerrowSetup.exe msgbox none)
check "question caption ($(fact "$out" msgbox_caption))" [ "$(fact "$out" msgbox_caption)" = "$title" ]
check "question text ($(fact "$out" msgbox_text))" \
  [ "$(fact "$out" msgbox_text)" = "$(script_text "$EXAMPLE_SCRIPT" IDS_INSTAL_HIGHER_WARNING en_us)" ]
check "a Yes/No box owned by the dialog" [ "$(fact "$out" msgbox_buttons)/$(fact "$out" msgbox_owned)" = yes,no/1 ]
out=$(drive FerrowSetup.exe state)
check "the dialog is not shown while asking" [ "$(fact "$out" window_visible)" != 1 ]
shot newer-version-question
out=$(drive FerrowSetup.exe msgbox no wait-exit)
check "No exits 1602 ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 1602 ]
wait $BG_PID
check "No leaves the installed version's entry" grep -q "DisplayVersion.*9.0.0.0" <<<"$(reg_values "$UNINSTALL_KEY" 32)"
start_bg "$SETUP"
out=$(drive FerrowSetup.exe msgbox yes wait state)
check "Yes goes on to the welcome screen ($(fact "$out" caption))" \
  [ "$(fact "$out" caption)/$(fact "$out" visible_1002)" = "$title/1" ]
out=$(drive FerrowSetup.exe click 1003 wait-exit)
check "then Cancel exits 1602 ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 1602 ]
wait $BG_PID
wine reg add "$UNINSTALL_KEY" /v DisplayVersion /d 6.2.5.14 /f /reg:32 >/dev/null 2>&1

echo "== uninstall through the dialog of the uninstall copy"
rc=$(exit_code_of "$UNINSTALL_EXE")
check "the launcher exits 0 at once ($rc)" [ "$rc" = 0 ]
out=$(drive 'Uninstallation_*.exe' wait state)
check "uninstall caption ($(fact "$out" caption))" \
  [ "$(fact "$out" caption)" = "$(script_text "$EXAMPLE_SCRIPT" IDS_MAIN_UI_UNINSTALL_TITLE en_us)" ]
check "uninstall welcome ($(fact "$out" text_1001))" \
  [ "$(fact "$out" text_1001)" = "$(script_text "$EXAMPLE_SCRIPT" IDS_WELCOME_UNINSTALL en_us)" ]
check "uninstall face: Uninstall and Cancel shown" \
  [ "$(fact "$out" visible_1002)$(fact "$out" visible_1004)$(fact "$out" visible_1003)$(fact "$out" visible_1005)" = 0110 ]
shot uninstall-welcome
out=$(DRIVE_TIMEOUT=120000 drive 'Uninstallation_*.exe' click 1004 wait-for enabled_1005=1 state)
check "uninstall result ($(fact "$out" text_1001))" \
  [ "$(fact "$out" text_1001)" = "$(script_text "$EXAMPLE_SCRIPT" IDS_UNINSTALL_OK en_us)" ]
check "done: only Finish" [ "$(fact "$out" visible_1004)$(fact "$out" visible_1003)$(fact "$out" visible_1005)" = 001 ]
shot uninstall-done
out=$(drive 'Uninstallation_*.exe' click 1005 wait-exit)
check "uninstall copy exits 0 ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 0 ]
wineserver -w
check "install folder removed" [ ! -e "$INSTALL_DIR" ]
check "uninstall entry removed" [ -z "$(reg_values "$UNINSTALL_KEY" 32)" ]
clean_product
finish
