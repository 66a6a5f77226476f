#!/usr/bin/env bash
# quillon-test: timeout=600
# "/LOG=" writes only a log, only where a log may go, in both prefixes: a folder link on the way
# into the system folder, a stream of system.ini, a ".cmd" in the all-users Startup folder and a
# file where a folder of the path should be each end the run with 1622 before anything is done
# (no log, no file written, no uninstall copy made by the uninstall launcher); a log in a folder
# that does not exist yet is written, its folders made.
set -u
. "$(dirname "$0")/e2e-lib.sh"
for kind in 64 32; do
  use_prefix $kind
  user=$(id -un)
  work="$TEMP_DIR/qlogplace"
  workwin="C:\\users\\$user\\Temp\\qlogplace"
  sys32="$(drive_c)/windows/system32"
  startup="$(drive_c)/ProgramData/Microsoft/Windows/Start Menu/Programs/StartUp"
  rm -rf "$work" "$sys32/quillon-evil.log" "$(drive_c)/windows/syswow64/quillon-evil.log" "$startup/quillon-evil.cmd"
  mkdir -p "$work" "$startup"
  ln -s "$sys32" "$work/link"
  printf 'plain' >"$work/plain"
  ini_before=$(md5sum "$(drive_c)/windows/system.ini" | cut -d' ' -f1)

  echo "== prefix $kind: refused logs end the run with 1622"
  for log in "$workwin\\link\\quillon-evil.log" 'C:\windows\system.ini:evil' \
             'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\StartUp\quillon-evil.cmd' \
             "$workwin\\plain\\x.log"; do
    rc=$(exit_code_of --timeout 60 "$(winpath "$SETUP")" /S '/?' "/LOG=$log")
    check "prefix $kind: /LOG=$log ends with 1622 ($rc)" [ "$rc" = 1622 ]
  done
  check "prefix $kind: nothing was written through the link into the system folder" \
    [ ! -e "$sys32/quillon-evil.log" -a ! -e "$(drive_c)/windows/syswow64/quillon-evil.log" ]
  check "prefix $kind: system.ini is unchanged" [ "$(md5sum "$(drive_c)/windows/system.ini" | cut -d' ' -f1)" = "$ini_before" ]
  check "prefix $kind: no .cmd in the Startup folder" [ ! -e "$startup/quillon-evil.cmd" ]
  check "prefix $kind: the file on the way is unchanged" [ "$(cat "$work/plain")" = plain ]

  echo "== prefix $kind: the uninstall launcher with a refused log makes no copy"
  # A launcher whose bytes no other test uses: the uninstall tests beside this one make copies of
  # their own in the same temporary folders. Copies an earlier run of this test left go first.
  cp "$LAUNCHER_SETUP" "$work/Uninstall.exe"
  copies_of "$work/Uninstall.exe" | while IFS= read -r copy; do rm -f "$copy"; done
  check_is "prefix $kind: no copy of this launcher before its run" "$(copies_of "$work/Uninstall.exe")" ""
  rc=$(exit_code_of --timeout 60 "$(winpath "$work/Uninstall.exe")" /S "/LOG=$workwin\\link\\quillon-evil.log")
  check "prefix $kind: the launcher ends with 1622 ($rc)" [ "$rc" = 1622 ]
  check_is "prefix $kind: no uninstall copy was made" "$(copies_of "$work/Uninstall.exe")" ""
  check "prefix $kind: still nothing in the system folder" [ ! -e "$sys32/quillon-evil.log" ]

  echo "== prefix $kind: a log in folders that do not exist yet"
  rc=$(exit_code_of --timeout 60 "$(winpath "$SETUP")" /S '/?' "/LOG=$workwin\\new folder\\deeper\\setup.log")
  check "prefix $kind: exits 0 ($rc)" [ "$rc" = 0 ]
  check "prefix $kind: the log was written into the new folders" grep -q 'end: usage, exit code 0' "$work/new folder/deeper/setup.log"
  rm -rf "$work"
done
finish
