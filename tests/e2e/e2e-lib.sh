# Shared steps of the end-to-end tests: the example installer in a test prefix, its install
# folder, its registry entry, the test products of tests/data/e2e, the dialog driver, and checks
# that report one line per failure. Sourced with QUILLON_SRC and QUILLON_BUILD set (as CTest does).
. "$QUILLON_SRC/scripts/wine-env.sh"

# ---- Globals. use_prefix sets the paths that depend on the prefix (PF, INSTALL_DIR, TEMP_DIR,
# DESKTOP, PROGRAMS, UNINSTALL_EXE, APPDATA_DIR, TASK_FILE); everything else is fixed here.
# English unless a test says otherwise (the scripts' texts and the "Language" value follow it).
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
# The installers.
SETUP="$QUILLON_BUILD/bin/FerrowSetup.exe"
SETUP_NEWER="$QUILLON_BUILD/bin/FerrowSetupNewer.exe"  # the example with Version 6.2.5.20
GATE_SETUP="$QUILLON_BUILD/bin/GateSetup.exe"          # four actions, each waiting for a gate file
FAIL_SETUP="$QUILLON_BUILD/bin/FailSetup.exe"          # a File action that fails
TASK_SETUP="$QUILLON_BUILD/bin/TaskSetup.exe"          # creates the task FerrowUpdate
LAUNCHER_SETUP="$QUILLON_BUILD/bin/LauncherSetup.exe"  # does nothing; its bytes are no other test's
# Their scripts, for the texts the dialog must show.
EXAMPLE_SCRIPT="$QUILLON_SRC/examples/FerrowUKey/PackageFiles/SetupScript.xml"
GATE_SCRIPT="$QUILLON_BUILD/tests/e2e/GateProduct/PackageFiles/SetupScript.xml"
FAIL_SCRIPT="$QUILLON_BUILD/tests/e2e/FailProduct/PackageFiles/SetupScript.xml"
# The helper programs.
DRIVER="$QUILLON_BUILD/bin/DlgDriver.exe"
CERT_PROBE="$QUILLON_BUILD/bin/CertProbe.exe"
RUNEXIT="$QUILLON_BUILD/bin/RunExit.exe"
# Screenshots go to $SHOTS/<name>.png (a test may point it elsewhere).
SHOTS="$QUILLON_BUILD/screenshots/e2e"
# The driver's timeout in milliseconds for each of its commands, unless a call says otherwise.
DRIVE_TIMEOUT=${DRIVE_TIMEOUT:-30000}
# The example product.
PRODUCT_CODE='{03Z25U98-4Z5I-4d5u-8158-V3E68ZI15429}'
UNINSTALL_KEY="HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$PRODUCT_CODE"
# The system's list of file operations left to the next restart.
PENDING_KEY='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager'
# The uninstall copy's process: C:\windows\Temp\Uninstallation_XXXXXXXX\Uninstallation_XXXXXXXX.exe
# (C:\users\...\Temp\... without administrator rights; directly in Temp from older builds).
COPY_PATTERN='Temp.(Uninstallation_[0-9A-F]{8}.)?Uninstallation_[0-9A-F]{8}\.exe'
# The dialog's controls, named as app/resource.h names them (IDC_<name>): the driver's commands
# and facts take their ids (click $BTN_INSTALL, text_$TEXT, visible_$BTN_FINISH).
BANNER=1000 TEXT=1001 BTN_INSTALL=1002 BTN_CANCEL=1003 BTN_UNINSTALL=1004 BTN_FINISH=1005 PROGRESS=1008
CONTROLS="BANNER TEXT BTN_INSTALL BTN_CANCEL BTN_UNINSTALL BTN_FINISH PROGRESS"
# The number of failed checks so far.
failures=0

# The names above must be the program's: a test against ids the dialog no longer has would drive
# the wrong buttons.
check_control_ids() {
  local name want
  for name in $CONTROLS; do
    want=$(sed -n "s/^#define IDC_$name \([0-9]*\)$/\1/p" "$QUILLON_SRC/app/resource.h")
    if [ "$want" != "${!name}" ]; then
      echo "e2e-lib: $name is ${!name} here but '$want' in app/resource.h" >&2
      return 1
    fi
  done
}
check_control_ids || exit 1

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
# The same for a condition that must not hold.
check_not() { local what=$1; shift; if "$@"; then fail "$what"; else pass "$what"; fi; }
# Checks that VALUE is WANT, naming both when it fails: check_is "exit code" "$rc" 0.
check_is() {
  if [ "$2" = "$3" ]; then pass "$1 ($3)"; else fail "$1: '$2', expected '$3'"; fi
}
# The fact NAME with a control's id in it (visible_1005), written with the control's name
# (visible_BTN_FINISH) for the messages.
fact_label() {
  local name
  for name in $CONTROLS; do
    case $1 in *_"${!name}") echo "${1%_*}_$name"; return ;; esac
  done
  echo "$1"
}
# One check per fact of a driver's output: check_facts WHAT OUT NAME=VALUE...; each pair passes
# or fails on its own (check_facts done "$out" visible_$BTN_FINISH=1 visible_$BTN_CANCEL=0).
check_facts() {
  local what=$1 out=$2 pair
  shift 2
  for pair in "$@"; do
    check_is "$what: $(fact_label "${pair%%=*}")" "$(fact "$out" "${pair%%=*}")" "${pair#*=}"
  done
}

# Sets WINEPREFIX and the unix paths of the example's folders for prefix 64, 32 or demo (the
# 64-bit prefix of the main command's demonstration run).
use_prefix() {
  quillon_prefix "$1"
  if [ "$1" = 32 ]; then PF="$(drive_c)/Program Files"; else PF="$(drive_c)/Program Files (x86)"; fi
  INSTALL_DIR="$PF/Ferrow/UKeyTool"
  TEMP_DIR="$(drive_c)/users/$(id -un)/Temp"
  WIN_TEMP_DIR="$(drive_c)/windows/temp"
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
  rm -rf "$TEMP_DIR"/CorvaneV2Package_* "$TEMP_DIR"/Uninstallation_* "$WIN_TEMP_DIR"/Uninstallation_*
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

# The package folders and uninstall copies (and their folders) in the temporary folders.
leftovers() {
  { ls "$TEMP_DIR" 2>/dev/null | grep -E '^(CorvaneV2Package_|Uninstallation_)'
    ls "$WIN_TEMP_DIR" 2>/dev/null | grep -E '^Uninstallation_'; } || true
}

# The files in the temporary folders' uninstall copies (a copy directly in a temporary folder, or
# anything in a copy's folder) whose bytes are FILE's: the copies made from that program alone,
# whatever other runs beside this one copy there.
copies_of() {
  local f
  for f in "$TEMP_DIR"/Uninstallation_* "$TEMP_DIR"/Uninstallation_*/* \
           "$WIN_TEMP_DIR"/Uninstallation_* "$WIN_TEMP_DIR"/Uninstallation_*/*; do
    if [ -f "$f" ] && cmp -s "$f" "$1"; then echo "$f"; fi
  done
  return 0
}

# The dialog driver against TARGET (image name or pid); prints its facts.
drive() { wine "$DRIVER" --timeout "$DRIVE_TIMEOUT" "$@" 2>/dev/null | tr -d '\r'; }
# The value of one fact in a driver's output (the last one when it repeats).
fact() { printf '%s\n' "$1" | sed -n "s/^$2=//p" | tail -n1; }
# Starts a Windows program in the background (its exit code comes from the driver's wait-exit).
start_bg() { wine "$@" >/dev/null 2>&1 & BG_PID=$!; }
# A screenshot of the display into $SHOTS/<name>.png: the whole display, or the rectangle
# "left,top,right,bottom" (screen coordinates) given second.
shot() {
  local crop=() l t r b
  if [ -n "${2:-}" ]; then
    IFS=, read -r l t r b <<<"$2"
    crop=(-crop "$((r - l))x$((b - t))+$l+$t" +repage)
  fi
  mkdir -p "$SHOTS"
  sleep 0.5
  xwd -root -display "$DISPLAY" | convert xwd:- "${crop[@]}" "png:$SHOTS/$1.png" && echo "screenshot: $SHOTS/$1.png"
}
# The unix process ids of this prefix's processes (other prefixes may run the same programs)
# whose command line matches the extended regular expression.
prefix_pids() {
  local pid
  for pid in $(pgrep -f "$1"); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
  return 0
}
# The command line (NUL-separated arguments joined by blanks) of the newest process of this
# prefix whose command line matches the pattern; empty if there is none.
cmdline_of() {
  local pid
  pid=$(prefix_pids "$1" | tail -n1)
  [ -n "$pid" ] || return 0
  tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | sed 's/ *$//'
}
# A custom string of a setup script in one language (zh_cn, zh_tw, en_us) with its $(name)
# references expanded, read with an XML parser of its own: what the dialog must show.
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

# Ends the test: passed when no check failed.
finish() {
  if [ $failures = 0 ]; then echo "1 passed, 0 failed"; exit 0; fi
  echo "0 passed, 1 failed ($failures checks)"; exit 1
}

# Runs a Windows program and prints its full exit code (the shell sees only the low byte).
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
# The system's list of file operations left to the next restart, as wine reg prints it.
pending_renames() { wine reg query "$PENDING_KEY" /v PendingFileRenameOperations 2>/dev/null | tr -d '\r'; }
# Points the user's TEMP and TMP (HKCU\Environment, as an unelevated user can) at a Windows path;
# without one, back at the user's own temporary folder.
point_temp() {
  local to=${1:-"C:\\users\\$(id -un)\\Temp"}
  wine reg add 'HKCU\Environment' /v TEMP /d "$to" /f >/dev/null 2>&1
  wine reg add 'HKCU\Environment' /v TMP /d "$to" /f >/dev/null 2>&1
}
# A message box that a program of the example shows before its dialog: the caption is the install
# title, the text the script's string TEXT_NAME, the buttons BUTTONS (ok, yes,no), the box owned
# by the dialog, which is not shown while the box is up. Checked by its own name in WHAT.
#   check_box_before_dialog WHAT TARGET TEXT_NAME BUTTONS
check_box_before_dialog() {
  local what=$1 target=$2 out
  out=$(drive "$target" msgbox none)
  check_facts "$what" "$out" \
    msgbox_caption="$(script_text "$EXAMPLE_SCRIPT" IDS_MAIN_UI_INSTALL_TITLE en_us)" \
    msgbox_text="$(script_text "$EXAMPLE_SCRIPT" "$3" en_us)" msgbox_buttons="$4" msgbox_owned=1
  out=$(drive "$target" state)
  check_facts "$what: while it asks, the dialog" "$out" window_visible=0
}
# The dialog of the test program SetupDlg_test.exe (its SetupDlgHost test) in a process of its
# own, in the background, in the 64-bit prefix: its run waits at its first action until the file
# $HOST_GATE appears (touch it); its output goes to $HOST_LOG. Sets HOST_PID, HOST_GATE and
# HOST_LOG; host_drive drives its dialog, end_dlg_host waits for its end.
start_dlg_host() {
  HOST_GATE=$(mktemp -u /tmp/quillon-dlg-gate.XXXXXX)
  HOST_LOG=$(mktemp /tmp/quillon-dlg-host.XXXXXX)
  quillon_test_program_env 64
  QUILLON_DLG_HOST=1 QUILLON_DLG_GATE="$(winpath "$(dirname "$HOST_GATE")")\\$(basename "$HOST_GATE")" \
    wine "$QUILLON_BUILD/bin/SetupDlg_test.exe" --gtest_filter='SetupDlgHost.*' >"$HOST_LOG" 2>&1 &
  HOST_PID=$!
}
host_drive() { DRIVE_TIMEOUT=20000 drive SetupDlg_test.exe "$@"; }
# Waits for the host's end: its test passed (checked as WHAT); its output is shown when any check
# of the test failed.
end_dlg_host() {
  wait $HOST_PID
  check "$1" grep -q 'PASSED.*1 test' "$HOST_LOG"
  [ $failures = 0 ] || cat "$HOST_LOG"
  rm -f "$HOST_GATE" "$HOST_LOG"
}
