#!/usr/bin/env bash
# quillon-test: serial timeout=600
# What the dialog's progress handler removes besides the actions. An earlier version's desktop
# shortcut and program-menu folder, as its uninstall entry records them: the example's "Z82."
# deletions remove exactly those (the shortcut path plus ".lnk", the whole folder) when the example
# is installed over it, with the dialog and silently, and nothing when no earlier version is
# registered. And the application-data folder "Ferrow", the example product's own: gone with all
# its contents when FerrowInfo.ini or FerrowCertInfo.ini is in it and the example runs, left alone
# otherwise, and always left alone by another product's installer.
set -u
. "$(dirname "$0")/e2e-lib.sh"
use_prefix 64
OLD_SHORTCUT="$DESKTOP/Ferrow Old Tool"
OLD_MENU="$PROGRAMS/Ferrow Old Menu"
MENU="$PROGRAMS/Ferrow U-Key"

# Makes the installed product's entry record an earlier version's shortcut and menu folder and
# plants them, beside a file named like the shortcut without ".lnk" and a mark in the current
# program-menu folder (neither of which is recorded).
plant_earlier_version() {
  wine reg add "$UNINSTALL_KEY" /v CommondesktopFilePath /d 'C:\users\Public\Desktop\Ferrow Old Tool' /f /reg:32 >/dev/null 2>&1
  wine reg add "$UNINSTALL_KEY" /v CommonprogramsFilePath \
    /d 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Ferrow Old Menu' /f /reg:32 >/dev/null 2>&1
  mkdir -p "$OLD_MENU/sub" "$MENU"
  echo old >"$OLD_SHORTCUT.lnk"
  echo old >"$OLD_SHORTCUT"
  echo old >"$OLD_MENU/sub/marker.txt"
  echo mark >"$MENU/marker.txt"
}
check_earlier_version_removed() {
  local how=$1 entry
  check "$how: the recorded shortcut + .lnk removed" [ ! -e "$OLD_SHORTCUT.lnk" ]
  check "$how: the file without .lnk stays" [ -f "$OLD_SHORTCUT" ]
  check "$how: the recorded program-menu folder removed" [ ! -e "$OLD_MENU" ]
  check "$how: the current program-menu folder kept its mark" [ -f "$MENU/marker.txt" ]
  check "$how: the new shortcuts exist" [ -f "$DESKTOP/Ferrow U-Key User Tool.lnk" -a -f "$MENU/Ferrow U-Key User Tool.lnk" ]
  entry=$(reg_values "$UNINSTALL_KEY" 32)
  check "$how: the entry records the new shortcut again" grep -q 'CommondesktopFilePath.*Desktop.Ferrow U-Key User Tool$' <<<"$entry"
  rm -f "$OLD_SHORTCUT"
}

echo "== no earlier version registered"
clean_product
mkdir -p "$OLD_MENU"
echo old >"$OLD_SHORTCUT.lnk"
rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
check "first install exits 0 ($rc)" [ "$rc" = 0 ]
check "without a registration the unrecorded shortcut stays" [ -f "$OLD_SHORTCUT.lnk" ]
check "without a registration the unrecorded menu folder stays" [ -d "$OLD_MENU" ]

echo "== with the dialog over an earlier version, FerrowInfo.ini in the Ferrow folder"
rm -rf "$APPDATA_DIR/Ferrow"; mkdir -p "$APPDATA_DIR/Ferrow/sub"
echo x >"$APPDATA_DIR/Ferrow/FerrowInfo.ini"; echo x >"$APPDATA_DIR/Ferrow/other.txt"; echo x >"$APPDATA_DIR/Ferrow/sub/deep.txt"
plant_earlier_version
start_bg "$SETUP"
out=$(DRIVE_TIMEOUT=120000 drive FerrowSetup.exe wait click $BTN_INSTALL wait-for enabled_$BTN_FINISH=1 click $BTN_FINISH wait-exit)
check_facts "dialog install exits 0" "$out" exit_code=0
wait $BG_PID
check_earlier_version_removed "dialog"
check "the Ferrow folder with FerrowInfo.ini is gone with all its contents" [ ! -e "$APPDATA_DIR/Ferrow" ]

echo "== silently over an earlier version"
plant_earlier_version
rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
check "silent install exits 0 ($rc)" [ "$rc" = 0 ]
check_earlier_version_removed "silent"

echo "== the Ferrow folder with FerrowCertInfo.ini, and without either file"
clean_test_products
for marker in FerrowCertInfo.ini none; do
  rm -rf "$APPDATA_DIR/Ferrow"; mkdir -p "$APPDATA_DIR/Ferrow/sub"
  echo x >"$APPDATA_DIR/Ferrow/other.txt"; echo x >"$APPDATA_DIR/Ferrow/sub/deep.txt"; echo x >"$APPDATA_DIR/Ferrow/FerrowInfo.txt"
  [ $marker != none ] && echo x >"$APPDATA_DIR/Ferrow/$marker"
  rc=$(exit_code_of --timeout 120 "$(winpath "$TASK_SETUP")" /S)
  check "$marker: a run of another product exits 0 ($rc)" [ "$rc" = 0 ]
  check "$marker: another product's installer keeps the Ferrow folder and its contents" \
    [ -f "$APPDATA_DIR/Ferrow/other.txt" -a -f "$APPDATA_DIR/Ferrow/sub/deep.txt" -a -f "$APPDATA_DIR/Ferrow/FerrowInfo.txt" ]
  rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
  check "$marker: the example's install exits 0 ($rc)" [ "$rc" = 0 ]
  if [ $marker = none ]; then
    check "without either ini file the Ferrow folder and its contents stay" \
      [ -f "$APPDATA_DIR/Ferrow/other.txt" -a -f "$APPDATA_DIR/Ferrow/sub/deep.txt" -a -f "$APPDATA_DIR/Ferrow/FerrowInfo.txt" ]
  else
    check "the example removes its Ferrow folder with $marker" [ ! -e "$APPDATA_DIR/Ferrow" ]
  fi
done
rm -rf "$APPDATA_DIR/Ferrow" "$OLD_MENU" "$OLD_SHORTCUT.lnk" "$OLD_SHORTCUT"
clean_test_products
clean_product
finish
