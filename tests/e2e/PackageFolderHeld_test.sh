#!/usr/bin/env bash
# quillon-test: serial timeout=300
# The package folder of a running installation cannot be swapped by the user's own processes:
# while a silent run of the gate product waits in its first action, a process of the same user
# without administrator rights (a restricted token) cannot rename or delete the folder, nor write
# into it where the system keeps folder permissions (not under Wine); after the run the folder is
# gone. And with the temporary folder reached through a link (the user's TEMP pointed at it), the
# link retargeted during the run does not make the run use another folder: a program planted
# where the retargeted link leads never runs.
set -u
. "$(dirname "$0")/e2e-lib.sh"
use_prefix 64
TRY="$QUILLON_BUILD/bin/RestrictedTry.exe"
# Waits (60 s at most) until a run has a package folder in the unix folder $1 and waits in its
# first action; prints the folder (empty when none came).
wait_for_package_folder() {
  local folder= i
  for i in $(seq 1 240); do
    folder=$(ls -d "$1"/CorvaneV2Package_* 2>/dev/null | head -n1)
    [ -n "$folder" ] && [ -n "$(prefix_pids GateWait.exe)" ] && break
    sleep 0.25
  done
  printf '%s' "$folder"
}

clean_test_products
rm -rf "$TEMP_DIR"/CorvaneV2Package_*
start_bg "$GATE_SETUP" /S
run_pid=$BG_PID
folder=$(wait_for_package_folder "$TEMP_DIR")
check "the run has its package folder ($folder)" [ -n "$folder" ]
check "the run holds at its first action" [ -n "$(prefix_pids GateWait.exe)" ]
name=$(basename "$folder")
win_folder="C:\\users\\$(id -un)\\Temp\\$name"
tries() { exit_code_of "$(winpath "$TRY")" "$@"; }
refused() { [ -n "$1" ] && [ "$1" != 0 ]; }

rc=$(tries rename "$win_folder" "C:\\users\\$(id -un)\\Temp\\swapped")
check "renaming the folder fails ($rc)" refused "$rc"
check "the folder keeps its name" [ -d "$folder" ]
check "no folder of the new name" [ ! -e "$TEMP_DIR/swapped" ]
# Nor can the folders above it be renamed (a new folder of the same path could be made then).
for above in "C:\\users\\$(id -un)\\Temp" "C:\\users\\$(id -un)" 'C:\users'; do
  rc=$(tries rename "$above" "$above-moved")
  [ "$rc" = 0 ] && tries rename "$above-moved" "$above" >/dev/null
  check "renaming $above above it fails ($rc)" refused "$rc"
done
check "the folders above it keep their names" [ -d "$folder" ]
rc=$(tries rmdir "$win_folder")
check "deleting the folder fails ($rc)" refused "$rc"
# A folder moved over it from elsewhere does not replace it either.
mkdir -p "$TEMP_DIR/planted"
rc=$(tries rename "C:\\users\\$(id -un)\\Temp\\planted" "$win_folder")
check "moving another folder onto its name fails ($rc)" refused "$rc"
rm -rf "$TEMP_DIR/planted"
check "the script is still the product's" [ -f "$folder/PackageFiles/SetupScript.xml" ]
# Writing into it is refused by its DACL (SYSTEM and Administrators only), which Wine renders as
# the owning user's unix permissions: PackageLoader_test checks that DACL against a restricted
# token with the system's access check instead.

for gate in 1 2 3 4; do open_gate $gate; done
wait $run_pid
check "after the run the package folder is gone" [ ! -e "$folder" ]
check "nothing is left in the temporary folder ($(leftovers))" [ -z "$(leftovers)" ]
clean_test_products

echo "== TEMP through a link that is retargeted during the run"
user_temp="C:\\users\\$(id -un)\\Temp"
planted_mark="$(drive_c)/users/Public/quillon-e2e-planted.txt"
restore_temp() {
  point_temp
  rm -rf "$TEMP_DIR/linked" "$TEMP_DIR/real" "$TEMP_DIR/elsewhere" "$planted_mark"
}
trap restore_temp EXIT
restore_temp
mkdir -p "$TEMP_DIR/real" "$TEMP_DIR/elsewhere"
ln -s real "$TEMP_DIR/linked"
point_temp "$user_temp\\linked"
QUILLON_ARGS_OUT='C:\users\Public\quillon-e2e-planted.txt' start_bg "$GATE_SETUP" /S
run_pid=$BG_PID
folder=$(wait_for_package_folder "$TEMP_DIR/real")
check "the run holds at its first action with its package folder behind the link ($folder)" [ -n "$folder" ]
name=$(basename "$folder")
# The user points the link elsewhere, where a folder of the same name holds a program of theirs
# in place of the product's next action.
mkdir -p "$TEMP_DIR/elsewhere/$name/PackageFiles"
cp "$QUILLON_BUILD/bin/ArgsRecorder.exe" "$TEMP_DIR/elsewhere/$name/PackageFiles/GateWait.exe"
rm "$TEMP_DIR/linked" && ln -s elsewhere "$TEMP_DIR/linked"
for gate in 1 2 3 4; do open_gate $gate; done
wait $run_pid
check "the run finished its actions (finish mark $(mark_of GateProduct FinishRan))" [ "$(mark_of GateProduct FinishRan)" = yes ]
check_not "the program planted behind the retargeted link ran (it must not)" [ -e "$planted_mark" ]
check "the package folder is gone" [ ! -e "$folder" ]
restore_temp
trap - EXIT
clean_test_products
finish
