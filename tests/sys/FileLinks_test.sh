#!/usr/bin/env bash
# quillon-test: timeout=300
# A file link in a tree the installer deletes or writes is never deleted or written through:
# Wine lists a unix symbolic link to a file as a plain file with its target's identifier and opens
# the target whatever the flags, so only the opened file's own name shows the link. The removal
# leaves such a link (and its target) alone and reports it; a copy onto a link fails; the targets
# outside the tree keep their contents. Both prefixes.
set -uo pipefail
. "$QUILLON_SRC/tests/e2e/e2e-lib.sh"
driver="$QUILLON_BUILD/bin/FileOpsDriver.exe"
stopped=0x000002A9  # ERROR_STOPPED_ON_SYMLINK
for kind in 64 32; do
  quillon_prefix "$kind"
  unix="$(drive_c)/qfilelinks_$$"
  win="C:\\qfilelinks_$$"
  fresh() {
    rm -rf "$unix"
    mkdir -p "$unix/outside" "$unix/tree/sub" "$unix/src"
    printf keep >"$unix/outside/victim.txt"
    printf keep >"$unix/outside/tool.dll"
    for n in 1 2 3 4 5 6; do printf own >"$unix/tree/a$n.txt"; printf own >"$unix/tree/sub/a$n.txt"; done
    ln -s ../outside/victim.txt "$unix/tree/link.txt"
    ln -s ../../outside/tool.dll "$unix/tree/sub/tool.dll"  # a link with its target's own name
  }
  victims_kept() {
    [ "$(cat "$unix/outside/victim.txt" 2>/dev/null)" = keep ] && [ "$(cat "$unix/outside/tool.dll" 2>/dev/null)" = keep ]
  }

  # The tree removal: its own files go, the links' targets stay, the links are reported.
  fresh
  got=$(wine "$driver" removetree "$win\\tree" 2>/dev/null | tr -d '\r')
  [ "${got%% *}" = "$stopped" ] || fail "prefix $kind: removal: result [$got], not the link's"
  victims_kept || fail "prefix $kind: removal: a link's target outside the tree was deleted"
  [ ! -e "$unix/tree/a1.txt" ] && [ ! -e "$unix/tree/sub/a6.txt" ] || fail "prefix $kind: removal: the tree's own files are left"

  # The same in a folder of many files (their deletion runs on several threads).
  fresh
  for n in $(seq 7 130); do printf own >"$unix/tree/sub/a$n.txt"; done
  got=$(wine "$driver" removetree "$win\\tree" 2>/dev/null | tr -d '\r')
  [ "${got%% *}" = "$stopped" ] || fail "prefix $kind: removal of many: result [$got], not the link's"
  victims_kept || fail "prefix $kind: removal of many: a link's target outside the tree was deleted"
  left=$(find "$unix/tree/sub" -name 'a*.txt' | wc -l)
  [ "$left" = 0 ] || fail "prefix $kind: removal of many: $left of the tree's own files are left"

  # A single deletion of a link.
  fresh
  got=$(wine "$driver" remove "$win\\tree\\link.txt" 2>/dev/null | tr -d '\r')
  [ "${got%% *}" = "$stopped" ] || fail "prefix $kind: delete: result [$got]"
  victims_kept || fail "prefix $kind: delete: the link's target was deleted"
  got=$(wine "$driver" remove "$win\\tree\\a1.txt" 2>/dev/null | tr -d '\r')
  [ "$got" = "0x00000000 restart=0" ] && [ ! -e "$unix/tree/a1.txt" ] || fail "prefix $kind: delete: a plain file [$got]"

  # A copy onto a link at the destination, alone and inside a folder copy.
  fresh
  printf new >"$unix/src/link.txt"
  mkdir -p "$unix/src/sub"; printf new >"$unix/src/sub/tool.dll"
  got=$(wine "$driver" copy "$win\\src\\link.txt" "$win\\tree\\link.txt" 2>/dev/null | tr -d '\r')
  [ "$got" = "$stopped" ] || fail "prefix $kind: copy: result [$got]"
  got=$(wine "$driver" copytree "$win\\src" "$win\\tree" 2>/dev/null | tr -d '\r')
  [ "$got" = "$stopped" ] || fail "prefix $kind: folder copy: result [$got]"
  victims_kept || fail "prefix $kind: copy: a file outside the tree was written through a link"
  got=$(wine "$driver" copy "$win\\src\\link.txt" "$win\\tree\\a1.txt" 2>/dev/null | tr -d '\r')
  [ "$got" = 0x00000000 ] && [ "$(cat "$unix/tree/a1.txt")" = new ] || fail "prefix $kind: copy over a plain file [$got]"

  [ $failures = 0 ] && pass "prefix $kind: file links neither deleted nor written through"
  rm -rf "$unix"
done
finish
