#!/usr/bin/env bash
# quillon-test: serial timeout=300
# The setup dialog in a process of its own, driven through DlgDriver.exe as a user would: the
# welcome, running and done states (with screenshots in build/win/screenshots), Finish and the
# exit code, in English and in simplified Chinese.
set -u
. "$QUILLON_SRC/tests/e2e/e2e-lib.sh"
quillon_prefix 64
SHOTS="$QUILLON_BUILD/screenshots"

for lang in en zh; do
  echo "== $lang"
  if [ $lang = zh ]; then loc=zh_CN.UTF-8; else loc=en_US.UTF-8; fi
  LANG=$loc LC_ALL=$loc start_dlg_host

  out=$(host_drive wait state)
  if [ $lang = en ]; then
    check_facts "welcome" "$out" caption="Ferrow U-Key User Tool Setup" \
      text_$TEXT="Welcome to the Ferrow U-Key User Tool setup. Click Install to begin." text_$BTN_INSTALL=Install
  else
    check_facts "welcome" "$out" caption="飞洛 U 盾用户工具 安装" text_$BTN_INSTALL=安装
  fi
  check_facts "welcome: install and cancel shown, uninstall and finish hidden" "$out" \
    visible_$BTN_INSTALL=1 visible_$BTN_UNINSTALL=0 visible_$BTN_CANCEL=1 visible_$BTN_FINISH=0
  check_facts "welcome: bar hidden" "$out" progress_visible=0
  check_facts "welcome: taskbar button style" "$out" appwindow=1
  check_facts "welcome: focus on install" "$out" focus_id=$BTN_INSTALL
  shot "welcome-$lang" >/dev/null

  out=$(host_drive click $BTN_INSTALL wait-for progress_visible=1 state)
  check_facts "running: install and cancel disabled" "$out" enabled_$BTN_INSTALL=0 enabled_$BTN_CANCEL=0
  check_facts "running: bar at 0" "$out" progress_pos=0
  [ $lang = en ] && check_facts "running: tip text" "$out" text_$TEXT="Installing Ferrow U-Key User Tool, please wait..."
  out=$(host_drive close key escape dialog sleep 300 state)
  check_facts "close and escape ignored while running" "$out" window_visible=1
  shot "running-$lang" >/dev/null

  touch "$HOST_GATE"
  out=$(host_drive wait-for visible_$BTN_FINISH=1 wait-for enabled_$BTN_FINISH=1 sleep 200 state)
  check_facts "done: finish shown and enabled" "$out" visible_$BTN_FINISH=1 enabled_$BTN_FINISH=1
  check_facts "done: install and cancel hidden" "$out" visible_$BTN_INSTALL=0 visible_$BTN_CANCEL=0
  check_facts "done: bar at 100" "$out" progress_pos=100
  [ $lang = en ] && check_facts "done: result text" "$out" text_$TEXT="Ferrow U-Key User Tool was installed successfully."
  shot "done-$lang" >/dev/null

  out=$(host_drive click $BTN_FINISH wait-exit)
  check_facts "host after Finish" "$out" exit_code=0
  end_dlg_host "host test passed"
done
echo "screenshots in $SHOTS"
finish
