#!/usr/bin/env bash
# quillon-test: serial timeout=600
# A system language the script has no texts of its own for (German): every text is the English
# one. The example's "Z82." deletions read their English progress text, so installing over an
# earlier version removes the desktop shortcut and program-menu folder its uninstall entry
# records (with a stale progress text they stayed); the entry records the language code 7; the
# dialog of a second run shows the English welcome; the silent uninstallation removes the product.
set -u
. "$(dirname "$0")/e2e-lib.sh"
export LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8
use_prefix 64
OLD_SHORTCUT="$DESKTOP/Ferrow Old Tool"
OLD_MENU="$PROGRAMS/Ferrow Old Menu"

clean_product
wine reg add "$UNINSTALL_KEY" /v CommondesktopFilePath /d 'C:\users\Public\Desktop\Ferrow Old Tool' /f /reg:32 >/dev/null 2>&1
wine reg add "$UNINSTALL_KEY" /v CommonprogramsFilePath \
  /d 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Ferrow Old Menu' /f /reg:32 >/dev/null 2>&1
mkdir -p "$OLD_MENU/sub"
echo old >"$OLD_SHORTCUT.lnk"
echo old >"$OLD_MENU/sub/marker.txt"

rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
check "de_DE: silent install exits 0 ($rc)" [ "$rc" = 0 ]
check "de_DE: the recorded earlier shortcut was removed" [ ! -e "$OLD_SHORTCUT.lnk" ]
check "de_DE: the recorded earlier program-menu folder was removed" [ ! -e "$OLD_MENU" ]
entry=$(reg_values "$UNINSTALL_KEY" 32)
check "de_DE: uninstall entry: Language 0x7 (German)" grep -qE "Language +REG_DWORD +0x7$" <<<"$entry"
check "de_DE: the entry names the product in English" \
  grep -qF "$(script_text "$EXAMPLE_SCRIPT" ProductNameValue en_us) 6.2.5.14" <<<"$entry"

start_bg "$SETUP"
out=$(drive FerrowSetup.exe wait state)
check "de_DE: English welcome text ($(fact "$out" text_$TEXT))" \
  [ "$(fact "$out" text_$TEXT)" = "$(script_text "$EXAMPLE_SCRIPT" IDS_WELCOME_INSTALL en_us)" ]
out=$(drive FerrowSetup.exe click $BTN_CANCEL wait-exit)
check_facts "de_DE: cancelled, 1602" "$out" exit_code=1602
wait $BG_PID

rc=$(exit_code_of --timeout 60 "$UNINSTALL_EXE" /S)
check "de_DE: Uninstall.exe /S exits 0 ($rc)" [ "$rc" = 0 ]
wineserver -w
check "de_DE: the install folder was removed" [ ! -e "$INSTALL_DIR" ]
check "de_DE: the uninstall entry was removed" [ -z "$(reg_values "$UNINSTALL_KEY" 32)" ]
rm -rf "$OLD_MENU" "$OLD_SHORTCUT.lnk"
clean_product
finish
