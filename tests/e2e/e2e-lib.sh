# Shared steps of the end-to-end tests: the example installer in a test prefix, its install
# folder, its registry entry, and checks that report one line per failure.
. "$QUILLON_SRC/scripts/wine-env.sh"
SETUP="$QUILLON_BUILD/bin/FerrowSetup.exe"
DRIVER="$QUILLON_BUILD/bin/dlgdriver.exe"
PRODUCT_CODE='{03Z25U98-4Z5I-4d5u-8158-V3E68ZI15429}'
UNINSTALL_KEY="HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$PRODUCT_CODE"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
# The same for a condition that must not hold.
check_not() { local what=$1; shift; if "$@"; then fail "$what"; else pass "$what"; fi; }

# Sets WINEPREFIX and the unix paths of the example's folders for prefix 64 or 32.
use_prefix() {
  quillon_prefix "$1"
  if [ "$1" = 32 ]; then PF="$(drive_c)/Program Files"; else PF="$(drive_c)/Program Files (x86)"; fi
  INSTALL_DIR="$PF/Ferrow/UKeyTool"
  TEMP_DIR="$(drive_c)/users/$(id -un)/Temp"
  DESKTOP="$(drive_c)/users/Public/Desktop"
  PROGRAMS="$(drive_c)/ProgramData/Microsoft/Windows/Start Menu/Programs"
  if [ "$1" = 32 ]; then UNINSTALL_EXE='C:\Program Files\Ferrow\UKeyTool\Uninstall.exe'
  else UNINSTALL_EXE='C:\Program Files (x86)\Ferrow\UKeyTool\Uninstall.exe'; fi
}

# Removes whatever an earlier run may have left of the example product.
clean_product() {
  pkill -f 'UKeyTool.FerrowTool.exe' 2>/dev/null || true
  wineserver -w
  rm -rf "$PF/Ferrow" "$DESKTOP/Ferrow U-Key User Tool.lnk" "$PROGRAMS/Ferrow U-Key"
  wine reg delete "$UNINSTALL_KEY" /f /reg:32 >/dev/null 2>&1 || true
  wine reg delete "$UNINSTALL_KEY" /f /reg:64 >/dev/null 2>&1 || true
  wine reg delete 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' /v FerrowTool /f /reg:32 >/dev/null 2>&1 || true
  wine reg delete 'HKLM\SOFTWARE\Ferrow' /f /reg:32 >/dev/null 2>&1 || true
  rm -rf "$TEMP_DIR"/CorvaneV2Package_* "$TEMP_DIR"/Uninstallation_*.exe
}

leftovers() { ls "$TEMP_DIR" 2>/dev/null | grep -E '^(CorvaneV2Package_|Uninstallation_)' || true; }

finish() {
  if [ $failures = 0 ]; then echo "1 passed, 0 failed"; exit 0; fi
  echo "0 passed, 1 failed ($failures checks)"; exit 1
}

# Runs a Windows program and prints its full exit code (the shell sees only the low byte).
RUNEXIT="$QUILLON_BUILD/bin/runexit.exe"
exit_code_of() { wine "$RUNEXIT" "$@" 2>/dev/null | tr -d '\r' | sed -n 's/^exit=//p' | tail -n1; }

# The values of a registry key in one view (32 or 64), as wine reg prints them; empty if absent.
reg_values() { wine reg query "$1" /reg:"$2" 2>/dev/null | tr -d '\r' | grep -E 'REG_' || true; }
reg_key_exists() { wine reg query "$1" >/dev/null 2>&1; }
# Waits until a process of that image name runs in this prefix.
wait_for_process() {
  local i
  for i in $(seq 1 $(( $2 * 4 ))); do
    pgrep -f "$1" >/dev/null && return 0
    sleep 0.25
  done
  return 1
}
