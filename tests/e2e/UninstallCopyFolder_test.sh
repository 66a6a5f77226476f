#!/usr/bin/env bash
# quillon-test: serial timeout=1500
# The uninstall copy, its launcher and what they leave, in both prefixes.
# 1. While the copy runs (its dialog open), a process without administrator rights tries to rename
#    the copy and to plant a file, and then a folder with a file in it, under the copy's name:
#    after the uninstallation the planted file and the folder's file are intact and the copy is
#    gone.
# 2. The deployment uninstall "Uninstall.exe /S /WAIT" ends with 0 and within seconds leaves no
#    copy of the installer anywhere on C:, no "_@" file, no copy folder and no operation left to
#    the restart (a helper process keeps the session alive, so that no new session applies them).
# 3. A copy killed from outside (Wine then reports exit code 0) is no success: the launcher of
#    "/S /WAIT" ends with 1603, the registered Uninstall.exe is still there to run again, and
#    running it again removes everything with 0.
set -u
. "$(dirname "$0")/e2e-lib.sh"
TRY="$QUILLON_BUILD/bin/RestrictedTry.exe"
HOLD="$QUILLON_BUILD/bin/HoldFile.exe"
scratch=$(mktemp -d /tmp/quillon-copyfolder.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
try() { exit_code_of --timeout 60 "$(winpath "$TRY")" "$@"; }

# The copy's Windows path, once its process runs.
copy_path() {
  local line
  for i in $(seq 1 200); do
    line=$(cmdline_of "$COPY_PATTERN")
    case $line in *UNINSTALL_COPY*) printf '%s' "${line%% /UNINSTALL_COPY*}"; return ;; esac
    sleep 0.1
  done
}
unix_of() { printf '%s/%s' "$(drive_c)" "$(printf '%s' "${1#C:\\}" | tr '\\' '/')"; }
# Waits up to 30 s for the copy's folder to go.
wait_copy_gone() {
  for i in $(seq 1 120); do [ -z "$(ls "$WIN_TEMP_DIR" | grep -E '^Uninstallation_')" ] && return 0; sleep 0.25; done
  return 1
}
# Waits up to 30 s for the copy's and the package's folders to go.
wait_gone() {
  for i in $(seq 1 120); do [ -z "$(leftovers)" ] && return 0; sleep 0.25; done
  return 1
}

# The example removes its uninstall entry last, so that an uninstallation that fails before can be
# run again from the list of installed programs.
order=$(python3 - "$EXAMPLE_SCRIPT" <<'PY'
import sys, xml.etree.ElementTree as ET
group = [g for g in ET.parse(sys.argv[1]).getroot().iter("Action") if g.get("name") == "Uninstall"][0]
names = ["entry" if e.tag == "DelRegister" and e.get("SubKey") == "$(UninstallKey)" else e.tag for e in group]
files = [i for i, n in enumerate(names) if n in ("DelFile", "DelDir")]
entries = [i for i, n in enumerate(names) if n == "entry"]
print("last" if files and entries and max(files) < min(entries) else "not last: " + " ".join(names))
PY
)
check_is "the example's uninstall entry goes after its files" "$order" last

for kind in 64 32; do
  use_prefix $kind
  clean_product
  wine reg delete "$PENDING_KEY" /v PendingFileRenameOperations /f >/dev/null 2>&1

  for plant in file folder; do
    echo "== prefix $kind: a $plant planted under the running copy's name"
    rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
    check_is "[$plant] installed" "$rc" 0
    touch "$(drive_c)/quillon-keep-session"; start_bg "$(winpath "$HOLD")" 'C:\quillon-keep-session' 120000
    keeper=$BG_PID
    rc=$(exit_code_of --timeout 60 "$UNINSTALL_EXE")
    check_is "[$plant] the launcher" "$rc" 0
    copy=$(copy_path)
    check "[$plant] the copy runs in a folder of its own below the Windows folder's Temp ($copy)" \
      grep -qE '^C:\\windows\\Temp\\Uninstallation_[0-9A-F]{8}\\Uninstallation_[0-9A-F]{8}\.exe$' <<<"$copy"
    drive 'Uninstallation_*.exe' wait state >/dev/null
    moved="$copy.moved"
    rc=$(try rename "$copy" "$moved")
    check_not "[$plant] the running copy cannot be renamed ($rc)" [ "$rc" = 0 ]
    if [ $plant = file ]; then
      rc=$(try write "$copy")
    else
      rc=$(try mkdir "$copy")
      [ "$rc" = 0 ] && try write "$copy\\keep.txt" >/dev/null
    fi
    check_not "[$plant] nothing can be planted under its name ($rc)" [ "$rc" = 0 ]
    # What the unelevated user has beside it (planted where the copy was, if it ever moved).
    planted=$(unix_of "$copy")
    [ -e "$(unix_of "$moved")" ] && cp "$(unix_of "$moved")" "$scratch/moved-away"
    [ -f "$planted" ] && [ $plant = file ] && cp "$planted" "$scratch/planted"
    out=$(DRIVE_TIMEOUT=120000 drive 'Uninstallation_*.exe' click $BTN_UNINSTALL wait-for enabled_$BTN_FINISH=1 click $BTN_FINISH wait-exit)
    check_facts "[$plant] the copy" "$out" exit_code=0
    check "[$plant] the copy's folder is gone within 30 s" wait_gone
    if [ -e "$(unix_of "$moved")" ] || [ -e "$planted" ]; then
      # Only when the attack went through: what was planted is intact.
      if [ $plant = file ]; then check "[$plant] the planted file is intact" cmp -s "$planted" "$scratch/planted"
      else check "[$plant] the planted folder's file is intact" [ -f "$planted/keep.txt" ]; fi
    fi
    check "[$plant] the copy is gone" [ ! -e "$(unix_of "$copy")" -a ! -e "$(unix_of "$moved")" ]
    check "[$plant] the product is gone" [ ! -e "$INSTALL_DIR" ]
    kill $keeper 2>/dev/null; wait $keeper 2>/dev/null
    rm -rf "$(dirname "$(unix_of "$copy")")" "$scratch/planted" "$scratch/moved-away"
  done

  echo "== prefix $kind: Uninstall.exe /S /WAIT leaves nothing"
  clean_product
  rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
  check_is "installed" "$rc" 0
  touch "$(drive_c)/quillon-keep-session"; start_bg "$(winpath "$HOLD")" 'C:\quillon-keep-session' 120000
  keeper=$BG_PID
  sleep 1
  wine reg delete "$PENDING_KEY" /v PendingFileRenameOperations /f >/dev/null 2>&1
  rc=$(exit_code_of --timeout 120 "$UNINSTALL_EXE" /S /WAIT)
  check_is "Uninstall.exe /S /WAIT" "$rc" 0
  check "no copy folder left within 30 s ($(leftovers))" wait_gone
  size=$(stat -c %s "$SETUP")
  copies=$(find "$(drive_c)" -xdev -type f -size "${size}c" 2>/dev/null | while read -r f; do
    cmp -s "$f" "$SETUP" && printf '%s;' "$f"; done)
  check "no copy of the installer on C: ($copies)" [ -z "$copies" ]
  aside=$(find "$(drive_c)" -xdev -name '_@*' 2>/dev/null | tr '\n' ';')
  check "no file moved aside (_@) on C: ($aside)" [ -z "$aside" ]
  pending=$(pending_renames | grep REG_MULTI_SZ || true)
  check "no operation left to the restart ($pending)" [ -z "$pending" ]
  check "the product is gone" [ ! -e "$INSTALL_DIR" ]
  check "the uninstall entry is gone" [ -z "$(reg_values "$UNINSTALL_KEY" 32)" ]
  kill $keeper 2>/dev/null; wait $keeper 2>/dev/null

  echo "== prefix $kind: the copy killed halfway"
  rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
  check_is "installed again" "$rc" 0
  ( exit_code_of --timeout 120 "$UNINSTALL_EXE" /S /WAIT >"$scratch/rc" ) &
  launcher=$!
  check "the copy runs" wait_for_process "$COPY_PATTERN" 30
  for pid in $(prefix_pids "$COPY_PATTERN"); do
    grep -q UNINSTALL_COPY "/proc/$pid/cmdline" 2>/dev/null && kill -9 "$pid"
  done
  wait $launcher
  check_is "the launcher of a killed copy" "$(cat "$scratch/rc")" 1603
  check "the registered Uninstall.exe is there to run again" [ -f "$INSTALL_DIR/Uninstall.exe" ]
  check "the uninstall entry stays" [ -n "$(reg_values "$UNINSTALL_KEY" 32)" ]
  # (The killed copy's package folder is the next run's to remove.)
  check "the killed copy's folder is gone within 30 s" wait_copy_gone
  rc=$(exit_code_of --timeout 120 "$UNINSTALL_EXE" /S /WAIT)
  check_is "run again: Uninstall.exe /S /WAIT" "$rc" 0
  check "run again: the product is gone" [ ! -e "$INSTALL_DIR" ]
  check "run again: the uninstall entry is gone" [ -z "$(reg_values "$UNINSTALL_KEY" 32)" ]
  check "run again: nothing left ($(leftovers))" wait_gone
  clean_product
done
finish
