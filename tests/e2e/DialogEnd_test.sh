#!/usr/bin/env bash
# quillon-test: serial timeout=600
# How a dialog run ends, with its exit code: Cancel and closing the window before the start
# (1602, nothing installed, the package folder gone); closing the window when the run is done
# (0, the finishing group not run); Enter when the run is done (Finish has the focus: the
# finishing group runs and the exit code is 0); a failing File action (the failure text, the run stopped at
# it, 1603 after Finish, and 1603 in a silent run); a second instance refused with its message
# box (1618) while the first shows its dialog, which goes on working.
set -u
. "$(dirname "$0")/e2e-lib.sh"
use_prefix 64
clean_product
clean_test_products

echo "== Cancel and close before the start"
for how in "click 1003" close; do
  start_bg "$SETUP"
  out=$(drive FerrowSetup.exe wait $how wait-exit)
  check "$how before the start: exit code 1602 ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 1602 ]
  wait $BG_PID
  check "$how: nothing installed" [ ! -e "$INSTALL_DIR" -a -z "$(reg_values "$UNINSTALL_KEY" 32)" ]
  check "$how: package folder removed" [ -z "$(leftovers)" ]
done

echo "== Closing the window when the run is done"
start_bg "$GATE_SETUP"
drive GateSetup.exe wait click 1002 >/dev/null
for n in 1 2 3 4; do open_gate $n; done
out=$(drive GateSetup.exe wait-for enabled_1005=1 sleep 300 close wait-exit)
check "close when done: exit code 0 ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 0 ]
wait $BG_PID
check "close when done: the finishing group did not run" [ -z "$(mark_of GateProduct FinishRan)" ]
check "close when done: package folder removed" [ -z "$(leftovers)" ]

echo "== Enter when the run is done"
clean_test_products
start_bg "$GATE_SETUP"
drive GateSetup.exe wait click 1002 >/dev/null
for n in 1 2 3 4; do open_gate $n; done
out=$(drive GateSetup.exe wait-for enabled_1005=1 wait-for focus_id=1005 state)
check "done: Finish has the focus and is a tab stop ($(fact "$out" focus_id)/$(fact "$out" tabstop_1005))" \
  [ "$(fact "$out" focus_id)/$(fact "$out" tabstop_1005)" = 1005/1 ]
out=$(drive GateSetup.exe key enter focus wait-exit)
check "Enter when done: exit code 0 ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 0 ]
wait $BG_PID
check "Enter when done: the finishing group ran" [ "$(mark_of GateProduct FinishRan)" = yes ]
check "Enter when done: package folder removed" [ -z "$(leftovers)" ]
clean_test_products

echo "== A failing File action"
start_bg "$FAIL_SETUP"
out=$(drive FailSetup.exe wait click 1002 wait-for enabled_1005=1 state)
check "failure text ($(fact "$out" text_1001))" \
  [ "$(fact "$out" text_1001)" = "$(script_text "$QUILLON_BUILD/tests/e2e/FailProduct/PackageFiles/SetupScript.xml" IDS_INSTALL_FAILED en_us)" ]
check "done after the failure: finish shown, install and cancel hidden" \
  [ "$(fact "$out" visible_1005)$(fact "$out" visible_1002)$(fact "$out" visible_1003)" = 100 ]
shot done-failed-en_us
out=$(drive FailSetup.exe click 1005 wait-exit)
check "failed run: exit code 1603 after Finish ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 1603 ]
wait $BG_PID
check "the action before the failing one ran" [ "$(mark_of FailProduct Before)" = yes ]
check "the run stopped at the failing action" [ -z "$(mark_of FailProduct After)" ]
check "Finish ran the finishing group after the failure" [ "$(mark_of FailProduct FinishRan)" = yes ]
check "failed run: package folder removed" [ -z "$(leftovers)" ]
clean_test_products
rc=$(exit_code_of --timeout 120 "$(winpath "$FAIL_SETUP")" /S)
check "failed silent run: exit code 1603 ($rc)" [ "$rc" = 1603 ]
check "failed silent run: stopped at the failing action, finishing group ran" \
  [ "$(mark_of FailProduct Before)/$(mark_of FailProduct After)/$(mark_of FailProduct FinishRan)" = "yes//yes" ]
check "failed silent run: package folder removed" [ -z "$(leftovers)" ]

echo "== A second instance"
second_dir="$QUILLON_BUILD/tests/e2e/second"
rm -rf "$second_dir"; mkdir -p "$second_dir"
cp "$SETUP" "$second_dir/FerrowSetupSecond.exe"
start_bg "$SETUP"
first=$BG_PID
drive FerrowSetup.exe wait >/dev/null
start_bg "$second_dir/FerrowSetupSecond.exe"
out=$(drive FerrowSetupSecond.exe msgbox none)
check "second instance: caption is the install title ($(fact "$out" msgbox_caption))" \
  [ "$(fact "$out" msgbox_caption)" = "$(script_text "$EXAMPLE_SCRIPT" IDS_MAIN_UI_INSTALL_TITLE en_us)" ]
check "second instance: text ($(fact "$out" msgbox_text))" \
  [ "$(fact "$out" msgbox_text)" = "$(script_text "$EXAMPLE_SCRIPT" IDS_INSTANCE_EXISTED en_us)" ]
# (Wine ignores MB_TOPMOST: the box never gets WS_EX_TOPMOST, so that is not checked.)
check "second instance: an OK box owned by its dialog ($(fact "$out" msgbox_buttons)/$(fact "$out" msgbox_owned))" \
  [ "$(fact "$out" msgbox_buttons)/$(fact "$out" msgbox_owned)" = ok/1 ]
out=$(drive FerrowSetupSecond.exe state)
check "second instance: its dialog is not shown" [ "$(fact "$out" window_visible)" != 1 ]
shot second-instance-en_us
out=$(drive FerrowSetupSecond.exe msgbox ok wait-exit)
check "second instance: exit code 1618 ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 1618 ]
wait $BG_PID
out=$(drive FerrowSetup.exe state)
check "the first instance still shows its welcome screen" [ "$(fact "$out" window_visible)$(fact "$out" enabled_1002)$(fact "$out" visible_1005)" = 110 ]
out=$(drive FerrowSetup.exe click 1003 wait-exit)
check "the first instance cancelled: 1602 ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 1602 ]
wait $first
rm -rf "$second_dir"
check "no package folder left" [ -z "$(leftovers)" ]
clean_test_products
finish
