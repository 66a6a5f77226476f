#!/usr/bin/env bash
# quillon-test: timeout=300
# Removing a folder tree that contains a linked folder removes the link, never the contents of the
# folder it points to: a link that is there when the walk lists its folder, and a folder swapped
# for a link after the listing, before the walk goes into it. Wine shows a unix symbolic link as a
# folder with the reparse-point attribute in a listing, as Windows shows a junction, but opens
# what it points to; it cannot make a junction itself. Both prefixes.
set -uo pipefail
. "$QUILLON_SRC/tests/e2e/e2e-lib.sh"
driver="$QUILLON_BUILD/bin/FileOpsDriver.exe"
for kind in 64 32; do
  quillon_prefix "$kind"
  unix="$(drive_c)/qlinked_$$"
  win="C:\\qlinked_$$"
  rm -rf "$unix"

  # A link in the tree from the start.
  mkdir -p "$unix/outside" "$unix/tree/sub"
  printf keep >"$unix/outside/keep.txt"
  printf x >"$unix/tree/sub/own.txt"
  ln -s ../../outside "$unix/tree/sub/link"
  got=$(wine "$driver" removetree "$win\\tree" 2>/dev/null | tr -d '\r')
  [ "$got" = "0x00000000 restart=0" ] || fail "prefix $kind: link: result [$got]"
  [ "$(cat "$unix/outside/keep.txt" 2>/dev/null)" = keep ] || fail "prefix $kind: link: the linked folder's contents were deleted"
  [ ! -e "$unix/tree/sub/own.txt" ] || fail "prefix $kind: link: the tree's own file is left"

  # A folder swapped for a link while the walk holds its parent's listing.
  rm -rf "$unix/tree" "$unix/marker" "$unix/go"
  mkdir -p "$unix/tree/sub/inner"
  printf x >"$unix/tree/a.txt"
  printf x >"$unix/tree/sub/inner/own.txt"
  wine "$driver" removetree "$win\\tree" sub "$win\\marker" "$win\\go" >"$unix.out" 2>/dev/null &
  pid=$!
  for _ in $(seq 600); do [ -e "$unix/marker" ] && break; sleep 0.05; done
  [ -e "$unix/marker" ] || fail "prefix $kind: swap: the walk never reached the folder"
  mv "$unix/tree/sub" "$unix/sub.moved"
  ln -s ../outside "$unix/tree/sub"
  touch "$unix/go"
  wait $pid
  got=$(tr -d '\r' <"$unix.out")
  [ "$got" = "0x00000000 restart=0" ] || fail "prefix $kind: swap: result [$got]"
  [ "$(cat "$unix/outside/keep.txt" 2>/dev/null)" = keep ] || fail "prefix $kind: swap: the swapped-in link's target was emptied"
  [ ! -e "$unix/tree/a.txt" ] || fail "prefix $kind: swap: the tree's own file is left"

  [ $failures = 0 ] && pass "prefix $kind: links removed or left to the restart, their targets untouched"
  rm -rf "$unix" "$unix.out"
done
finish
