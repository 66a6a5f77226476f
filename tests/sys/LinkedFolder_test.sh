#!/usr/bin/env bash
# quillon-test: timeout=200
# Removing a folder tree that contains a linked folder removes the link, never the contents of the
# folder it points to. Wine shows a unix symbolic link as a folder with the reparse-point attribute,
# as Windows shows a junction. Both prefixes.
set -uo pipefail
. "$QUILLON_SRC/scripts/wine-env.sh"
driver="$QUILLON_BUILD/bin/FileOpsDriver.exe"
failures=0
for kind in 64 32; do
  quillon_prefix "$kind"
  unix="$(drive_c)/qlinked_$$"
  win="C:\\qlinked_$$"
  rm -rf "$unix"
  mkdir -p "$unix/outside" "$unix/tree/sub"
  printf keep >"$unix/outside/keep.txt"
  printf x >"$unix/tree/sub/own.txt"
  ln -s ../../outside "$unix/tree/sub/link"
  got=$(wine "$driver" removetree "$win\\tree" 2>/dev/null | tr -d '\r')
  if [ "$got" != "0x00000000 restart=0" ]; then echo "FAIL prefix $kind: result [$got]"; failures=$((failures + 1)); fi
  if [ "$(cat "$unix/outside/keep.txt" 2>/dev/null)" != keep ]; then
    echo "FAIL prefix $kind: the linked folder's contents were deleted"; failures=$((failures + 1))
  fi
  if [ -e "$unix/tree/sub/own.txt" ]; then echo "FAIL prefix $kind: the tree's own file is left"; failures=$((failures + 1)); fi
  [ $failures = 0 ] && echo "ok   prefix $kind: link removed or left to the restart, its target untouched"
  rm -rf "$unix"
done
exit $((failures > 0))
