#!/usr/bin/env bash
# quillon-test: serial timeout=900
# The example's clean-up of its application-data folder deletes nothing outside the user's own
# folder. The folder values of HKCU (which the user controls) pointed at another user's profile,
# or at a folder outside the profile, with a marked "Ferrow" folder there: a silent install of the
# example deletes nothing there. A "Ferrow" folder that flips, all through an install, between
# a marked folder of the user's and a link to a ProgramData folder: the ProgramData folder and its
# contents survive. A file link in the user's own marked folder is not deleted through: its
# target in ProgramData survives.
set -u
. "$(dirname "$0")/e2e-lib.sh"
use_prefix 64
user=$(id -un)
USF='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
SF='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders'
reg_sz() { wine reg query "$1" /v AppData 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_[A-Z_]*SZ *//p'; }
old_usf=$(reg_sz "$USF")
old_sf=$(reg_sz "$SF")
set_appdata() {
  wine reg add "$USF" /v AppData /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>&1
  wine reg add "$SF" /v AppData /t REG_SZ /d "$1" /f >/dev/null 2>&1
}
restore_appdata() {
  if [ -n "$old_usf" ]; then wine reg add "$USF" /v AppData /t REG_EXPAND_SZ /d "$old_usf" /f >/dev/null 2>&1
  else wine reg delete "$USF" /v AppData /f >/dev/null 2>&1; fi
  if [ -n "$old_sf" ]; then wine reg add "$SF" /v AppData /t REG_SZ /d "$old_sf" /f >/dev/null 2>&1
  else wine reg delete "$SF" /v AppData /f >/dev/null 2>&1; fi
}
# A marked Ferrow folder with a file of its owner's in the unix folder $1.
plant_ferrow() { mkdir -p "$1/Ferrow/sub"; echo x >"$1/Ferrow/FerrowInfo.ini"; echo data >"$1/Ferrow/sub/owner.dat"; }
OTHER="$(drive_c)/users/quillon-other/AppData/Roaming"
OUTSIDE="$(drive_c)/ProgramData/QuillonOutside"
PROTECTED="$(drive_c)/ProgramData/QuillonProtected"
MARKED="$APPDATA_DIR/Ferrow.marked"
cleanup() {
  [ -n "${flipper:-}" ] && kill "$flipper" 2>/dev/null
  restore_appdata
  rm -rf "$(drive_c)/users/quillon-other" "$OUTSIDE" "$PROTECTED" "$MARKED" "$APPDATA_DIR/Ferrow" "$APPDATA_DIR/Ferrow.next"
}
trap cleanup EXIT
clean_product

for target in "C:\\users\\quillon-other\\AppData\\Roaming|$OTHER|another user's profile" \
              "C:\\ProgramData\\QuillonOutside|$OUTSIDE|a folder outside the profile"; do
  IFS='|' read -r win unix what <<<"$target"
  echo "== the folder values pointed at $what"
  plant_ferrow "$unix"
  set_appdata "$win"
  rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
  restore_appdata
  check "$what: the install exits 0 ($rc)" [ "$rc" = 0 ]
  check "$what: its Ferrow folder and data survive" [ -f "$unix/Ferrow/sub/owner.dat" -a -f "$unix/Ferrow/FerrowInfo.ini" ]
  clean_product
done

echo "== a file link inside the user's own marked Ferrow folder, to a ProgramData file"
rm -rf "$APPDATA_DIR/Ferrow"
mkdir -p "$PROTECTED"; echo data >"$PROTECTED/linked.dat"
plant_ferrow "$APPDATA_DIR"
ln -s "$PROTECTED/linked.dat" "$APPDATA_DIR/Ferrow/sub/linked.dat"
rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
check "file link: the install exits 0 ($rc)" [ "$rc" = 0 ]
check "file link: the linked ProgramData file survives" [ "$(cat "$PROTECTED/linked.dat" 2>/dev/null)" = data ]
check "file link: the folder's own files go" [ ! -e "$APPDATA_DIR/Ferrow/FerrowInfo.ini" -a ! -e "$APPDATA_DIR/Ferrow/sub/owner.dat" ]
rm -rf "$APPDATA_DIR/Ferrow" "$PROTECTED"
clean_product

echo "== a Ferrow folder flipping between a marked folder and a link to a ProgramData folder"
rm -rf "$APPDATA_DIR/Ferrow" "$MARKED"
mkdir -p "$PROTECTED/sub" "$MARKED"
echo x >"$PROTECTED/FerrowInfo.ini"; echo data >"$PROTECTED/sub/protected.dat"
echo x >"$MARKED/FerrowInfo.ini"
(
  while :; do
    mv -T "$MARKED" "$APPDATA_DIR/Ferrow" 2>/dev/null
    mv -T "$APPDATA_DIR/Ferrow" "$MARKED" 2>/dev/null
    ln -sfn "$PROTECTED" "$APPDATA_DIR/Ferrow.next" && mv -T "$APPDATA_DIR/Ferrow.next" "$APPDATA_DIR/Ferrow"
    rm -f "$APPDATA_DIR/Ferrow"
    [ -d "$MARKED" ] || mkdir -p "$MARKED"
    [ -f "$MARKED/FerrowInfo.ini" ] || echo x >"$MARKED/FerrowInfo.ini"
  done
) &
flipper=$!
rc=$(exit_code_of --timeout 180 "$(winpath "$SETUP")" /S)
kill "$flipper" 2>/dev/null; wait "$flipper" 2>/dev/null; flipper=
check "flip: the install exits 0 ($rc)" [ "$rc" = 0 ]
check "flip: the ProgramData folder and its contents survive" \
  [ -f "$PROTECTED/sub/protected.dat" -a -f "$PROTECTED/FerrowInfo.ini" ]
clean_product
finish
