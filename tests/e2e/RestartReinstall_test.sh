#!/usr/bin/env bash
# quillon-test: serial timeout=900
# A later installation survives the restart: the uninstallation leaves a file that another program
# holds open to the restart (3010); the holder ends and the product is installed again (0); the
# restart then leaves the new installation's file in place, and the installation's log says which
# operation it cancelled. A keeper process stays alive from the uninstallation to the restart, so
# that no new Wine session applies the restart list early. Both prefixes.
set -u
. "$(dirname "$0")/e2e-lib.sh"
for kind in 64 32; do
  use_prefix $kind
  echo "== prefix $kind"
  clean_product
  wine reg delete "$PENDING_KEY" /v PendingFileRenameOperations /f >/dev/null 2>&1
  INI="$INSTALL_DIR/FerrowTool.ini"
  PACKAGED_INI="$QUILLON_SRC/examples/FerrowUKey/PackageFiles/Program/FerrowTool.ini"
  keep="$(drive_c)/qkeeper_$$.txt"
  log="$(drive_c)/qreinstall_$$.log"
  rm -f "$keep" "$log"
  printf keep >"$keep"

  rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
  check_is "prefix $kind: installed" "$rc" 0
  start_bg "$QUILLON_BUILD/bin/HoldFile.exe" 'C:\'"$(basename "$keep")" 600000
  keeper=$BG_PID
  start_bg "$QUILLON_BUILD/bin/HoldFile.exe" "$(winpath "$INI")" 600000
  holder=$BG_PID
  sleep 2
  rc=$(exit_code_of --timeout 180 "$UNINSTALL_EXE" /S /WAIT)
  check_is "prefix $kind: uninstalled with the held file left to the restart" "$rc" 3010
  check "prefix $kind: the held file waits in the restart list" grep -qi 'FerrowTool.ini' <<<"$(pending_renames)"
  kill $holder 2>/dev/null; wait $holder 2>/dev/null

  rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S "/LOG=C:\\$(basename "$log")")
  check_is "prefix $kind: installed again" "$rc" 0
  check "prefix $kind: the log names the cancelled operation" grep -qiE 'restart operation cancelled: .*FerrowTool\.ini' "$log"
  check_not "prefix $kind: nothing in the restart list names the file any more" \
    grep -qiE 'UKeyTool.FerrowTool\.ini' <<<"$(pending_renames)"

  wine wineboot -r >/dev/null 2>&1
  check "prefix $kind: after the restart the new installation's file is there" cmp -s "$INI" "$PACKAGED_INI"
  check "prefix $kind: after the restart the installation's program is there" [ -f "$INSTALL_DIR/FerrowTool.exe" ]
  kill $keeper 2>/dev/null; wait $keeper 2>/dev/null
  rm -f "$keep" "$log"
  clean_product
done
finish
