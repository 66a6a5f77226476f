#!/usr/bin/env bash
# quillon-test: serial timeout=600
# The example product installed silently and removed silently through the installed
# Uninstall.exe, in the 64-bit and the 32-bit prefix: exit codes, files, the uninstall copy and
# the package folder gone afterwards.
set -u
. "$(dirname "$0")/e2e-lib.sh"
for kind in 64 32; do
  use_prefix $kind
  echo "== prefix $kind"
  clean_product
  rc=$(exit_code_of "$(winpath "$SETUP")" /S)
  check "silent install exits 0 ($rc)" [ "$rc" = 0 ]
  wineserver -w
  for f in FerrowTool.exe FerrowTool.ini docs/readme.txt Uninstall.exe; do
    check "installed $f" [ -f "$INSTALL_DIR/$f" ]
  done
  check "empty folder logs installed" [ -d "$INSTALL_DIR/logs" ]
  check "package folder removed after install" [ -z "$(leftovers)" ]

  urc=$(exit_code_of "$UNINSTALL_EXE" /S)
  check "uninstall launcher exits 0 ($urc)" [ "$urc" = 0 ]
  wineserver -w
  check "install folder removed" [ ! -e "$INSTALL_DIR" ]
  check "shared Ferrow folder removed when empty" [ ! -e "$PF/Ferrow" ]
  left=$(leftovers)
  if [ -n "$left" ]; then
    # Wine's interpreter may not have deleted the copy; it is registered for the next restart.
    wine wineboot -r >/dev/null 2>&1; wineserver -w
    left=$(leftovers)
  fi
  check "uninstall copy and package folder gone ($left)" [ -z "$left" ]
done
finish
