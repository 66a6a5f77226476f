#!/usr/bin/env bash
# quillon-test: serial timeout=900
# The example product installed silently and removed silently through the installed
# Uninstall.exe, in the 64-bit and the 32-bit prefix: exit codes, files, the uninstall entry and
# the autorun value, shortcuts, the imported settings, the root certificate, the started tool,
# and nothing of it left after the uninstallation (the uninstall copy and the package folder
# included).
set -u
. "$(dirname "$0")/e2e-lib.sh"
ROOT_SHA1=$(sha1sum "$QUILLON_SRC/examples/FerrowUKey/PackageFiles/certs/FerrowRoot.cer" | cut -c1-40 | tr a-f A-F)
for kind in 64 32; do
  use_prefix $kind
  echo "== prefix $kind"
  clean_product
  rc=$(exit_code_of "$(winpath "$SETUP")" /S)
  check "silent install exits 0 ($rc)" [ "$rc" = 0 ]
  for f in FerrowTool.exe FerrowTool.ini docs/readme.txt Uninstall.exe; do
    check "installed $f" [ -f "$INSTALL_DIR/$f" ]
  done
  check "empty folder logs installed" [ -d "$INSTALL_DIR/logs" ]
  # The folder copy from the package folder writes from the package's bytes: byte for byte the files.
  program="$QUILLON_SRC/examples/FerrowUKey/PackageFiles/Program"
  while IFS= read -r f; do
    check "installed ${f#./} equals the packed file" cmp -s "$program/$f" "$INSTALL_DIR/$f"
  done < <(cd "$program" && find . -type f)
  check "package folder removed after install" [ -z "$(leftovers)" ]
  entry=$(reg_values "$UNINSTALL_KEY" 32)
  check "uninstall entry: DisplayVersion" grep -q "DisplayVersion.*REG_SZ.*6.2.5.14" <<<"$entry"
  check "uninstall entry: quoted UninstallString" grep -q "UninstallString.*REG_SZ.*\"C:.*Ferrow.UKeyTool.Uninstall.exe\"" <<<"$entry"
  check "uninstall entry: DisplayIcon" grep -q "DisplayIcon.*Uninstall.exe" <<<"$entry"
  check "uninstall entry: QuietUninstallString" grep -q "QuietUninstallString.*REG_SZ.*\"C:.*Ferrow.UKeyTool.Uninstall.exe\" /S /WAIT" <<<"$entry"
  check "uninstall entry: InstallLocation" grep -q "InstallLocation.*REG_SZ.*C:.*Ferrow.UKeyTool" <<<"$entry"
  check "uninstall entry: EstimatedSize in KB" grep -q "EstimatedSize.*REG_DWORD.*0x640" <<<"$entry"
  check "uninstall entry: no Modify, no Repair" [ "$(grep -cE "No(Modify|Repair).*REG_DWORD.*0x1" <<<"$entry")" = 2 ]
  check "uninstall entry: Publisher" grep -q "Publisher.*REG_SZ.*Corvane Security" <<<"$entry"
  check "uninstall entry: DisplayName" grep -q "DisplayName.*REG_SZ.*Ferrow U-Key User Tool 6.2.5.14" <<<"$entry"
  check "uninstall entry: Language 1 (English)" grep -q "Language.*REG_DWORD.*0x1" <<<"$entry"
  check "uninstall entry: desktop shortcut path" grep -q "CommondesktopFilePath.*Desktop.Ferrow U-Key User Tool" <<<"$entry"
  check "uninstall entry: program-menu folder" grep -q "CommonprogramsFilePath.*Programs.Ferrow U-Key" <<<"$entry"
  if [ $kind = 64 ]; then
    check "uninstall entry is not in the 64-bit view" [ -z "$(reg_values "$UNINSTALL_KEY" 64)" ]
  fi
  check "autorun entry" grep -q "FerrowTool.exe\" /RunMode AutoRun" <<<"$(reg_values 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' 32)"
  settings=$(reg_values 'HKLM\SOFTWARE\Ferrow\UKeyTool' 32)
  if [ $kind = 32 ]; then
    check "settings imported from the .reg file on a 32-bit system" grep -q "Edition.*Standard" <<<"$settings"
  else
    check "settings not imported on a 64-bit system" [ -z "$settings" ]
  fi
  check "desktop shortcut" [ -f "$DESKTOP/Ferrow U-Key User Tool.lnk" ]
  check "program-menu shortcuts" [ -f "$PROGRAMS/Ferrow U-Key/Ferrow U-Key User Tool.lnk" -a -f "$PROGRAMS/Ferrow U-Key/Uninstall Ferrow U-Key User Tool.lnk" ]
  check "root certificate in the machine's ROOT store" reg_key_exists "HKLM\\Software\\Microsoft\\SystemCertificates\\ROOT\\Certificates\\$ROOT_SHA1"
  check "the installed tool was started" wait_for_process 'UKeyTool.FerrowTool.exe' 60
  check "no scheduled task of the product" [ ! -e "$(drive_c)/windows/tasks/FerrowUpdate.job" ]

  urc=$(exit_code_of "$UNINSTALL_EXE" /S)
  check "uninstall launcher exits 0 ($urc)" [ "$urc" = 0 ]
  wineserver -w
  check "install folder removed" [ ! -e "$INSTALL_DIR" ]
  check "shared Ferrow folder removed when empty" [ ! -e "$PF/Ferrow" ]
  check "the tool was ended" [ -z "$(prefix_pids 'UKeyTool.FerrowTool.exe')" ]
  check "uninstall entry removed" [ -z "$(reg_values "$UNINSTALL_KEY" 32)" ]
  check_not "autorun value removed" grep -q FerrowTool <<<"$(reg_values 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' 32)"
  check "settings removed" [ -z "$(reg_values 'HKLM\SOFTWARE\Ferrow\UKeyTool' 32)" ]
  check "desktop shortcut removed" [ ! -e "$DESKTOP/Ferrow U-Key User Tool.lnk" ]
  check "program-menu folder removed" [ ! -e "$PROGRAMS/Ferrow U-Key" ]
  left=$(leftovers)
  if [ -n "$left" ]; then
    # Wine's interpreter may not have deleted the copy; it is registered for the next restart.
    wine wineboot -r >/dev/null 2>&1; wineserver -w
    left=$(leftovers)
  fi
  check "uninstall copy and package folder gone ($left)" [ -z "$left" ]
done
finish
