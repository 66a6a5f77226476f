# Shared steps of the end-to-end tests: the example installer in a test prefix, its install
# folder, its registry entry, the test products of tests/data/e2e, the dialog driver, and checks
# that report one line per failure.
. "$QUILLON_SRC/scripts/wine-env.sh"
# English unless a test says otherwise (the scripts' texts and the "Language" value follow it).
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
SETUP="$QUILLON_BUILD/bin/FerrowSetup.exe"
SETUP_NEWER="$QUILLON_BUILD/bin/FerrowSetupNewer.exe"  # the example with Version 6.2.5.20
GATE_SETUP="$QUILLON_BUILD/bin/GateSetup.exe"          # four actions, each waiting for a gate file
FAIL_SETUP="$QUILLON_BUILD/bin/FailSetup.exe"          # a File action that fails
TASK_SETUP="$QUILLON_BUILD/bin/TaskSetup.exe"          # creates the task FerrowUpdate
DRIVER="$QUILLON_BUILD/bin/DlgDriver.exe"
CERT_PROBE="$QUILLON_BUILD/bin/CertProbe.exe"
SHOTS="$QUILLON_BUILD/screenshots/e2e"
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
  APPDATA_DIR="$(drive_c)/users/$(id -un)/AppData/Roaming"
  TASK_FILE="$(drive_c)/windows/tasks/FerrowUpdate.job"
}

# Removes whatever an earlier run may have left of the example product.
clean_product() {
  local pid
  for pid in $(prefix_pids 'UKeyTool.FerrowTool.exe'); do kill "$pid" 2>/dev/null || true; done
  wineserver -w
  rm -rf "$PF/Ferrow" "$DESKTOP/Ferrow U-Key User Tool.lnk" "$PROGRAMS/Ferrow U-Key"
  wine reg delete "$UNINSTALL_KEY" /f /reg:32 >/dev/null 2>&1 || true
  wine reg delete "$UNINSTALL_KEY" /f /reg:64 >/dev/null 2>&1 || true
  wine reg delete 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' /v FerrowTool /f /reg:32 >/dev/null 2>&1 || true
  wine reg delete 'HKLM\SOFTWARE\Ferrow' /f /reg:32 >/dev/null 2>&1 || true
  rm -rf "$TEMP_DIR"/CorvaneV2Package_* "$TEMP_DIR"/Uninstallation_*.exe
}

# Removes what the test products may have left: their marks, folders, gate files and the task.
clean_test_products() {
  wine reg delete 'HKCU\Software\Quillon E2E' /f >/dev/null 2>&1 || true
  rm -rf "$PF/Quillon E2E" "$(drive_c)/users/Public"/quillon-e2e-* "$TASK_FILE"
}
# Opens gate n of the gate product: its n-th action ends.
open_gate() { touch "$(drive_c)/users/Public/quillon-e2e-gate-$1"; }
# A value of the test products' marks (HKCU\Software\Quillon E2E\<product>), empty if absent.
mark_of() { wine reg query "HKCU\\Software\\Quillon E2E\\$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/.*REG_SZ *//p"; }

leftovers() { ls "$TEMP_DIR" 2>/dev/null | grep -E '^(CorvaneV2Package_|Uninstallation_)' || true; }

# The dialog driver against TARGET (image name or pid); prints its facts.
drive() { wine "$DRIVER" --timeout "${DRIVE_TIMEOUT:-30000}" "$@" 2>/dev/null | tr -d '\r'; }
# The value of one fact in a driver's output (the last one when it repeats).
fact() { printf '%s\n' "$1" | sed -n "s/^$2=//p" | tail -n1; }
# Starts a Windows program in the background (its exit code comes from the driver's wait-exit).
start_bg() { wine "$@" >/dev/null 2>&1 & BG_PID=$!; }
# A screenshot of the whole display into $SHOTS/<name>.png.
shot() {
  mkdir -p "$SHOTS"
  sleep 0.5
  xwd -root -display "$DISPLAY" | convert xwd:- "png:$SHOTS/$1.png" && echo "screenshot: $SHOTS/$1.png"
}
# The unix process ids of this prefix's processes (other prefixes may run the same programs)
# whose command line matches the extended regular expression.
prefix_pids() {
  local pid
  for pid in $(pgrep -f "$1"); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
  return 0
}
# The command line (NUL-separated arguments joined by blanks) of the newest process of this
# prefix whose command line matches the pattern; empty if there is none.
cmdline_of() {
  local pid
  pid=$(prefix_pids "$1" | tail -n1)
  [ -n "$pid" ] || return 0
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | sed 's/ *$//'
}
# A custom string of a setup script in one language (zh_cn, zh_tw, en_us) with its $(name)
# references expanded, read with an XML parser of its own: what the dialog must show.
EXAMPLE_SCRIPT="$QUILLON_SRC/examples/FerrowUKey/PackageFiles/SetupScript.xml"
GATE_SCRIPT="$QUILLON_BUILD/tests/e2e/GateProduct/PackageFiles/SetupScript.xml"
script_text() {
  python3 - "$@" <<'PY'
import re, sys, xml.etree.ElementTree as ET
path, key, lang = sys.argv[1:4]
root = ET.parse(path).getroot()
values = {}
for section in ("SetupInfo", "CustomInfo"):
    node = root.find(section)
    for e in (list(node) if node is not None else []):
        values[e.tag] = e.text or ""
for e in list(root.find("CustomString")):
    text = e.find(lang)
    values[e.tag] = text.text or "" if text is not None else ""
def expand(text, depth=0):
    if depth > 10:
        return text
    return re.sub(r"\$\((\w+)\)", lambda m: expand(values.get(m.group(1), m.group(0)), depth + 1), text)
print(expand(values[key]))
PY
}

# The uninstall copy's process: C:\users\...\Temp\Uninstallation_XXXXXXXX.exe.
COPY_PATTERN='Temp.Uninstallation_[0-9A-F]{8}\.exe'

finish() {
  if [ $failures = 0 ]; then echo "1 passed, 0 failed"; exit 0; fi
  echo "0 passed, 1 failed ($failures checks)"; exit 1
}

# Runs a Windows program and prints its full exit code (the shell sees only the low byte).
RUNEXIT="$QUILLON_BUILD/bin/RunExit.exe"
exit_code_of() { wine "$RUNEXIT" "$@" 2>/dev/null | tr -d '\r' | sed -n 's/^exit=//p' | tail -n1; }

# The values of a registry key in one view (32 or 64), as wine reg prints them, in UTF-8 (reg
# writes in the console code page of the locale); empty if absent.
console_codepage() { case "${LC_ALL:-${LANG:-}}" in zh_CN*) echo CP936 ;; zh_TW*) echo CP950 ;; *) echo CP437 ;; esac; }
reg_values() {
  wine reg query "$1" /reg:"$2" 2>/dev/null | iconv -c -f "$(console_codepage)" -t UTF-8 | tr -d '\r' | grep -E 'REG_' || true
}
reg_key_exists() { wine reg query "$1" >/dev/null 2>&1; }
# Waits until a process whose command line matches the pattern runs in this prefix.
wait_for_process() {
  local i
  for i in $(seq 1 $(( $2 * 4 ))); do
    [ -n "$(prefix_pids "$1")" ] && return 0
    sleep 0.25
  done
  return 1
}
