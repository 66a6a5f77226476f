#!/usr/bin/env bash
# Runs inside the display of run.sh: the example product installed and removed in a prefix of its
# own (build/win/wine/demo64), so the test prefixes stay untouched. It uses the end-to-end tests'
# prefix set-up and helpers (tests/e2e/e2e-lib.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QUILLON_SRC=$root
# The demonstration runs in the caller's locale; the tests' helpers set English.
locale_vars=$(export -p | grep -E '^declare -x (LANG|LC_ALL)=' || true)
. "$root/tests/e2e/e2e-lib.sh"
unset LANG LC_ALL
eval "$locale_vars"
gui=0
[ "${1:-}" = "--gui" ] && gui=1
use_prefix demo
echo "== The demonstration Wine prefix: $WINEPREFIX"
quillon_make_prefix
SHOTS="$QUILLON_BUILD/screenshots/demo"
mkdir -p "$SHOTS"

echo "== Installer: $SETUP"
if [ $gui = 0 ]; then
  echo "== Installing silently: FerrowSetup.exe /S"
  rc=$(exit_code_of "$(winpath "$SETUP")" /S)
else
  echo "== Installing with the dialog"
  set +e
  exit_code_of "$(winpath "$SETUP")" > "$SHOTS/install-exit.txt" & pid=$!
  DRIVE_TIMEOUT=60000 drive FerrowSetup.exe wait >/dev/null; shot install-welcome
  DRIVE_TIMEOUT=180000 drive FerrowSetup.exe click $BTN_INSTALL wait-for enabled_$BTN_FINISH=1 >/dev/null; shot install-done
  drive FerrowSetup.exe click $BTN_FINISH >/dev/null
  wait $pid; rc=$(cat "$SHOTS/install-exit.txt")
  set -e
fi
echo "   exit code: $rc"
echo "== Installed files:"
(cd "$INSTALL_DIR" 2>/dev/null && find . -type f | sort | sed 's,^\./,   ,') || echo "   (install folder missing)"
echo "== Uninstall entry:"
wine reg query "$UNINSTALL_KEY" /reg:32 2>/dev/null | sed 's/^/   /' || echo "   (none)"

if [ $gui = 0 ]; then
  echo "== Uninstalling silently: Uninstall.exe /S"
  urc=$(exit_code_of "$UNINSTALL_EXE" /S)
else
  echo "== Uninstalling with the dialog"
  set +e
  urc=$(exit_code_of "$UNINSTALL_EXE")
  copy='Uninstallation_*.exe'
  DRIVE_TIMEOUT=60000 drive "$copy" wait >/dev/null; shot uninstall-welcome
  DRIVE_TIMEOUT=180000 drive "$copy" click $BTN_UNINSTALL wait-for enabled_$BTN_FINISH=1 >/dev/null; shot uninstall-done
  drive "$copy" click $BTN_FINISH >/dev/null
  set -e
fi
echo "   launcher exit code: $urc"
# The launcher ends as soon as its copy runs; wait for the copy and its self-deletion.
wineserver -w
if [ -e "$INSTALL_DIR" ]; then
  echo "== Left behind in the install folder:"; find "$INSTALL_DIR" | sed 's/^/   /'
  exit 1
fi
echo "== The product is gone: $(dirname "$INSTALL_DIR") $( [ -e "$(dirname "$INSTALL_DIR")" ] && echo still exists || echo removed)"
left=$(leftovers)
[ -z "$left" ] && echo "== Temporary package folder and uninstall copy: removed" || echo "== Still in the temporary folder: $left"
[ $rc = 0 ] || exit $rc
