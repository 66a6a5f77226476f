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
for how in "click $BTN_CANCEL" close; do
  start_bg "$SETUP"
  out=$(drive FerrowSetup.exe wait $how wait-exit)
  check_facts "$how before the start: exit code 1602" "$out" exit_code=1602
  wait $BG_PID
  check "$how: no install folder" [ ! -e "$INSTALL_DIR" ]
  check "$how: no uninstall entry" [ -z "$(reg_values "$UNINSTALL_KEY" 32)" ]
  check "$how: package folder removed" [ -z "$(leftovers)" ]
done

echo "== Closing the window when the run is done"
start_bg "$GATE_SETUP"
drive GateSetup.exe wait click $BTN_INSTALL >/dev/null
for n in 1 2 3 4; do open_gate $n; done
out=$(drive GateSetup.exe wait-for enabled_$BTN_FINISH=1 sleep 300 close wait-exit)
check_facts "close when done: exit code 0" "$out" exit_code=0
wait $BG_PID
check "close when done: the finishing group did not run" [ -z "$(mark_of GateProduct FinishRan)" ]
check "close when done: package folder removed" [ -z "$(leftovers)" ]

echo "== Enter when the run is done"
clean_test_products
start_bg "$GATE_SETUP"
drive GateSetup.exe wait click $BTN_INSTALL >/dev/null
for n in 1 2 3 4; do open_gate $n; done
out=$(drive GateSetup.exe wait-for enabled_$BTN_FINISH=1 wait-for focus_id=$BTN_FINISH state)
check_facts "done: Finish has the focus and is a tab stop" "$out" focus_id=$BTN_FINISH tabstop_$BTN_FINISH=1
out=$(drive GateSetup.exe key enter focus wait-exit)
check_facts "Enter when done: exit code 0" "$out" exit_code=0
wait $BG_PID
check "Enter when done: the finishing group ran" [ "$(mark_of GateProduct FinishRan)" = yes ]
check "Enter when done: package folder removed" [ -z "$(leftovers)" ]
clean_test_products

echo "== A failing File action"
start_bg "$FAIL_SETUP"
out=$(drive FailSetup.exe wait click $BTN_INSTALL wait-for enabled_$BTN_FINISH=1 state)
check_facts "after the failure" "$out" text_$TEXT="$(script_text "$FAIL_SCRIPT" IDS_INSTALL_FAILED en_us)"
check_facts "done after the failure: finish shown, install and cancel hidden" "$out" \
  visible_$BTN_FINISH=1 visible_$BTN_INSTALL=0 visible_$BTN_CANCEL=0
shot done-failed-en_us
out=$(drive FailSetup.exe click $BTN_FINISH wait-exit)
check_facts "failed run: exit code 1603 after Finish" "$out" exit_code=1603
wait $BG_PID
check "the action before the failing one ran" [ "$(mark_of FailProduct Before)" = yes ]
check "the run stopped at the failing action" [ -z "$(mark_of FailProduct After)" ]
check "Finish ran the finishing group after the failure" [ "$(mark_of FailProduct FinishRan)" = yes ]
check "failed run: package folder removed" [ -z "$(leftovers)" ]
clean_test_products
rc=$(exit_code_of --timeout 120 "$(winpath "$FAIL_SETUP")" /S)
check "failed silent run: exit code 1603 ($rc)" [ "$rc" = 1603 ]
check_is "failed silent run: the action before the failing one ran" "$(mark_of FailProduct Before)" yes
check_is "failed silent run: stopped at the failing action" "$(mark_of FailProduct After)" ""
check_is "failed silent run: the finishing group ran" "$(mark_of FailProduct FinishRan)" yes
check "failed silent run: package folder removed" [ -z "$(leftovers)" ]

echo "== A second instance"
second_dir="$QUILLON_BUILD/tests/e2e/second"
rm -rf "$second_dir"; mkdir -p "$second_dir"
cp "$SETUP" "$second_dir/FerrowSetupSecond.exe"
start_bg "$SETUP"
first=$BG_PID
drive FerrowSetup.exe wait >/dev/null
start_bg "$second_dir/FerrowSetupSecond.exe"
# (Wine ignores MB_TOPMOST: the box never gets WS_EX_TOPMOST, so that is not checked.)
check_box_before_dialog "second instance: its box" FerrowSetupSecond.exe IDS_INSTANCE_EXISTED ok
shot second-instance-en_us
out=$(drive FerrowSetupSecond.exe msgbox ok wait-exit)
check_facts "second instance: exit code 1618" "$out" exit_code=1618
wait $BG_PID
out=$(drive FerrowSetup.exe state)
check_facts "the first instance still shows its welcome screen" "$out" \
  window_visible=1 enabled_$BTN_INSTALL=1 visible_$BTN_FINISH=0
out=$(drive FerrowSetup.exe click $BTN_CANCEL wait-exit)
check_facts "the first instance cancelled: 1602" "$out" exit_code=1602
wait $first
rm -rf "$second_dir"
check "no package folder left" [ -z "$(leftovers)" ]
clean_test_products
finish
