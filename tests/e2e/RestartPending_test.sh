#!/usr/bin/env bash
# quillon-test: serial timeout=600
# An installation over the example product while one of its files is held open by another
# program: the file cannot be replaced now, so the run succeeds with 3010 (silently, and with the
# dialog after Finish), the replacement waits in the restart list, and after a restart the file
# is the package's again.
set -u
. "$(dirname "$0")/e2e-lib.sh"
use_prefix 64
INI="$INSTALL_DIR/FerrowTool.ini"
PACKAGED_INI="$QUILLON_SRC/examples/FerrowUKey/PackageFiles/Program/FerrowTool.ini"
clean_product
wine reg delete "$PENDING_KEY" /v PendingFileRenameOperations /f >/dev/null 2>&1

rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
check "first install exits 0 ($rc)" [ "$rc" = 0 ]
for how in silent dialog; do
  echo "== $how, the settings file held open"
  echo "changed by the user" >"$INI"
  start_bg "$QUILLON_BUILD/bin/HoldFile.exe" "$(winpath "$INI")" 60000
  holder=$BG_PID
  sleep 2
  if [ $how = silent ]; then
    rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
  else
    start_bg "$SETUP"
    rc=$(fact "$(DRIVE_TIMEOUT=120000 drive FerrowSetup.exe wait click $BTN_INSTALL wait-for enabled_$BTN_FINISH=1 click $BTN_FINISH wait-exit)" exit_code)
    wait $BG_PID
  fi
  check "$how: success with a restart needed: 3010 ($rc)" [ "$rc" = 3010 ]
  check "$how: the held file is not replaced yet" grep -q "changed by the user" "$INI"
  check "$how: its replacement waits in the restart list" \
    grep -qi 'FerrowTool.ini' <<<"$(pending_renames)"
  kill $holder 2>/dev/null; wait $holder 2>/dev/null
  wineserver -k; wineserver -w
  wine wineboot -r >/dev/null 2>&1; wineserver -w
  check "$how: after the restart the file is the package's" cmp -s "$INI" "$PACKAGED_INI"
  check "$how: the restart list is done" \
    [ -z "$(pending_renames | grep -i FerrowTool)" ]
done
clean_product
finish
