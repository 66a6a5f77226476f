#!/usr/bin/env bash
# quillon-test: timeout=600
# A File action whose Src is the installer's own path ($(srcexe)) installs the installer that was
# started, whatever that path leads to by the time the action runs, in the 64-bit and the 32-bit
# prefix. The installer is started through a folder link (a unix symbolic link of a folder, which
# Wine shows as a folder), or from a plain folder; while its first action waits at a gate, the link
# is pointed at a folder holding another valid installer under the same name, or the folder is
# renamed and another one with that installer put in its place. After the install, Uninstall.exe
# is byte-identical to the installer that was started.
set -u
. "$(dirname "$0")/e2e-lib.sh"
PIN_SETUP="$QUILLON_BUILD/bin/PinSetup.exe"

for kind in 64 32; do
  use_prefix $kind
  echo "== prefix $kind"
  pin_dir="$PF/Quillon E2E/Pin"
  gate="$(drive_c)/users/Public/quillon-e2e-pin-gate"
  for how in link rename; do
    rm -rf "$pin_dir" "$gate"
    dl="$(drive_c)/qpin_$$"
    rm -rf "$dl"; mkdir -p "$dl/real" "$dl/planted"
    cp "$PIN_SETUP" "$dl/real/Setup.exe"
    cp "$SETUP" "$dl/planted/Setup.exe"
    if [ $how = link ]; then
      ln -s real "$dl/link"
      unix_name=link
    else
      unix_name=real
    fi
    wine "$RUNEXIT" --timeout 300 "C:\\qpin_$$\\$unix_name\\Setup.exe" /S >"$dl.out" 2>/dev/null &
    bg=$!
    check "$how: the installer waits at its gate" wait_for_process 'GateWait.exe.*pin-gate' 120
    if [ $how = link ]; then
      rm "$dl/link"
      ln -s planted "$dl/link"
    else
      mv "$dl/real" "$dl/real.moved"
      cp -r "$dl/planted" "$dl/real"
    fi
    check "$how: the installer's path now leads to the other installer" cmp -s "$dl/$unix_name/Setup.exe" "$SETUP"
    touch "$gate"
    wait $bg
    rc=$(tr -d '\r' <"$dl.out" | sed -n 's/^exit=//p')
    check_is "$how: the install's exit code" "$rc" 0
    check "$how: Uninstall.exe is the installer that was started" cmp -s "$pin_dir/Uninstall.exe" "$PIN_SETUP"
    check_not "$how: Uninstall.exe is not the other installer" cmp -s "$pin_dir/Uninstall.exe" "$SETUP"
    rm -rf "$dl" "$dl.out" "$pin_dir" "$gate"
  done
done
finish
