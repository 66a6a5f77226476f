#!/usr/bin/env bash
# quillon-test: serial timeout=400
# The real program under a few command lines, in both prefixes: the stub without a package, the
# launcher name relaunching a copy that removes itself, and a direct silent uninstallation of a
# program outside the install folder, which stays.
set -u
. "$QUILLON_SRC/tests/e2e/e2e-lib.sh"
STUB="$QUILLON_BUILD/bin/Quillon.exe"
for kind in 64 32; do
  use_prefix $kind
  echo "== prefix $kind"
  clean_product
  work="$(drive_c)/quillon-run"
  rm -rf "$work"; mkdir -p "$work"
  cp "$STUB" "$work/Quillon.exe"
  check "stub without a package: 1620" [ "$(exit_code_of 'C:\quillon-run\Quillon.exe')" = 1620 ]
  check "stub without a package, silent: 1620" [ "$(exit_code_of 'C:\quillon-run\Quillon.exe' /S)" = 1620 ]
  check "unknown switches are ignored: 1620" [ "$(exit_code_of 'C:\quillon-run\Quillon.exe' /bogus /SILENTLY)" = 1620 ]

  cp "$STUB" "$work/Uninstall.exe"
  check "launcher name: exits 0 once its copy runs" [ "$(exit_code_of 'C:\quillon-run\Uninstall.exe' /S)" = 0 ]
  wineserver -w
  check "the launcher stays" [ -f "$work/Uninstall.exe" ]
  left=$(leftovers)
  [ -z "$left" ] || { wine wineboot -r >/dev/null 2>&1; wineserver -w; left=$(leftovers); }
  check "the copy that could not load removed itself ($left)" [ -z "$left" ]

  # A program started from outside the install folder (a deployment tool's cache) is not the
  # product's: a direct uninstallation leaves it, also after a restart.
  cp "$SETUP" "$work/Remove.exe"
  check "direct silent uninstallation of a product not installed: 0" [ "$(exit_code_of 'C:\quillon-run\Remove.exe' /UNINSTALL /S)" = 0 ]
  check "/UNINSTALL_COPY on a file not named like the copy: 0" [ "$(exit_code_of 'C:\quillon-run\Remove.exe' /UNINSTALL_COPY /S)" = 0 ]
  wineserver -w
  wine wineboot -r >/dev/null 2>&1; wineserver -w
  check "a direct uninstallation started from elsewhere keeps its program file" cmp -s "$work/Remove.exe" "$SETUP"
  rm -rf "$work"
done
finish
