#!/usr/bin/env bash
# quillon-test: serial timeout=900
# The example product's whole life in the 64-bit and the 32-bit prefix. A silent installation that
# never shows a window removes a scheduled task "FerrowUpdate" left from before and goes on past
# Wine's E_NOTIMPL for the trusted site. Then, with the
# task made again and two user certificates in the current user's MY store (one whose key provider
# is the product's "Ferrow U-Key CSP", one of another provider), the installed Uninstall.exe with
# the dialog: cancelled first (the copy ends with 1602, the product stays, the copy goes); then
# the launcher ends with 0, its copy runs with "/UNINSTALL_COPY" and shows the uninstall face;
# after Finish and the end of every process of the prefix the product is gone
# (files, both registry views, shortcuts, the tool's process, the task, the product's
# certificate, but not the other one), and so are the package folder and the copy (or the copy
# waits in the restart list and is gone after a restart). Finally "Uninstall.exe /S": the copy
# runs with "/UNINSTALL_COPY /S", shows nothing and ends by itself.
set -u
. "$(dirname "$0")/e2e-lib.sh"
CERTS="$QUILLON_SRC/tests/data/cert"
probe() { wine "$CERT_PROBE" "$@" 2>/dev/null | tr -d '\r'; }
cert_count() { probe count cu MY "$1" 13 | sed -n 's/^count=//p'; }
use_prefix 64  # (the probes below run in a test prefix, never in the home folder's ~/.wine)
PRODUCT_CERT=$(probe sha1 "$(winpath "$CERTS/rsa2048.der")")
OTHER_CERT=$(probe sha1 "$(winpath "$CERTS/rsa2048-second.der")")
ROOT_SHA1=$(sha1sum "$QUILLON_SRC/examples/FerrowUKey/PackageFiles/certs/FerrowRoot.cer" | cut -c1-40 | tr a-f A-F)
ZONE_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\ZoneMap\Domains'
RUN_KEY='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run'
scratch=$(mktemp -d /tmp/quillon-e2e.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# Records the command line of the first process matching the pattern within 20 s into a file.
catch_cmdline() {
  local i line
  for i in $(seq 1 400); do
    line=$(cmdline_of "$1")
    if [ -n "$line" ]; then printf '%s\n' "$line" >"$2"; return; fi
    sleep 0.05
  done
}

# Checks that nothing of the product is left once every process of the prefix has ended.
check_removed() {
  local how=$1 left
  wineserver -w
  check "$how: install folder removed" [ ! -e "$INSTALL_DIR" ]
  check "$how: the maker's folder removed" [ ! -e "$PF/Ferrow" ]
  for view in 32 64; do
    check "$how: uninstall entry gone from the $view-bit view" [ -z "$(reg_values "$UNINSTALL_KEY" $view)" ]
    check_not "$how: autorun value gone from the $view-bit view" grep -q FerrowTool <<<"$(reg_values "$RUN_KEY" $view)"
    check "$how: settings gone from the $view-bit view" [ -z "$(reg_values 'HKLM\SOFTWARE\Ferrow\UKeyTool' $view)" ]
  done
  check "$how: shortcuts removed" [ ! -e "$DESKTOP/Ferrow U-Key User Tool.lnk" -a ! -e "$PROGRAMS/Ferrow U-Key" ]
  check "$how: the tool was ended" [ -z "$(prefix_pids 'UKeyTool.FerrowTool.exe')" ]
  check "$how: no scheduled task FerrowUpdate" [ ! -e "$TASK_FILE" ]
  left=$(leftovers)
  if [ -n "$left" ]; then
    check "$how: the copy that is left waits for the restart" \
      grep -q Uninstallation_ <<<"$(pending_renames)"
    wine wineboot -r >/dev/null 2>&1; wineserver -w
    left=$(leftovers)
  fi
  check "$how: uninstall copy and package folder gone ($left)" [ -z "$left" ]
}

for kind in 64 32; do
  use_prefix $kind
  echo "== prefix $kind: silent installation over an existing task"
  clean_product
  clean_test_products
  rc=$(exit_code_of --timeout 120 "$(winpath "$TASK_SETUP")" /S)
  check_is "the task product's exit code" "$rc" 0
  check "a task FerrowUpdate exists" [ -f "$TASK_FILE" ]
  wine "$DRIVER" --timeout 60000 FerrowSetup.exe watch 120000 2>/dev/null | tr -d '\r' >"$scratch/watch" &
  watcher=$!
  rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
  check "silent install exits 0 ($rc)" [ "$rc" = 0 ]
  wait $watcher
  out=$(cat "$scratch/watch")
  # The watch saw the run to its end, and the run made no window at all.
  check_facts "silent install: watched until it ended" "$out" exit_code=0
  check_facts "silent install: no window, no dialog" "$out" watch_window_seen=0 watch_dialog_seen=0 watch_visible_seen=0
  check "silent install: the task FerrowUpdate was deleted" [ ! -e "$TASK_FILE" ]
  check "installed files" [ -f "$INSTALL_DIR/FerrowTool.exe" -a -f "$INSTALL_DIR/Uninstall.exe" ]
  check "uninstall entry in the 32-bit view" [ -n "$(reg_values "$UNINSTALL_KEY" 32)" ]
  check "shortcuts" [ -f "$DESKTOP/Ferrow U-Key User Tool.lnk" -a -f "$PROGRAMS/Ferrow U-Key/Uninstall Ferrow U-Key User Tool.lnk" ]
  check "root certificate in the machine's ROOT store" reg_key_exists "HKLM\\Software\\Microsoft\\SystemCertificates\\ROOT\\Certificates\\$ROOT_SHA1"
  check "the tool runs" wait_for_process 'UKeyTool.FerrowTool.exe' 60
  # Wine's security manager answers AddTrustedSite with E_NOTIMPL; the run went on past it to the
  # tool's start and still ended with 0.
  check_not "the site is not mapped under Wine, the run went on" \
    grep -qi corvane <<<"$(wine reg query "$ZONE_KEY" /s 2>/dev/null)"

  echo "== prefix $kind: uninstall with the dialog"
  rc=$(exit_code_of --timeout 120 "$(winpath "$TASK_SETUP")" /S)
  check_is "the task product's exit code" "$rc" 0
  check "the task FerrowUpdate exists again" [ -f "$TASK_FILE" ]
  for sha in $PRODUCT_CERT $OTHER_CERT; do probe delete cu MY $sha 13 commit >/dev/null; done
  probe add cu MY "$(winpath "$CERTS/rsa2048.der")" 13 commit "Ferrow U-Key CSP" >/dev/null
  probe add cu MY "$(winpath "$CERTS/rsa2048-second.der")" 13 commit "Other Vendor CSP" >/dev/null
  check_is "the product's user certificate is in MY" "$(cert_count $PRODUCT_CERT)" 1
  check_is "the other user certificate is in MY" "$(cert_count $OTHER_CERT)" 1
  rc=$(exit_code_of --timeout 60 "$UNINSTALL_EXE")
  # The copy arranges its own deletion as it starts: the interpreter waits beside it.
  check "the copy's deletion waits while the copy runs" \
    wait_for_process 'cmd\.exe.*del .*Uninstallation_[0-9A-F]{8}\.exe' 30
  out=$(drive 'Uninstallation_*.exe' wait click $BTN_CANCEL wait-exit)
  check_is "uninstall cancelled before the start: the launcher's exit code" "$rc" 0
  check_facts "uninstall cancelled before the start: the copy" "$out" exit_code=1602
  # (Its file is among those check_removed finds gone after the uninstallation.)
  check "cancelled: the product's files stay" [ -f "$INSTALL_DIR/Uninstall.exe" ]
  check "cancelled: the product's entry stays" [ -n "$(reg_values "$UNINSTALL_KEY" 32)" ]
  catch_cmdline "$COPY_PATTERN /UNINSTALL_COPY" "$scratch/cmdline" &
  catcher=$!
  rc=$(exit_code_of --timeout 60 "$UNINSTALL_EXE")
  check "the uninstall launcher exits 0 ($rc)" [ "$rc" = 0 ]
  wait $catcher
  line=$(cat "$scratch/cmdline" 2>/dev/null)
  check "the copy runs from the temporary folder with /UNINSTALL_COPY ($line)" \
    grep -qE 'Uninstallation_[0-9A-F]{8}\.exe /UNINSTALL_COPY /LAUNCHER=.*\\Uninstall\.exe$' <<<"$line"
  out=$(drive 'Uninstallation_*.exe' wait state)
  check "uninstall caption ($(fact "$out" caption))" [ "$(fact "$out" caption)" = "$(script_text "$EXAMPLE_SCRIPT" IDS_MAIN_UI_UNINSTALL_TITLE en_us)" ]
  check "uninstall welcome text" [ "$(fact "$out" text_$TEXT)" = "$(script_text "$EXAMPLE_SCRIPT" IDS_WELCOME_UNINSTALL en_us)" ]
  check_facts "uninstall button shown, install button hidden" \
    "$out" visible_$BTN_UNINSTALL=1 visible_$BTN_INSTALL=0 text_$BTN_UNINSTALL="$(script_text "$EXAMPLE_SCRIPT" IDS_BTN_UNINSTALL en_us)"
  [ $kind = 64 ] && shot uninstall-welcome-en_us
  out=$(DRIVE_TIMEOUT=120000 drive 'Uninstallation_*.exe' click $BTN_UNINSTALL wait-for enabled_$BTN_FINISH=1 state)
  check "uninstall result text ($(fact "$out" text_$TEXT))" [ "$(fact "$out" text_$TEXT)" = "$(script_text "$EXAMPLE_SCRIPT" IDS_UNINSTALL_OK en_us)" ]
  [ $kind = 64 ] && shot uninstall-done-en_us
  out=$(drive 'Uninstallation_*.exe' click $BTN_FINISH wait-exit)
  check_facts "the copy exits 0 after Finish" "$out" exit_code=0
  check_removed "dialog uninstall"
  check "the product's user certificate was removed" [ "$(cert_count $PRODUCT_CERT)" = 0 ]
  check "the other user certificate stays" [ "$(cert_count $OTHER_CERT)" = 1 ]
  probe delete cu MY $OTHER_CERT 13 commit >/dev/null

  echo "== prefix $kind: silent uninstall"
  rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
  check_is "installed again: the exit code" "$rc" 0
  check "installed again: Uninstall.exe is there" [ -f "$INSTALL_DIR/Uninstall.exe" ]
  wine "$DRIVER" --timeout 60000 'Uninstallation_*.exe' watch 120000 2>/dev/null | tr -d '\r' >"$scratch/watch" &
  watcher=$!
  catch_cmdline "$COPY_PATTERN /UNINSTALL_COPY" "$scratch/cmdline" &
  catcher=$!
  rc=$(exit_code_of --timeout 60 "$UNINSTALL_EXE" /S)
  check "Uninstall.exe /S exits 0 ($rc)" [ "$rc" = 0 ]
  wait $catcher $watcher
  line=$(cat "$scratch/cmdline" 2>/dev/null)
  check "the copy runs with /UNINSTALL_COPY /S ($line)" grep -qE 'Uninstallation_[0-9A-F]{8}\.exe /UNINSTALL_COPY /S /LAUNCHER=.*\\Uninstall\.exe$' <<<"$line"
  out=$(cat "$scratch/watch")
  check_facts "silent uninstall: the copy ended by itself with 0" "$out" exit_code=0
  check_facts "silent uninstall: the copy made no window" "$out" watch_window_seen=0 watch_visible_seen=0
  check_removed "silent uninstall"
  clean_test_products
done
finish
