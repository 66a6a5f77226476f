#!/usr/bin/env bash
# quillon-test: serial timeout=600
# A temporary folder whose path the system's ANSI code page cannot write (a Greek user name in an
# English run, TEMP set through HKCU\Environment): the files product installs silently and with the
# dialog, in the 64-bit and the 32-bit prefix, its files copied from the package folder there
# ($(srcroot)), and the package folder is removed afterwards.
set -u
. "$(dirname "$0")/e2e-lib.sh"
FILES_SETUP="$QUILLON_BUILD/bin/FilesSetup.exe"
WIDE_USER='Ελένη'
FILES_SCRIPT="$QUILLON_BUILD/tests/e2e/FilesProduct/PackageFiles/SetupScript.xml"
# The user's TEMP and TMP as "<type> <value>", and putting them back.
env_value_of() { wine reg query 'HKCU\Environment' /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *\(REG_[A-Z_]*SZ\) *\(.*\)/\1 \2/p"; }
restore_temp() {
  wine reg add 'HKCU\Environment' /v TEMP /t "${saved_temp%% *}" /d "${saved_temp#* }" /f >/dev/null 2>&1
  wine reg add 'HKCU\Environment' /v TMP /t "${saved_tmp%% *}" /d "${saved_tmp#* }" /f >/dev/null 2>&1
}
for kind in 64 32; do
  use_prefix $kind
  echo "== prefix $kind"
  files_dir="$PF/Quillon E2E/Files"
  wide_temp="$(drive_c)/users/$WIDE_USER/Temp"
  rm -rf "$files_dir" "$wide_temp"
  mkdir -p "$wide_temp"
  saved_temp=$(env_value_of TEMP) saved_tmp=$(env_value_of TMP)
  trap restore_temp EXIT
  wine reg add 'HKCU\Environment' /v TEMP /t REG_SZ /d "C:\\users\\$WIDE_USER\\Temp" /f >/dev/null 2>&1
  wine reg add 'HKCU\Environment' /v TMP /t REG_SZ /d "C:\\users\\$WIDE_USER\\Temp" /f >/dev/null 2>&1

  rc=$(exit_code_of "$(winpath "$FILES_SETUP")" /S)
  check "silent install exits 0 ($rc)" [ "$rc" = 0 ]
  check "the folder's files installed" [ -f "$files_dir/readme.txt" -a -f "$files_dir/docs/notes.txt" ]
  check "the single file installed" cmp -s "$files_dir/first.txt" "$QUILLON_SRC/tests/data/e2e/FilesProduct/PackageFiles/payload/readme.txt"
  check "the package folder in the wide temporary folder removed" [ -z "$(ls "$wide_temp")" ]

  if [ $kind = 64 ]; then
    rm -rf "$files_dir"
    start_bg "$FILES_SETUP"
    out=$(drive FilesSetup.exe wait state)
    check "the dialog shows its welcome text ($(fact "$out" text_$TEXT))" [ "$(fact "$out" text_$TEXT)" = "$(script_text "$FILES_SCRIPT" IDS_WELCOME_INSTALL en_us)" ]
    out=$(DRIVE_TIMEOUT=120000 drive FilesSetup.exe click $BTN_INSTALL wait-for enabled_$BTN_FINISH=1 state)
    check "the dialog's result text ($(fact "$out" text_$TEXT))" [ "$(fact "$out" text_$TEXT)" = "$(script_text "$FILES_SCRIPT" IDS_INSTALL_OK en_us)" ]
    out=$(drive FilesSetup.exe click $BTN_FINISH wait-exit)
    check_facts "exit code 0 after Finish" "$out" exit_code=0
    wait $BG_PID
    check "installed with the dialog" [ -f "$files_dir/first.txt" -a -f "$files_dir/docs/notes.txt" ]
    check "no package folder left after the dialog" [ -z "$(ls "$wide_temp")" ]
  fi

  restore_temp
  trap - EXIT
  rm -rf "$files_dir" "$wide_temp"
  rmdir "$(drive_c)/users/$WIDE_USER" 2>/dev/null || true
done
finish
