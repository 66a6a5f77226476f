#!/usr/bin/env bash
# quillon-test: serial timeout=600
# The setup dialog at 96, 144 and 192 DPI (the LogPixels value of the prefix's user, restored
# afterwards). In the test program: every control and every text of the example's script fits,
# and the banner is stretched to its control. In a process of its own, the example's dialog keeps
# its controls inside the client area, is photographed (build/win/screenshots/dpi-<dpi>.png and
# dpi-<dpi>-done.png, cut to the client area), and after the run Finish has the focus and Enter
# ends the dialog with 0 after the finishing group.
set -u
. "$QUILLON_SRC/scripts/wine-env.sh"
quillon_prefix 64
bin="$QUILLON_BUILD/bin"
shots="$QUILLON_BUILD/screenshots"
mkdir -p "$shots"
export QUILLON_SRC_WIN=$(winpath "$QUILLON_SRC") QUILLON_BIN_WIN=$(winpath "$bin") QUILLON_PREFIX_KIND=64
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
failures=0
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi; }
drive() { wine "$bin/DlgDriver.exe" --timeout 20000 SetupDlg_test.exe "$@" 2>/dev/null | tr -d '\r'; }
fact() { printf '%s\n' "$1" | sed -n "s/^$2=//p" | tail -n1; }
# A screenshot cut to the dialog's client area (l,t,r,b on the screen).
shot() {
  local l t r b
  IFS=, read -r l t r b <<<"$2"
  xwd -root -display "$DISPLAY" | convert xwd:- -crop "$((r - l))x$((b - t))+$l+$t" +repage "png:$shots/$1.png" &&
    echo "screenshot: $shots/$1.png"
}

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
  wine "$bin/SetupDlg_test.exe" --gtest_filter='SetupDlgTest.AtTheScreensDpi*' >"$log" 2>&1
  check "$dpi dpi: controls and texts fit, banner stretched ($(grep -ao 'dpi=.*' "$log" | head -n1))" \
    grep -q 'PASSED.*1 test' "$log"
  check "$dpi dpi: the program saw $dpi dpi" grep -q "dpi=$dpi " "$log"
  grep -q 'PASSED.*1 test' "$log" || cat "$log"

  gate=$(mktemp -u /tmp/quillon-dpi-gate.XXXXXX)
  QUILLON_DLG_HOST=1 QUILLON_DLG_GATE=$(winpath "$(dirname "$gate")")\\$(basename "$gate") \
    wine "$bin/SetupDlg_test.exe" --gtest_filter='SetupDlgHost.*' >"$log" 2>&1 &
  host=$!
  out=$(drive wait rects)
  check "$dpi dpi: every control inside the client area $(fact "$out" client) ($(fact "$out" outside))" \
    [ -n "$(fact "$out" client)" -a -z "$(fact "$out" outside)" ]
  sleep 0.5
  shot "dpi-$dpi" "$(fact "$out" client_rect)"
  drive click 1002 >/dev/null
  touch "$gate"
  out=$(drive wait-for enabled_1005=1 sleep 300 state rects)
  check "$dpi dpi: done, Finish has the focus and is a tab stop" \
    [ "$(fact "$out" focus_id)/$(fact "$out" tabstop_1005)" = 1005/1 ]
  check "$dpi dpi: every control inside the client area when done ($(fact "$out" outside))" [ -z "$(fact "$out" outside)" ]
  shot "dpi-$dpi-done" "$(fact "$out" client_rect)"
  out=$(drive key enter focus wait-exit)
  check "$dpi dpi: Enter ends the dialog with 0 ($(fact "$out" exit_code))" [ "$(fact "$out" exit_code)" = 0 ]
  wait $host
  check "$dpi dpi: the host ran the install and finishing groups" grep -q 'PASSED.*1 test' "$log"
  [ $failures = 0 ] || cat "$log"
  rm -f "$gate" "$log"
done
if [ $failures = 0 ]; then echo "1 passed, 0 failed"; exit 0; fi
echo "0 passed, 1 failed ($failures checks)"; exit 1
