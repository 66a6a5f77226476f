#!/usr/bin/env bash
# quillon-test: timeout=300
# A copy that fails part way on a full disk leaves no truncated file: a single copy, and a file of
# a folder copy (the entries before it stay, as for any failing entry). The full disk is a small
# tmpfs mounted inside the prefix's C: drive (the test needs the right to mount). Both prefixes.
set -uo pipefail
. "$QUILLON_SRC/tests/e2e/e2e-lib.sh"
driver="$QUILLON_BUILD/bin/FileOpsDriver.exe"
run() { wine "$@" 2>/dev/null | tr -d '\r'; }
for kind in 64 32; do
  quillon_prefix "$kind"
  src="$(drive_c)/qfullsrc_$$"
  full="$(drive_c)/qfull_$$"
  rm -rf "$src"; mkdir -p "$src/tree" "$full"
  head -c 262144 /dev/zero >"$src/big.bin"
  printf small >"$src/tree/a.txt"
  cp "$src/big.bin" "$src/tree/b.bin"
  if ! mount -t tmpfs -o size=128k tmpfs "$full"; then
    fail "prefix $kind: cannot mount a small file system for the full disk"
    continue
  fi
  got=$(run "$driver" copy "C:\\qfullsrc_$$\\big.bin" "C:\\qfull_$$\\big.bin")
  [ "$got" != 0x00000000 ] || fail "prefix $kind: the copy onto a full disk succeeded"
  [ ! -e "$full/big.bin" ] || fail "prefix $kind: a truncated file of $(stat -c %s "$full/big.bin") bytes is left"
  mkdir -p "$full/dest"
  got=$(run "$driver" copytree "C:\\qfullsrc_$$\\tree" "C:\\qfull_$$\\dest")
  [ "$got" != 0x00000000 ] || fail "prefix $kind: the folder copy onto a full disk succeeded"
  [ "$(cat "$full/dest/a.txt" 2>/dev/null)" = small ] || fail "prefix $kind: the entry before the failing one is missing"
  [ ! -e "$full/dest/b.bin" ] || fail "prefix $kind: folder copy: a truncated file is left"
  [ $failures = 0 ] && pass "prefix $kind: a copy that fails on a full disk leaves no truncated file ($got)"
  umount "$full"
  rm -rf "$src" "$full"
done
finish
