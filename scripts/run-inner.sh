#!/usr/bin/env bash
# Runs inside the display of run.sh: the example product installed and removed in a prefix of its
# own (build/win/wine/demo64), so the test prefixes stay untouched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"
gui=0
[ "${1:-}" = "--gui" ] && gui=1
export WINEPREFIX="$QUILLON_WINE_ROOT/demo64"
unset WINEARCH
echo "== The demonstration Wine prefix: $WINEPREFIX"
quillon_make_prefix
setup="$QUILLON_BUILD/bin/FerrowSetup.exe"
installdir="$WINEPREFIX/drive_c/Program Files (x86)/Ferrow/UKeyTool"
shots="$QUILLON_BUILD/screenshots/demo"
mkdir -p "$shots"
shot() { xwd -root -display "$DISPLAY" | convert xwd:- "png:$shots/$1.png" && echo "   screenshot: $shots/$1.png"; }
driver="$QUILLON_BUILD/bin/DlgDriver.exe"
# Prints a Windows program's full exit code (the shell sees only its low byte).
code_of() { wine "$QUILLON_BUILD/bin/RunExit.exe" "$@" 2>/dev/null | tr -d '\r' | sed -n 's/^exit=//p' | tail -n1; }

echo "== Installer: $setup"
if [ $gui = 0 ]; then
  echo "== Installing silently: FerrowSetup.exe /S"
  rc=$(code_of "$(winpath "$setup")" /S)
else
  echo "== Installing with the dialog"
  set +e
  code_of "$(winpath "$setup")" > "$shots/install-exit.txt" & pid=$!
  wine "$driver" --timeout 60000 FerrowSetup.exe wait >/dev/null; sleep 1; shot install-welcome
  wine "$driver" --timeout 180000 FerrowSetup.exe click 1002 wait-for enabled_1005=1 >/dev/null; sleep 1; shot install-done
  wine "$driver" FerrowSetup.exe click 1005 >/dev/null
  wait $pid; rc=$(cat "$shots/install-exit.txt")
  set -e
fi
echo "   exit code: $rc"
echo "== Installed files:"
(cd "$installdir" 2>/dev/null && find . -type f | sort | sed 's,^\./,   ,') || echo "   (install folder missing)"
echo "== Uninstall entry:"
wine reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{03Z25U98-4Z5I-4d5u-8158-V3E68ZI15429}' /reg:32 2>/dev/null \
  | sed 's/^/   /' || echo "   (none)"

uninst='C:\Program Files (x86)\Ferrow\UKeyTool\Uninstall.exe'
if [ $gui = 0 ]; then
  echo "== Uninstalling silently: Uninstall.exe /S"
  urc=$(code_of "$uninst" /S)
else
  echo "== Uninstalling with the dialog"
  set +e
  urc=$(code_of "$uninst")
  copy='Uninstallation_*.exe'
  wine "$driver" --timeout 60000 "$copy" wait >/dev/null; sleep 1; shot uninstall-welcome
  wine "$driver" --timeout 180000 "$copy" click 1004 wait-for enabled_1005=1 >/dev/null; sleep 1; shot uninstall-done
  wine "$driver" "$copy" click 1005 >/dev/null
  set -e
fi
echo "   launcher exit code: $urc"
# The launcher ends as soon as its copy runs; wait for the copy and its self-deletion.
wineserver -w
if [ -e "$installdir" ]; then
  echo "== Left behind in the install folder:"; find "$installdir" | sed 's/^/   /'
  exit 1
fi
echo "== The product is gone: $(dirname "$installdir") $( [ -e "$(dirname "$installdir")" ] && echo still exists || echo removed)"
left=$(ls "$WINEPREFIX/drive_c/users/$(id -un)/Temp" 2>/dev/null | grep -E '^(CorvaneV2Package_|Uninstallation_)' || true)
[ -z "$left" ] && echo "== Temporary package folder and uninstall copy: removed" || echo "== Still in the temporary folder: $left"
[ $rc = 0 ] || exit $rc
