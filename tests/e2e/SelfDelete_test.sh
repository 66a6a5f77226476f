#!/usr/bin/env bash
# quillon-test: serial timeout=1500
# The uninstall copy deletes its own file after it has ended, and nothing else runs: in both
# prefixes, the installed Uninstall.exe /S with the temporary folder pointed (through
# HKCU\Environment, as an unelevated user can) at a folder whose name holds "&" and at one with
# blanks and brackets. Planted where an unquoted path would make the interpreter look (D.exe in
# the temporary folder for "...\R&D&\...") and as COMSPEC, a program that records its start must
# never run; a file named like the path's first part stays. Then 10 silent uninstallations in a
# row leave no Uninstallation_*.exe once every process of the prefix has ended, without a restart.
set -u
. "$(dirname "$0")/e2e-lib.sh"
scratch=$(mktemp -d /tmp/quillon-selfdelete.XXXXXX)
cleanup() {
  for kind in 64 32; do use_prefix $kind; point_temp; done
  rm -rf "$scratch"
}
trap cleanup EXIT
export QUILLON_ARGS_OUT="$(winpath "$scratch")\\planted-ran.txt"
RECORDER="$QUILLON_BUILD/bin/ArgsRecorder.exe"

for kind in 64 32; do
  use_prefix $kind
  echo "== prefix $kind"
  clean_product
  for folder in 'R&D&' 'my temp (x) y'; do
    temp="$TEMP_DIR/$folder"
    rm -rf "$temp" "$TEMP_DIR/my"; mkdir -p "$temp/D"
    cp "$RECORDER" "$temp/D.exe"
    cp "$RECORDER" "$temp/planted.exe"
    echo decoy >"$TEMP_DIR/my"
    rm -f "$scratch/planted-ran.txt"
    rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
    check_is "[$folder] installed: the exit code" "$rc" 0
    check "[$folder] installed: Uninstall.exe is there" [ -f "$INSTALL_DIR/Uninstall.exe" ]
    point_temp "C:\\users\\$(id -un)\\Temp\\$folder"
    rc=$(COMSPEC='C:\users\'"$(id -un)"'\Temp\'"$folder"'\planted.exe' exit_code_of --timeout 60 "$UNINSTALL_EXE" /S)
    check "[$folder] Uninstall.exe /S exits 0 ($rc)" [ "$rc" = 0 ]
    wineserver -w
    # Looked at before any Wine program starts a new session (which applies the operations left
    # to the restart).
    left=$(ls "$temp" | grep -E '^(Uninstallation_|CorvaneV2Package_)' || true)
    check "[$folder] the copy's file is gone after its end, without a restart ($left)" [ -z "$left" ]
    point_temp
    check "[$folder] the install folder was removed" [ ! -e "$INSTALL_DIR" ]
    check "[$folder] the uninstall entry was removed" [ -z "$(reg_values "$UNINSTALL_KEY" 32)" ]
    check "[$folder] no planted program ran" [ ! -e "$scratch/planted-ran.txt" ]
    check "[$folder] the file named like the path's first part stays" [ -f "$TEMP_DIR/my" ]
    rm -rf "$temp" "$TEMP_DIR/my"
  done

  echo "== prefix $kind: 10 silent uninstallations in a row"
  ok=0
  for i in $(seq 1 10); do
    rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
    [ "$rc" = 0 ] || { fail "installation $i: $rc"; continue; }
    rc=$(exit_code_of --timeout 60 "$UNINSTALL_EXE" /S)
    [ "$rc" = 0 ] || { fail "uninstallation $i: $rc"; continue; }
    # The launcher ends once its copy runs; the next installation waits for the copy's end only
    # (the product's instance lock), not for its file's deletion.
    wait_for_process "$COPY_PATTERN" 10
    for t in $(seq 1 240); do [ -z "$(prefix_pids "$COPY_PATTERN")" ] && break; sleep 0.25; done
    ok=$((ok + 1))
  done
  check "10 installations and silent uninstallations ($ok)" [ $ok = 10 ]
  wineserver -w
  left=$(leftovers)
  check "no uninstall copy left, without a restart ($left)" [ -z "$left" ]
  clean_product
done
finish
