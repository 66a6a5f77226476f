#!/usr/bin/env bash
# quillon-test: serial timeout=300
# The setup dialog in a process of its own, driven through DlgDriver.exe as a user would: the
# welcome, running and done states (with screenshots in build/win/screenshots), Finish and the
# exit code, in English and in simplified Chinese.
set -u
. "$QUILLON_SRC/scripts/wine-env.sh"
quillon_prefix 64
bin="$QUILLON_BUILD/bin"
shots="$QUILLON_BUILD/screenshots"
mkdir -p "$shots"
export QUILLON_SRC_WIN=$(winpath "$QUILLON_SRC") QUILLON_BIN_WIN=$(winpath "$bin") QUILLON_PREFIX_KIND=64
failures=0
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi; }
shot() { xwd -root -display "$DISPLAY" | convert xwd:- "png:$shots/$1.png"; }
drive() { wine "$bin/DlgDriver.exe" --timeout 20000 SetupDlg_test.exe "$@" 2>/dev/null | tr -d '\r'; }
fact() { printf '%s\n' "$1" | sed -n "s/^$2=//p" | tail -n1; }

for lang in en zh; do
  echo "== $lang"
  gate=$(mktemp -u /tmp/quillon-dlg-gate.XXXXXX)
  log=$(mktemp /tmp/quillon-dlg-host.XXXXXX)
  if [ $lang = zh ]; then loc=zh_CN.UTF-8; else loc=en_US.UTF-8; fi
  LANG=$loc LC_ALL=$loc QUILLON_DLG_HOST=1 QUILLON_DLG_GATE=$(winpath "$(dirname "$gate")")\\$(basename "$gate") \
    wine "$bin/SetupDlg_test.exe" --gtest_filter='SetupDlgHost.*' >"$log" 2>&1 &
  host=$!

  out=$(drive wait state)
  if [ $lang = en ]; then
    check "caption ($(fact "$out" caption))" [ "$(fact "$out" caption)" = "Ferrow U-Key User Tool Setup" ]
    check "welcome text" [ "$(fact "$out" text_1001)" = "Welcome to the Ferrow U-Key User Tool setup. Click Install to begin." ]
    check "install button text" [ "$(fact "$out" text_1002)" = "Install" ]
  else
    check "caption ($(fact "$out" caption))" [ "$(fact "$out" caption)" = "飞洛 U 盾用户工具 安装" ]
    check "install button text" [ "$(fact "$out" text_1002)" = "安装" ]
  fi
  check "install shown, uninstall hidden" [ "$(fact "$out" visible_1002)$(fact "$out" visible_1004)" = 10 ]
  check "cancel shown, finish hidden" [ "$(fact "$out" visible_1003)$(fact "$out" visible_1005)" = 10 ]
  check "bar hidden" [ "$(fact "$out" progress_visible)" = 0 ]
  check "taskbar button style" [ "$(fact "$out" appwindow)" = 1 ]
  check "focus on install" [ "$(fact "$out" focus_id)" = 1002 ]
  sleep 0.5; shot "welcome-$lang"

  out=$(drive click 1002 wait-for progress_visible=1 state)
  check "running: install and cancel disabled" [ "$(fact "$out" enabled_1002)$(fact "$out" enabled_1003)" = 00 ]
  check "running: bar at 0" [ "$(fact "$out" progress_pos)" = 0 ]
  [ $lang = en ] && check "running: tip text" [ "$(fact "$out" text_1001)" = "Installing Ferrow U-Key User Tool, please wait..." ]
  out=$(drive close key escape dialog sleep 300 state)
  check "close and escape ignored while running" [ "$(fact "$out" window_visible)" = 1 ]
  sleep 0.5; shot "running-$lang"

  touch "$gate"
  out=$(drive wait-for visible_1005=1 wait-for enabled_1005=1 sleep 200 state)
  check "done: finish shown and enabled" [ "$(fact "$out" visible_1005)$(fact "$out" enabled_1005)" = 11 ]
  check "done: install and cancel hidden" [ "$(fact "$out" visible_1002)$(fact "$out" visible_1003)" = 00 ]
  check "done: bar at 100" [ "$(fact "$out" progress_pos)" = 100 ]
  [ $lang = en ] && check "done: result text" [ "$(fact "$out" text_1001)" = "Ferrow U-Key User Tool was installed successfully." ]
  sleep 0.5; shot "done-$lang"

  out=$(drive click 1005 wait-exit)
  check "host exits 0 after Finish ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 0 ]
  wait $host
  check "host test passed" grep -q 'PASSED.*1 test' "$log"
  [ $failures = 0 ] || cat "$log"
  rm -f "$gate" "$log"
done
echo "screenshots in $shots"
if [ $failures = 0 ]; then echo "1 passed, 0 failed"; exit 0; fi
echo "0 passed, 1 failed ($failures checks)"; exit 1
