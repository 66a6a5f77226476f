#!/usr/bin/env bash
# quillon-test: serial timeout=900
# The example installer with its dialog, driven through dlgdriver.exe as a user would: Cancel at
# the welcome screen, a second instance, an installation through Install and Finish, the question
# when a newer version is installed, and the uninstallation through the installed Uninstall.exe
# and the dialog of its copy; each with its exit code. Screenshots go to build/win/screenshots.
set -u
. "$(dirname "$0")/e2e-lib.sh"
shots="$QUILLON_BUILD/screenshots"
mkdir -p "$shots"
shot() { xwd -root -display "$DISPLAY" | convert xwd:- "png:$shots/$1.png"; }
drive() { wine "$DRIVER" --timeout 30000 "$@" 2>/dev/null | tr -d '\r'; }
# Waits until n processes of the installer run (the driver picks the most recently started).
wait_for_setups() {
  local i
  for i in $(seq 1 120); do
    [ "$(pgrep -c -f '^Z:.*FerrowSetup\.exe')" -ge "$1" ] && return 0
    sleep 0.25
  done
  return 1
}
fact() { printf '%s\n' "$1" | sed -n "s/^$2=//p" | tail -n1; }
# Starts a program in the background through runexit; its output file is in $started_log.
start_program() {
  started_log=$(mktemp /tmp/quillon-run.XXXXXX)
  wine "$RUNEXIT" "$@" >"$started_log" 2>/dev/null &
  started_pid=$!
}
# Waits for the last started program and sets started_rc to its exit code (not in a subshell:
# only this shell can wait for its background job).
wait_started() { wait "$started_pid"; started_rc=$(tr -d '\r' <"$started_log" | sed -n 's/^exit=//p' | tail -n1); rm -f "$started_log"; }

use_prefix 64
clean_product
setup_win=$(winpath "$SETUP")
title="Ferrow U-Key User Tool Setup"

echo "== cancel at the welcome screen"
start_program "$setup_win"
out=$(drive FerrowSetup.exe wait state)
check "caption ($(fact "$out" caption))" [ "$(fact "$out" caption)" = "$title" ]
check "welcome text" [ "$(fact "$out" text_1001)" = "Welcome to the Ferrow U-Key User Tool setup. Click Install to begin." ]
check "install face" [ "$(fact "$out" visible_1002)$(fact "$out" visible_1003)$(fact "$out" visible_1004)$(fact "$out" visible_1005)" = 1100 ]
check "button texts" [ "$(fact "$out" text_1002)/$(fact "$out" text_1003)/$(fact "$out" text_1005)" = "Install/Cancel/Finish" ]
out=$(drive FerrowSetup.exe key escape focus sleep 300 state)
check "escape does nothing" [ "$(fact "$out" window_visible)" = 1 ]
out=$(drive FerrowSetup.exe click 1003 wait-exit)
check "cancel exits 1602 ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 1602 ]
wait_started
check "runexit agrees ($started_rc)" [ "$started_rc" = 1602 ]
check "nothing installed" [ ! -e "$INSTALL_DIR" ]

echo "== a second instance"
start_program "$setup_win"
first_log=$started_log first_pid=$started_pid
drive FerrowSetup.exe wait >/dev/null
start_program "$setup_win"
check "two installers run" wait_for_setups 2
out=$(drive FerrowSetup.exe msgbox ok wait-exit)
check "second instance: message ($(fact "$out" msgbox_text))" [ "$(fact "$out" msgbox_text)" = "The Ferrow U-Key User Tool setup is already running." ]
check "second instance: caption" [ "$(fact "$out" msgbox_caption)" = "$title" ]
check "second instance exits 1618 ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 1618 ]
wait_started
started_log=$first_log started_pid=$first_pid
out=$(drive FerrowSetup.exe close wait-exit)
check "first instance closed before the start exits 1602 ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 1602 ]
wait_started

echo "== install through the dialog"
start_program "$setup_win"
drive FerrowSetup.exe wait >/dev/null
sleep 0.5; shot e2e-welcome
out=$(drive FerrowSetup.exe click 1002 wait-for visible_1005=1 wait-for enabled_1005=1 sleep 300 state)
check "done: result text ($(fact "$out" text_1001))" [ "$(fact "$out" text_1001)" = "Successfully to install Ferrow U-Key User Tool." ]
check "done: bar at 100" [ "$(fact "$out" progress_pos)" = 100 ]
check "done: only Finish" [ "$(fact "$out" visible_1002)$(fact "$out" visible_1003)$(fact "$out" visible_1005)" = 001 ]
sleep 0.5; shot e2e-done
out=$(drive FerrowSetup.exe click 1005 wait-exit)
check "install exits 0 ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 0 ]
wait_started
check "installed Uninstall.exe" [ -f "$INSTALL_DIR/Uninstall.exe" ]
check "installed FerrowTool.exe" [ -f "$INSTALL_DIR/FerrowTool.exe" ]
check "package folder removed after Finish" [ -z "$(leftovers)" ]

echo "== a newer version is installed"
wine reg add "$UNINSTALL_KEY" /v DisplayVersion /d 9.0.0.0 /f /reg:32 >/dev/null 2>&1
start_program "$setup_win"
out=$(drive FerrowSetup.exe msgbox no wait-exit)
check "question text ($(fact "$out" msgbox_text))" [ "$(fact "$out" msgbox_text)" = "A newer version of Ferrow U-Key User Tool is already installed. Do you want to install this version anyway?" ]
check "question buttons" [ "$(fact "$out" msgbox_buttons)" = "yes,no" ]
check "No exits 1602 ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 1602 ]
wait_started
wine reg add "$UNINSTALL_KEY" /v DisplayVersion /d 6.2.5.14 /f /reg:32 >/dev/null 2>&1

echo "== uninstall through the dialog of the uninstall copy"
start_program "$UNINSTALL_EXE"
wait_started
check "the launcher exits 0 ($started_rc)" [ "$started_rc" = 0 ]
out=$(drive 'Uninstallation_*' wait state)
check "uninstall caption ($(fact "$out" caption))" [ "$(fact "$out" caption)" = "Ferrow U-Key User Tool Uninstall" ]
check "uninstall face" [ "$(fact "$out" visible_1002)$(fact "$out" visible_1004)" = 01 ]
check "uninstall button text" [ "$(fact "$out" text_1004)" = "Uninstall" ]
out=$(drive 'Uninstallation_*' click 1004 wait-for visible_1005=1 wait-for enabled_1005=1 sleep 300 state)
check "uninstall result ($(fact "$out" text_1001))" [ "$(fact "$out" text_1001)" = "Successfully to uninstall Ferrow U-Key User Tool." ]
sleep 0.5; shot e2e-uninstall-done
out=$(drive 'Uninstallation_*' click 1005 wait-exit)
check "uninstall copy exits 0 ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 0 ]
wineserver -w
check "install folder removed" [ ! -e "$INSTALL_DIR" ]
clean_product
finish
