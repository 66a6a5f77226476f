#!/usr/bin/env bash
# quillon-test: serial timeout=600
# Installing with the dialog, driven through DlgDriver.exe as a user would, once per language
# (simplified Chinese, traditional Chinese, English): the example product's welcome screen with the
# script's texts, Escape ignored, Install, the result text, Finish, exit code 0, the product
# installed and the package folder gone. Then the gate product, whose four actions each wait for a
# gate file, started with Enter on the focused Install button: the tip text and the disabled
# buttons while actions run, closing and Escape ignored
# then, the bar at 0, 25, 50 and 100 while the first to the fourth action runs, the result, and
# Finish running the finishing group. Screenshots of the welcome, running and done states.
set -u
. "$(dirname "$0")/e2e-lib.sh"
use_prefix 64

for loc in zh_CN zh_TW en_US; do
  export LANG=$loc.UTF-8 LC_ALL=$loc.UTF-8
  lang=$(tr A-Z a-z <<<"$loc")
  text() { script_text "$1" "$2" "$lang"; }
  echo "== $loc: the example product"
  clean_product
  start_bg "$SETUP"
  out=$(drive FerrowSetup.exe wait state)
  check "caption is the install title ($(fact "$out" caption))" [ "$(fact "$out" caption)" = "$(text "$EXAMPLE_SCRIPT" IDS_MAIN_UI_INSTALL_TITLE)" ]
  check "welcome text ($(fact "$out" text_$TEXT))" [ "$(fact "$out" text_$TEXT)" = "$(text "$EXAMPLE_SCRIPT" IDS_WELCOME_INSTALL)" ]
  for b in BTN_INSTALL:IDS_BTN_INSTALL BTN_CANCEL:IDS_BTN_CANCEL BTN_UNINSTALL:IDS_BTN_UNINSTALL BTN_FINISH:IDS_BTN_FININSH; do
    control=${b%%:*}
    check_facts "welcome" "$out" text_${!control}="$(text "$EXAMPLE_SCRIPT" "${b#*:}")"
  done
  check_facts "install and cancel shown, uninstall and finish hidden" "$out" \
    visible_$BTN_INSTALL=1 visible_$BTN_CANCEL=1 visible_$BTN_UNINSTALL=0 visible_$BTN_FINISH=0
  check_facts "bar hidden before the start" "$out" progress_visible=0
  check_facts "a taskbar button (appwindow)" "$out" appwindow=1 toolwindow=0
  out=$(drive FerrowSetup.exe key escape dialog key escape focus sleep 500 state)
  check_facts "Escape does nothing" "$out" window_visible=1 enabled_$BTN_INSTALL=1
  shot "welcome-$lang"
  out=$(DRIVE_TIMEOUT=120000 drive FerrowSetup.exe click $BTN_INSTALL wait-for enabled_$BTN_FINISH=1 state)
  check "result text ($(fact "$out" text_$TEXT))" [ "$(fact "$out" text_$TEXT)" = "$(text "$EXAMPLE_SCRIPT" IDS_INSTALL_OK)" ]
  check_facts "done: finish shown, install and cancel hidden" "$out" \
    visible_$BTN_FINISH=1 visible_$BTN_INSTALL=0 visible_$BTN_CANCEL=0
  check_facts "done: bar at 100" "$out" progress_visible=1 progress_pos=100
  shot "done-$lang"
  check "package folder still there before Finish" [ -n "$(leftovers)" ]
  out=$(drive FerrowSetup.exe click $BTN_FINISH wait-exit)
  check_facts "exit code 0 after Finish" "$out" exit_code=0
  wait $BG_PID
  check "package folder removed" [ -z "$(leftovers)" ]
  check "installed" [ -f "$INSTALL_DIR/FerrowTool.exe" -a -f "$INSTALL_DIR/Uninstall.exe" ]
  entry=$(reg_values "$UNINSTALL_KEY" 32)
  check "uninstall entry names the product in this language" \
    grep -qF "$(text "$EXAMPLE_SCRIPT" ProductNameValue) 6.2.5.14" <<<"$entry"
  case $lang in zh_cn) code=0x0 ;; zh_tw) code=0x2 ;; *) code=0x1 ;; esac
  check "uninstall entry: Language $code" grep -qE "Language +REG_DWORD +$code\$" <<<"$entry"

  echo "== $loc: the gate product"
  clean_test_products
  start_bg "$GATE_SETUP"
  out=$(drive GateSetup.exe wait state)
  check "gate product: welcome text" [ "$(fact "$out" text_$TEXT)" = "$(text "$GATE_SCRIPT" IDS_WELCOME_INSTALL)" ]
  check_facts "gate product: the focus is on Install" "$out" focus_id=$BTN_INSTALL
  out=$(drive GateSetup.exe key enter focus wait-for progress_visible=1 state)
  check "running: tip text ($(fact "$out" text_$TEXT))" [ "$(fact "$out" text_$TEXT)" = "$(text "$GATE_SCRIPT" IDS_TIP_INSTALLING_PRODUCT)" ]
  check_facts "running: install, cancel disabled, finish hidden" "$out" \
    enabled_$BTN_INSTALL=0 enabled_$BTN_CANCEL=0 visible_$BTN_FINISH=0
  check_facts "running: bar at 0 during the first action" "$out" progress_pos=0
  out=$(drive GateSetup.exe close key escape dialog sleep 500 state)
  check_facts "close and Escape ignored while running" "$out" \
    window_visible=1 visible_$BTN_FINISH=0 progress_pos=0
  shot "running-$lang"
  n=1
  for pos in 25 50 100; do
    open_gate $n; n=$((n + 1))
    out=$(drive GateSetup.exe wait-for progress_pos=$pos sleep 300 state)
    check_facts "bar at $pos during action $n" "$out" progress_pos=$pos visible_$BTN_FINISH=0
  done
  open_gate 4
  out=$(drive GateSetup.exe wait-for enabled_$BTN_FINISH=1 state)
  check "gate product: result text" [ "$(fact "$out" text_$TEXT)" = "$(text "$GATE_SCRIPT" IDS_INSTALL_OK)" ]
  check "finishing group not run before Finish" [ -z "$(mark_of GateProduct FinishRan)" ]
  out=$(drive GateSetup.exe click $BTN_FINISH wait-exit)
  check_facts "gate product: exit code 0 after Finish" "$out" exit_code=0
  wait $BG_PID
  check "Finish ran the finishing group" [ "$(mark_of GateProduct FinishRan)" = yes ]
  check "gate product: package folder removed" [ -z "$(leftovers)" ]
done
clean_test_products
clean_product
finish
