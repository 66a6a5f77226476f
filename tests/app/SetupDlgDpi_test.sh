#!/usr/bin/env bash
# quillon-test: serial timeout=600
# The setup dialog at 96, 144 and 192 DPI (the LogPixels value of the prefix's user, restored
# afterwards). In the test program: every control and every text of the example's script fits,
# and the banner is stretched to its control. In a process of its own, the example's dialog keeps
# its controls inside the client area, is photographed (build/win/screenshots/dpi-<dpi>.png and
# dpi-<dpi>-done.png, cut to the client area), and after the run Finish has the focus and Enter
# ends the dialog with 0 after the finishing group.
set -u
. "$QUILLON_SRC/tests/e2e/e2e-lib.sh"
quillon_prefix 64
quillon_test_program_env 64
SHOTS="$QUILLON_BUILD/screenshots"

DESKTOP_KEY='HKCU\Control Panel\Desktop'
saved=$(wine reg query "$DESKTOP_KEY" /v LogPixels 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_DWORD *//p')
restore() {
  if [ -n "$saved" ]; then
    wine reg add "$DESKTOP_KEY" /v LogPixels /t REG_DWORD /d $((saved)) /f >/dev/null 2>&1
  else
    wine reg delete "$DESKTOP_KEY" /v LogPixels /f >/dev/null 2>&1
  fi
  wineserver -w
}
trap restore EXIT

for dpi in 96 144 192; do
  echo "== $dpi dpi"
  wine reg add "$DESKTOP_KEY" /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null 2>&1
  wineserver -w
  log=$(mktemp /tmp/quillon-dpi.XXXXXX)
  wine "$QUILLON_BUILD/bin/SetupDlg_test.exe" --gtest_filter='SetupDlgTest.AtTheScreensDpi*' >"$log" 2>&1
  check "$dpi dpi: controls and texts fit, banner stretched ($(grep -ao 'dpi=.*' "$log" | head -n1))" \
    grep -q 'PASSED.*1 test' "$log"
  check "$dpi dpi: the program saw $dpi dpi" grep -q "dpi=$dpi " "$log"
  grep -q 'PASSED.*1 test' "$log" || cat "$log"
  rm -f "$log"

  start_dlg_host
  out=$(host_drive wait rects)
  check "$dpi dpi: the driver found the client area ($(fact "$out" client))" [ -n "$(fact "$out" client)" ]
  check_facts "$dpi dpi: every control inside the client area" "$out" outside=
  shot "dpi-$dpi" "$(fact "$out" client_rect)"
  host_drive click $BTN_INSTALL >/dev/null
  touch "$HOST_GATE"
  out=$(host_drive wait-for enabled_$BTN_FINISH=1 sleep 300 state rects)
  check_facts "$dpi dpi: done, Finish has the focus and is a tab stop" "$out" \
    focus_id=$BTN_FINISH tabstop_$BTN_FINISH=1
  check_facts "$dpi dpi: every control inside the client area when done" "$out" outside=
  shot "dpi-$dpi-done" "$(fact "$out" client_rect)"
  out=$(host_drive key enter focus wait-exit)
  check_facts "$dpi dpi: Enter ends the dialog" "$out" exit_code=0
  end_dlg_host "$dpi dpi: the host ran the install and finishing groups"
done
finish
