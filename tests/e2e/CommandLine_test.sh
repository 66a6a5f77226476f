#!/usr/bin/env bash
# quillon-test: serial timeout=900
# The installer's command line as a person and a deployment tool use it: "/?" and "/HELP" show
# the usage box (switches and exit codes) and end with 0 without installing, and with /S show
# nothing at all; the box is titled "<ProductName> Setup" and names the installer's own file, also
# when it was renamed; "/VERYSILENT", "/QN" and "/QUIET" install without a window like /S;
# "/LOG=<file>" (in a folder with a blank) appends a UTF-8 log with the run's facts, the product,
# its install folder and where that came from, every argument it did not understand, every
# action's description and result, and the exit code; a failing File action's line names the
# action and its code, and the last line the failure's code; "Uninstall.exe /S /WAIT /LOG=<file>"
# waits for its copy, ends with the copy's 0, leaves nothing to the restart (its own file waits in
# the copy's folder meanwhile), and the copy writes to the same log.
set -u
. "$(dirname "$0")/e2e-lib.sh"
use_prefix 64
logdir="$QUILLON_BUILD/tests/e2e/command line"
rm -rf "$logdir"; mkdir -p "$logdir"
logwin=$(winpath "$logdir")
clean_product
clean_test_products
# The log's lines without the "<date> <time> [<pid>] " before each.
texts() { sed -E 's/^[0-9-]+ [0-9:.]+ \[[0-9]+\] //' "$1" | tr -d '\r'; }
has() { grep -qF -- "$2" <<<"$(texts "$1")"; }
# Checks, one by one, that a run left no install folder, no uninstall entry and no package folder.
check_nothing_installed() {
  check "$1: no install folder" [ ! -e "$INSTALL_DIR" ]
  check "$1: no uninstall entry" [ -z "$(reg_values "$UNINSTALL_KEY" 32)" ]
  check "$1: no package folder ($(leftovers))" [ -z "$(leftovers)" ]
}

echo "== the usage"
for sw in '/?' /HELP /help; do
  start_bg "$SETUP" "$sw"
  out=$(drive FerrowSetup.exe msgbox none)
  text=$(fact "$out" msgbox_text)
  check "$sw: a usage box with the switches and exit codes" \
    grep -q '/LOG=<file>.*/WAIT.*VERYSILENT.*/D=<folder>.*INSTALLDIR=<folder>.*3010.*1602.*1618.*1620.*1639.*1603' <<<"$text"
  check_is "$sw: the box is titled after the product" "$(fact "$out" msgbox_caption)" \
    "$(script_text "$EXAMPLE_SCRIPT" ProductNameValue en_us) Setup"
  out=$(drive FerrowSetup.exe msgbox ok wait-exit)
  check_facts "$sw: OK ends with 0" "$out" exit_code=0
  wait $BG_PID
  check_nothing_installed "$sw"
done
# The usage names the installer's own file, whatever it was renamed to.
renamed="$(drive_c)/quillon-usage/MyProduct-2.0-Setup.exe"
mkdir -p "$(dirname "$renamed")"; cp "$SETUP" "$renamed"
start_bg "$renamed" /?
out=$(drive MyProduct-2.0-Setup.exe msgbox none)
check "the usage names the renamed installer" grep -q 'MyProduct-2.0-Setup.exe \[/S\] \[/LOG=<file>\]' <<<"$(fact "$out" msgbox_text)"
check_not "the usage names no other installer file" grep -q 'FerrowSetup.exe' <<<"$(fact "$out" msgbox_text)"
out=$(drive MyProduct-2.0-Setup.exe msgbox ok wait-exit)
check_facts "the renamed installer's usage: OK ends with 0" "$out" exit_code=0
wait $BG_PID
rm -rf "$(dirname "$renamed")"
check_nothing_installed "the renamed installer's usage"
wine "$DRIVER" --timeout 30000 FerrowSetup.exe watch 60000 2>/dev/null | tr -d '\r' >"$logdir/watch" &
watcher=$!
rc=$(exit_code_of --timeout 60 "$(winpath "$SETUP")" /S '/?' "/LOG=$logwin\\usage.log")
wait $watcher
out=$(cat "$logdir/watch")
check_is "/S /?: the exit code" "$rc" 0
check_facts "/S /?: no window ever visible ($(fact "$out" watch_visible_caption))" "$out" watch_visible_seen=0
check_nothing_installed "/S /?"
check "/S /?: the log says it was the usage only" has "$logdir/usage.log" "end: usage, exit code 0"

echo "== /VERYSILENT with a log"
log="$logdir/install log.txt"
rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /VERYSILENT /bogus "/LOG=$logwin\\install log.txt" extra)
check_is "/VERYSILENT: the exit code" "$rc" 0
check "/VERYSILENT installs" [ -f "$INSTALL_DIR/Uninstall.exe" ]
check "the log is UTF-8 text" iconv -f UTF-8 -t UTF-8 "$log" -o /dev/null
check "every line has its time and process" [ -z "$(grep -avE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]{12} \[[0-9]+\] ' "$log")" ]
for line in "command line: " "/VERYSILENT" "engine: Quillon 1.0.0.0" "system: Windows " "language: system 0x" \
  "run mode: install, silent" "action group Insall: " "action 1/" "action group Insall ended: result 0x00000000" \
  "end: succeeded, exit code 0" "argument ignored (not understood): /bogus" "argument ignored (not understood): extra" \
  "product: $(script_text "$EXAMPLE_SCRIPT" ProductNameValue en_us) $(script_text "$EXAMPLE_SCRIPT" Version en_us), ProductCode $PRODUCT_CODE" \
  "install folder: ${UNINSTALL_EXE%\\Uninstall.exe} (from the script's InstallDir)"; do
  check "install log: $line" has "$log" "$line"
done
check "install log: a description and a result for every action" \
  [ "$(texts "$log" | grep -cE '^action [0-9]+/[0-9]+ [A-Za-z]+: result 0x[0-9A-F]{8} \([0-9]+\) after [0-9]+ ms$')" = \
    "$(texts "$log" | sed -n 's/^action group Insall: \([0-9]*\) actions$/\1/p')" ]
check "install log: the File action's description" grep -qE '^action [0-9]+/[0-9]+ File: .*UKeyTool' <<<"$(texts "$log")"

echo "== /QN, a failing File action"
log="$logdir/fail.log"
rc=$(exit_code_of --timeout 120 "$(winpath "$FAIL_SETUP")" /QN "/LOG=$logwin\\fail.log")
check "/QN: the failed run ends with 1603 ($rc)" [ "$rc" = 1603 ]
line=$(texts "$log" | grep -E '^action 2/3 File: result' || true)
check "the failing action's line names it and its code ($line)" \
  grep -qE '^action 2/3 File: result 0x000000(02|03) \([23]\) after [0-9]+ ms$' <<<"$line"
check "the run stops there" has "$log" "the run stops at action 2/3 File"
check "fail log: the failure's reason and code" grep -qE '^end: failed \(result 0x[0-9A-F]{8}\), exit code 1603$' <<<"$(texts "$log")"
clean_test_products

echo "== Uninstall.exe /S /WAIT with a log"
rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /QUIET)
check "/QUIET installs again over it ($rc)" [ "$rc" = 0 ]
log="$logdir/uninstall log.txt"
rc=$(exit_code_of --timeout 180 "$UNINSTALL_EXE" /S /WAIT "/LOG=$logwin\\uninstall log.txt")
check "Uninstall.exe /S /WAIT ends with the copy's 0 ($rc)" [ "$rc" = 0 ]
check "the product's files are gone when the launcher has ended" [ ! -e "$INSTALL_DIR/FerrowTool.exe" ]
check "the product's entry is gone when the launcher has ended" [ -z "$(reg_values "$UNINSTALL_KEY" 32)" ]
check_not "nothing of the uninstallation waits for the restart" grep -qiE '_@|Uninstall' <<<"$(pending_renames)"
pids=$(sed -nE 's/^[0-9-]+ [0-9:.]+ \[([0-9]+)\] .*/\1/p' "$log" | sort -u | wc -l)
check "two processes wrote the log ($pids)" [ "$pids" = 2 ]
for line in "run mode: uninstall launcher, silent, wait" "uninstall copy started: \"" "/UNINSTALL_COPY /S /LOG=\"" \
  "run mode: uninstall (uninstall copy), silent" "started by the uninstall launcher " "action group Uninstall: " \
  "the launcher's file moved to \"C:\\windows\\Temp\\Uninstallation_" "end: succeeded, exit code 0" \
  "uninstall copy ended with exit code 0" "end: the uninstall copy has ended, exit code 0"; do
  check "uninstall log: $line" has "$log" "$line"
done
check "the copy was given the log path quoted" has "$log" "/LOG=\"$(winpath "$logdir")\\uninstall log.txt\""
# Nothing is left for the restart to do.
wineserver -w
wine wineboot -r >/dev/null 2>&1; wineserver -w
check "after the restart no product folder is left" [ ! -e "$PF/Ferrow" ]
check "after the restart nothing is left in the temporary folder ($(leftovers))" [ -z "$(leftovers)" ]
clean_product
rm -rf "$logdir"
finish
