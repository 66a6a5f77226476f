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
check_box_before_dialog "the question" FerrowSetup.exe IDS_INSTAL_HIGHER_WARNING yes,no
shot newer-version-question
out=$(drive FerrowSetup.exe msgbox no wait-exit)
check_facts "No exits 1602" "$out" exit_code=1602
wait $BG_PID
check "No leaves the installed version's entry" grep -q "DisplayVersion.*9.0.0.0" <<<"$(reg_values "$UNINSTALL_KEY" 32)"
start_bg "$SETUP"
out=$(drive FerrowSetup.exe msgbox yes wait state)
check_facts "Yes goes on to the welcome screen" "$out" caption="$title" visible_$BTN_INSTALL=1
out=$(drive FerrowSetup.exe click $BTN_CANCEL wait-exit)
check_facts "then Cancel exits 1602" "$out" exit_code=1602
wait $BG_PID
wine reg add "$UNINSTALL_KEY" /v DisplayVersion /d 6.2.5.14 /f /reg:32 >/dev/null 2>&1

echo "== uninstall through the dialog of the uninstall copy"
rc=$(exit_code_of "$UNINSTALL_EXE")
check "the launcher exits 0 at once ($rc)" [ "$rc" = 0 ]
out=$(drive 'Uninstallation_*.exe' wait state)
check "uninstall caption ($(fact "$out" caption))" \
  [ "$(fact "$out" caption)" = "$(script_text "$EXAMPLE_SCRIPT" IDS_MAIN_UI_UNINSTALL_TITLE en_us)" ]
check "uninstall welcome ($(fact "$out" text_$TEXT))" \
  [ "$(fact "$out" text_$TEXT)" = "$(script_text "$EXAMPLE_SCRIPT" IDS_WELCOME_UNINSTALL en_us)" ]
check_facts "uninstall face: Uninstall and Cancel shown" "$out" \
  visible_$BTN_INSTALL=0 visible_$BTN_UNINSTALL=1 visible_$BTN_CANCEL=1 visible_$BTN_FINISH=0
shot uninstall-welcome
out=$(DRIVE_TIMEOUT=120000 drive 'Uninstallation_*.exe' click $BTN_UNINSTALL wait-for enabled_$BTN_FINISH=1 state)
check "uninstall result ($(fact "$out" text_$TEXT))" \
  [ "$(fact "$out" text_$TEXT)" = "$(script_text "$EXAMPLE_SCRIPT" IDS_UNINSTALL_OK en_us)" ]
check_facts "done: only Finish" "$out" visible_$BTN_UNINSTALL=0 visible_$BTN_CANCEL=0 visible_$BTN_FINISH=1
shot uninstall-done
out=$(drive 'Uninstallation_*.exe' click $BTN_FINISH wait-exit)
check_facts "uninstall copy exits 0" "$out" exit_code=0
wineserver -w
check "install folder removed" [ ! -e "$INSTALL_DIR" ]
check "uninstall entry removed" [ -z "$(reg_values "$UNINSTALL_KEY" 32)" ]
clean_product
finish
