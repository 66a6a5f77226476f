#!/usr/bin/env bash
# quillon-test: serial timeout=900
# A direct uninstallation never loses the next installation's files, and deletes only its own
# program file when that is the product's. In both prefixes: the installed Uninstall.exe run with
# "/UNINSTALL /S" ends with 0 (its running file was moved aside, which does not count as work left
# to the restart); nothing waits for the restart
# under the path "...\Uninstall.exe"; the product installed again in the same session keeps its
# Uninstall.exe through the restart (wineboot -r). Then "Setup.exe /UNINSTALL /S" from a
# deployment tool's cache removes the product and leaves the cached installer, also after the
# restart.
set -u
. "$(dirname "$0")/e2e-lib.sh"
HOLD="$QUILLON_BUILD/bin/HoldFile.exe"
# Ends the tool the installation started, so that the prefix's processes can all end.
end_tool() { local pid; for pid in $(prefix_pids 'UKeyTool.FerrowTool.exe'); do kill "$pid" 2>/dev/null || true; done; }

for kind in 64 32; do
  use_prefix $kind
  echo "== prefix $kind: direct uninstallation, installation again before the restart"
  clean_product
  wine wineboot -r >/dev/null 2>&1; wineserver -w
  rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
  check_is "installed: the exit code" "$rc" 0
  check "installed: Uninstall.exe is there" [ -f "$INSTALL_DIR/Uninstall.exe" ]
  # A program that keeps this Wine session, and with it the operations left to the restart,
  # alive until the restart below.
  keep="$(drive_c)/quillon-keep-session"
  echo keep >"$keep"
  wine "$HOLD" 'C:\quillon-keep-session' 300000 >/dev/null 2>&1 &
  keeper=$!
  rc=$(exit_code_of --timeout 120 "$UNINSTALL_EXE" /UNINSTALL /S)
  check "Uninstall.exe /UNINSTALL /S: 0 ($rc)" [ "$rc" = 0 ]
  check "the install folder was removed" [ ! -e "$INSTALL_DIR" ]
  ops=$(pending_renames)
  check_not "nothing waits for the restart under the path of Uninstall.exe" grep -qi 'UKeyTool.Uninstall\.exe' <<<"$ops"
  rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
  check_is "installed again before the restart: the exit code" "$rc" 0
  check "installed again before the restart: Uninstall.exe is there" [ -f "$INSTALL_DIR/Uninstall.exe" ]
  kill $keeper 2>/dev/null; wait $keeper 2>/dev/null
  end_tool
  wineserver -w
  wine wineboot -r >/dev/null 2>&1; wineserver -w
  check "after the restart the new Uninstall.exe is there" cmp -s "$INSTALL_DIR/Uninstall.exe" "$SETUP"
  check "and the product is registered" [ -n "$(reg_values "$UNINSTALL_KEY" 32)" ]
  rm -f "$keep"

  echo "== prefix $kind: Setup.exe /UNINSTALL /S from a cache"
  cache="$(drive_c)/quillon-cache"
  rm -rf "$cache"; mkdir -p "$cache"
  cp "$SETUP" "$cache/Setup.exe"
  rc=$(exit_code_of --timeout 120 'C:\quillon-cache\Setup.exe' /UNINSTALL /S)
  check "the cached installer uninstalls ($rc)" [ "$rc" = 0 -o "$rc" = 3010 ]
  end_tool
  wineserver -w
  check "the product was removed" [ ! -e "$INSTALL_DIR" ]
  check "the cached installer stays" cmp -s "$cache/Setup.exe" "$SETUP"
  wine wineboot -r >/dev/null 2>&1; wineserver -w
  check "the cached installer stays after the restart" cmp -s "$cache/Setup.exe" "$SETUP"
  rm -rf "$cache"
  clean_product
done
finish
