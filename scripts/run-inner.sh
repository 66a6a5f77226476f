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
if [ ! -f "$WINEPREFIX/.quillon-ready" ]; then
  echo "== Creating the demonstration Wine prefix"
  wineboot -i >/dev/null 2>&1; wineserver -w
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v Tahoma /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.quillon-ready"
fi
setup="$QUILLON_BUILD/bin/FerrowSetup.exe"
installdir="$WINEPREFIX/drive_c/Program Files (x86)/Ferrow/UKeyTool"
shots="$QUILLON_BUILD/screenshots/demo"
mkdir -p "$shots"
shot() { xwd -root -display "$DISPLAY" | convert xwd:- "png:$shots/$1.png" && echo "   screenshot: $shots/$1.png"; }
driver="$QUILLON_BUILD/bin/dlgdriver.exe"

echo "== Installer: $setup"
if [ $gui = 0 ]; then
  echo "== Installing silently: FerrowSetup.exe /S"
  set +e; wine "$setup" /S; rc=$?; set -e
else
  echo "== Installing with the dialog"
  set +e
  wine "$setup" & pid=$!
  wine "$driver" wait-dialog --exe FerrowSetup.exe --timeout 60 >/dev/null; sleep 1; shot install-welcome
  wine "$driver" click --exe FerrowSetup.exe --id 1002 >/dev/null
  wine "$driver" wait-enabled --exe FerrowSetup.exe --id 1005 --timeout 120 >/dev/null; sleep 1; shot install-done
  wine "$driver" click --exe FerrowSetup.exe --id 1005 >/dev/null
  wait $pid; rc=$?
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
  set +e; wine "$uninst" /S; urc=$?; set -e
else
  echo "== Uninstalling with the dialog"
  set +e
  wine "$uninst"; urc=$?
  wine "$driver" wait-dialog --exe-prefix Uninstallation_ --timeout 60 >/dev/null; sleep 1; shot uninstall-welcome
  wine "$driver" click --exe-prefix Uninstallation_ --id 1004 >/dev/null
  wine "$driver" wait-enabled --exe-prefix Uninstallation_ --id 1005 --timeout 120 >/dev/null; sleep 1; shot uninstall-done
  wine "$driver" click --exe-prefix Uninstallation_ --id 1005 >/dev/null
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
