#!/usr/bin/env bash
# quillon-test: serial timeout=600
# A silent run never waits for a person: every silent path that would show a message box ends
# within 20 s (far less than a person's reaction) with its exit code, and no window of it is ever
# visible. Another instance of the product running: 1618. Started without administrator rights
# (a restricted token): 1603. The uninstall launcher whose copy cannot be made (the Windows
# folder's Temp, where the copy's folder goes, replaced by a file): 1603. A silent repair or upgrade, which
# has no actions, does not show the dialog: 1603. A silent installation needs no display at all
# (run as deployment tools run it, where no desktop is), while a run with the dialog cannot start
# without one.
set -u
. "$(dirname "$0")/e2e-lib.sh"
use_prefix 64
work="$(drive_c)/quillon-silent"
scratch=$(mktemp -d /tmp/quillon-silent.XXXXXX)
ENV_KEY='HKCU\Environment'
restore_temp() {
  wine reg add "$ENV_KEY" /v TEMP /d 'C:\users\'"$(id -un)"'\Temp' /f >/dev/null 2>&1
  wine reg add "$ENV_KEY" /v TMP /d 'C:\users\'"$(id -un)"'\Temp' /f >/dev/null 2>&1
}
trap 'restore_temp; rm -rf "$scratch" "$work"' EXIT
rm -rf "$work"; mkdir -p "$work"

# Runs a program of $work (by its file name) silently under a window watcher: prints the exit
# code, then whether a window was ever visible (1) or not (0, or empty when it ended before the
# watcher saw it).
silent_run() {
  local name=$1; shift
  wine "$DRIVER" --timeout 20000 "$name" watch 20000 2>/dev/null | tr -d '\r' >"$scratch/watch" &
  local watcher=$!
  rc=$(exit_code_of --timeout 20 "$@")
  wait $watcher
  seen=$(fact "$(cat "$scratch/watch")" watch_visible_seen)
}

echo "== another instance runs"
clean_product
clean_test_products
cp "$GATE_SETUP" "$work/SecondGate.exe"
start_bg "$GATE_SETUP" /S
first=$BG_PID
check "the first instance waits at its first action" wait_for_process 'GateSetup.exe' 30
sleep 2
silent_run SecondGate.exe 'C:\quillon-silent\SecondGate.exe' /S
check "second instance, silent: 1618 within 20 s ($rc)" [ "$rc" = 1618 ]
check "second instance, silent: no window ($seen)" [ "$seen" != 1 ]
silent_run SecondGate.exe 'C:\quillon-silent\SecondGate.exe' /UNINSTALL /S
check "second instance, silent uninstallation: 1618 within 20 s ($rc)" [ "$rc" = 1618 ]
check "second instance, silent uninstallation: no window ($seen)" [ "$seen" != 1 ]
for n in 1 2 3 4; do open_gate $n; done
wait $first
clean_test_products

echo "== without administrator rights"
cp "$SETUP" "$work/NoAdmin.exe"
silent_run NoAdmin.exe --restricted 'C:\quillon-silent\NoAdmin.exe' /S
check "restricted token, silent: 1603 within 20 s ($rc)" [ "$rc" = 1603 ]
check "restricted token, silent: no window ($seen)" [ "$seen" != 1 ]
check "restricted token: nothing installed" [ ! -e "$INSTALL_DIR" ]

echo "== a silent repair or upgrade has nothing to run"
cp "$SETUP" "$work/Repair.exe"
for mode in /REPAIR /UPGRADE; do
  silent_run Repair.exe 'C:\quillon-silent\Repair.exe' $mode /S
  check "$mode /S: 1603 within 20 s, without the dialog ($rc)" [ "$rc" = 1603 ]
  check "$mode /S: no window ($seen)" [ "$seen" != 1 ]
done

echo "== no display"
clean_test_products
files_dir="$PF/Quillon E2E/Files"
rc=$(unset DISPLAY; exit_code_of --timeout 60 "$(winpath "$QUILLON_BUILD/bin/FilesSetup.exe")" /S)
check_is "without a display, silent: the exit code" "$rc" 0
check "without a display, silent: the files are installed" [ -f "$files_dir/first.txt" ]
clean_test_products
# The same run with its dialog fails (its window cannot be made): the run above made none.
rc=$(unset DISPLAY; exit_code_of --timeout 60 "$(winpath "$QUILLON_BUILD/bin/FilesSetup.exe")")
check "without a display, with the dialog: no success ($rc)" [ -n "$rc" -a "$rc" != 0 ]
check "without a display, with the dialog: nothing installed" [ ! -e "$files_dir/first.txt" ]
clean_test_products

echo "== the launcher's copy cannot be made"
cp "$SETUP" "$work/Uninstall.exe"
wintemp="$(drive_c)/windows/temp"
mv "$wintemp" "$wintemp.saved" && touch "$wintemp"
silent_run Uninstall.exe 'C:\quillon-silent\Uninstall.exe' /S
rm -f "$wintemp" && mv "$wintemp.saved" "$wintemp"
check "launcher without its copy, silent: 1603 within 20 s ($rc)" [ "$rc" = 1603 ]
check "launcher without its copy, silent: no window ($seen)" [ "$seen" != 1 ]
wineserver -w
clean_product
finish
