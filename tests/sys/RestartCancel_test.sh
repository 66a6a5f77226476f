#!/usr/bin/env bash
# quillon-test: serial timeout=400
# A file written again before the restart keeps what was written: the operations an earlier run
# left to the restart for its name (a deletion of a file in use, a replacement waiting under a
# "_Discard_" name) are cancelled when the name is written, and the waiting copy goes at the
# restart instead. Each step is its own process, as separate runs are; a keeper process stays
# alive in between so that no new Wine session applies the restart list early. "wine wineboot
# -r" is the restart. Both prefixes.
set -uo pipefail
. "$QUILLON_SRC/tests/e2e/e2e-lib.sh"
bin="$QUILLON_BUILD/bin"
driver="$bin/FileOpsDriver.exe"
content() { if [ -f "$1" ]; then cat "$1"; else echo "<missing>"; fi; }
run() { wine "$@" 2>/dev/null | tr -d '\r'; }
# Holds a file of the test folder open without sharing, in the background ($holder), until killed.
hold() {
  wine "$bin/HoldFile.exe" "$win\\$1" 120000 >/dev/null 2>&1 &
  holder=$!
  wine "$driver" waitbusy "$win\\$1" >/dev/null 2>&1 || echo "note: $1 did not become busy"
}

for kind in 64 32; do
  quillon_prefix "$kind"
  unix="$(drive_c)/qrestartcancel"
  win='C:\qrestartcancel'
  rm -rf "$unix"
  mkdir -p "$unix/product" "$unix/new"
  printf keep >"$unix/keeper.txt"
  hold keeper.txt
  keeper=$holder

  # A removal with a held file, then the same file written again after its holder ended.
  printf v1 >"$unix/product/held.dll"
  printf x >"$unix/product/other.dll"
  printf v3 >"$unix/new/held.dll"
  hold 'product\held.dll'
  check_is "prefix $kind: removal with a held file" "$(run "$driver" removetree "$win\\product")" "0x00000000 restart=1"
  kill $holder 2>/dev/null; wait $holder 2>/dev/null
  check_is "prefix $kind: written again" "$(run "$driver" copy "$win\\new\\held.dll" "$win\\product\\held.dll")" "0x00000000"

  # A replacement waiting for the restart (version 2), then version 3 written over it.
  printf v1 >"$unix/product/tool.dll"
  printf v2 >"$unix/new/tool2.dll"
  printf v3 >"$unix/new/tool3.dll"
  hold 'product\tool.dll'
  check_is "prefix $kind: version 2 onto a held file" "$(run "$driver" copy "$win\\new\\tool2.dll" "$win\\product\\tool.dll")" "0x00000000"
  check_is "prefix $kind: version 2 waits" "$(content "$unix/product/tool.dll_Discard_1")" "v2"
  kill $holder 2>/dev/null; wait $holder 2>/dev/null
  check_is "prefix $kind: version 3 written" "$(run "$driver" copy "$win\\new\\tool3.dll" "$win\\product\\tool.dll")" "0x00000000"
  check_not "prefix $kind: nothing left to the restart names the written files" \
    grep -qiE 'qrestartcancel.product.(held|tool)\.dll(,|$| )' <<<"$(pending_renames | tr '\0' ' ')"

  kill $keeper 2>/dev/null; wait $keeper 2>/dev/null
  wine wineboot -r >/dev/null 2>&1
  wineserver -w
  check_is "prefix $kind: after the restart the file written again is there" "$(content "$unix/product/held.dll")" "v3"
  check_is "prefix $kind: after the restart the file is version 3" "$(content "$unix/product/tool.dll")" "v3"
  check_is "prefix $kind: after the restart the waiting version 2 is gone" "$(content "$unix/product/tool.dll_Discard_1")" "<missing>"
  rm -rf "$unix"
done
finish
