#!/usr/bin/env bash
# quillon-test: timeout=900
# Nothing reaches the home folder. With HOME set to an empty folder (and no XDG folders of the
# caller), the main command's run (scripts/run-inner.sh: a fresh prefix made by the project's
# helpers, the example installed silently and removed through Uninstall.exe /S) ends with 0.
# Then the same prefix is given back the links to the home folder that Wine makes for the user's
# Desktop, Documents, Downloads, Music, Pictures, Videos and Templates (a prefix made by an earlier
# build); the helpers' next use turns them into real folders again, and the example's installation
# puts its shortcuts inside the prefix, a program's files written to the user's own folders stay
# in the prefix, and the uninstallation removes the shortcuts. Afterwards the home folder holds
# nothing but the caches named below.
set -u
work="$QUILLON_BUILD/tests/HomeClean"
rm -rf "$work"
mkdir -p "$work/home"
export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_DESKTOP_DIR XDG_DOCUMENTS_DIR WINEDLLOVERRIDES
# The prefixes of this test live in a folder of their own, never the test prefixes.
export QUILLON_WINE_ROOT="$work/wine"
. "$(dirname "$0")/e2e-lib.sh"
# Caches programs may keep in the home folder: fontconfig's font cache (Wine's font set-up),
# Wine's download cache of the Mono and Gecko installers (Debian ships them, so it stays empty).
CACHES='^\./\.cache(/(fontconfig|wine)(/.*)?)?$'
home_left() { (cd "$HOME" && find . -mindepth 1 | grep -Ev "$CACHES" | sort); }
user=$(id -un)
FOLDERS="Desktop Documents Downloads Music Pictures Videos AppData/Roaming/Microsoft/Windows/Templates"

echo "== the main command's run with an empty home folder"
bash "$QUILLON_SRC/scripts/run-inner.sh" >"$work/run.log" 2>&1
rc=$?
sed 's/^/   /' "$work/run.log"
check "the main command's run ends with 0 ($rc)" [ "$rc" = 0 ]
check "the home folder is as it was after the main command ($(home_left | tr '\n' ' '))" [ -z "$(home_left)" ]

# The example in the demonstration prefix the run made, with the usual paths of e2e-lib.
use_prefix demo
users="$(drive_c)/users/$user"
for f in $FOLDERS; do
  check "$f is a real folder in the new prefix" [ -d "$users/$f" -a ! -L "$users/$f" ]
done

echo "== a prefix of an earlier build: the user's folders link to the home folder"
wineserver -w
for f in $FOLDERS; do rm -rf "${users:?}/$f"; ln -s "$HOME" "$users/$f"; done
quillon_make_prefix >/dev/null
for f in $FOLDERS; do
  check "$f is a real folder again" [ -d "$users/$f" -a ! -L "$users/$f" ]
done

echo "== installation: shortcuts, and files written to the user's folders"
clean_product
rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
check "silent install exits 0 ($rc)" [ "$rc" = 0 ]
check "the desktop shortcut is inside the prefix" [ -f "$DESKTOP/Ferrow U-Key User Tool.lnk" ]
check "the start menu shortcuts are inside the prefix" \
  [ -f "$PROGRAMS/Ferrow U-Key/Ferrow U-Key User Tool.lnk" -a -f "$PROGRAMS/Ferrow U-Key/Uninstall Ferrow U-Key User Tool.lnk" ]
for f in $FOLDERS; do
  # (the folders' Windows paths hold no blank)
  wine cmd /c echo probe ">C:\\users\\$user\\${f//\//\\}\\quillon-probe.txt" >/dev/null 2>&1
  check "a file written to $f stays in the prefix" [ -f "$users/$f/quillon-probe.txt" ]
done
echo "== uninstallation through Uninstall.exe /S"
rc=$(exit_code_of --timeout 120 "$UNINSTALL_EXE" /S)
wineserver -w
check "the uninstall launcher exits 0 ($rc)" [ "$rc" = 0 ]
check "the shortcuts are removed" [ ! -e "$DESKTOP/Ferrow U-Key User Tool.lnk" -a ! -e "$PROGRAMS/Ferrow U-Key" ]
check "the product is removed" [ ! -e "$INSTALL_DIR" ]

wineserver -k 2>/dev/null || true
left=$(home_left)
check "the home folder holds only the named caches ($(echo $left))" [ -z "$left" ]
[ $failures = 0 ] && rm -rf "$work"
finish
