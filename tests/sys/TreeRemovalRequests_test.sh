#!/usr/bin/env bash
# quillon-test: timeout=300 locks=pending
# Removing a tree of many plain files makes four requests per file: one open, one query of the
# opened file's name (the identity check: Wine opens a unix link's target, so only the name shows
# that the entry was a link), one mark and one close, without the checked form's queries of the
# attributes and identifier: under Wine each of these calls is a request to the single-threaded
# wineserver. Counted in the relay trace of the system calls (WINEDEBUG=+relay), not timed. The same tree holds read-only files, nested folders and a
# linked folder: the tree's own entries go (the link itself is left to the next restart where Wine
# cannot open it as itself), the link's target stays. Both prefixes.
set -uo pipefail
. "$QUILLON_SRC/scripts/wine-env.sh"
driver="$QUILLON_BUILD/bin/FileOpsDriver.exe"
failures=0
fail() { echo "FAIL prefix $kind: $*"; failures=$((failures + 1)); }
# Calls of one system function in a relay trace.
calls() { grep -cE "Call ntdll\.$1\(" "$2"; }
files=300
for kind in 64 32; do
  quillon_prefix "$kind"
  unix="$(drive_c)/qtreereq_$$"
  win="C:\\qtreereq_$$"
  rm -rf "$unix"
  mkdir -p "$unix/outside" "$unix/tree/a/b"
  printf keep >"$unix/outside/keep.txt"
  for i in $(seq $files); do
    case $((i % 3)) in 0) d=tree ;; 1) d=tree/a ;; 2) d=tree/a/b ;; esac
    printf x >"$unix/$d/f$i.bin"
  done
  ln -s ../../outside "$unix/tree/a/link"
  wine attrib +r "$win\\tree\\f3.bin" >/dev/null 2>&1
  wine attrib +r "$win\\tree\\a\\b\\f2.bin" >/dev/null 2>&1
  # Wine keeps the read-only attribute as the file's missing write permission.
  [ "$(stat -c %A "$unix/tree/f3.bin")" = "-r--r--r--" ] || fail "the read-only file was not made"
  got=$(WINEDEBUG=+relay wine "$driver" removetree "$win\\tree" 2>"$unix.trace" | tr -d '\r')
  [ "$got" = "0x00000000 restart=0" ] || fail "result [$got]"
  left=$(cd "$unix" && find tree -mindepth 1 ! -path tree/a ! -path tree/a/link | head -5 | tr '\n' ' ')
  [ -z "$left" ] || fail "entries of the tree are left: $left"
  [ "$(cat "$unix/outside/keep.txt" 2>/dev/null)" = keep ] || fail "the linked folder's contents were deleted"
  opens=$(calls NtCreateFile "$unix.trace")
  closes=$(calls NtClose "$unix.trace")
  queries=$(calls NtQueryInformationFile "$unix.trace")
  marks=$(calls NtSetInformationFile "$unix.trace")
  echo "prefix $kind: $files files: NtCreateFile $opens, NtClose $closes, NtQueryInformationFile $queries, NtSetInformationFile $marks"
  # Each file opened, queried for its name, marked and closed once; the folders, the link and the
  # read-only files take a few calls more each.
  [ "$opens" -ge "$files" ] && [ "$closes" -ge "$files" ] || fail "fewer opens or closes than files: no trace"
  [ "$queries" -ge "$files" ] || fail "$queries queries for $files files: a file was deleted unchecked"
  [ "$queries" -lt $((files + files / 10)) ] || fail "$queries queries for $files files: more than one per file"
  [ "$marks" -lt $((files + files / 10)) ] || fail "$marks marks for $files files: more than one per file"
  [ $failures = 0 ] && echo "ok   prefix $kind: the tree removed with one open, name query, mark and close per file"
  rm -rf "$unix" "$unix.trace"
done
exit $((failures > 0))
