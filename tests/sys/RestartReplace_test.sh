#!/usr/bin/env bash
# quillon-test: serial timeout=400
# Files that were in use when they were replaced or deleted are finished by the next restart
# ("wine wineboot -r" applies the delayed operations in order): the old file is gone, the waiting
# new file has taken its name, files moved aside under "_@" names are deleted. Both prefixes.
set -uo pipefail
. "$QUILLON_SRC/tests/e2e/e2e-lib.sh"
bin="$QUILLON_BUILD/bin"
driver="$bin/FileOpsDriver.exe"
content() { if [ -f "$1" ]; then cat "$1"; else echo "<missing>"; fi; }
run() { wine "$@" 2>/dev/null | tr -d '\r'; }
temp_names() { ls "$(drive_c)/windows/temp" 2>/dev/null | grep '^_@' | sort; }

for kind in 64 32; do
  quillon_prefix "$kind"
  unix="$(drive_c)/qrestart"
  win='C:\qrestart'
  rm -rf "$unix"
  mkdir -p "$unix"
  printf old >"$unix/held.dll"
  printf new >"$unix/new.dll"
  printf held >"$unix/held.dat"
  cp "$bin/RegServerDll.dll" "$unix/loaded.dll"
  cp "$bin/StartState.exe" "$unix/running.exe"
  temp_before=$(temp_names)

  # Holders, each for long enough to outlast the operations below.
  wine "$bin/HoldFile.exe" "$win\\held.dll" 8000 >/dev/null 2>&1 &
  h1=$!
  wine "$bin/HoldFile.exe" "$win\\held.dat" 8000 >/dev/null 2>&1 &
  h2=$!
  wine "$driver" loadlib "$win\\loaded.dll" 8000 >/dev/null 2>&1 &
  h3=$!
  wine "$unix/running.exe" --sleep=8000 >/dev/null 2>&1 &
  h4=$!
  for f in held.dll held.dat loaded.dll running.exe; do
    wine "$driver" waitbusy "$win\\$f" >/dev/null 2>&1 || echo "note: $f did not become busy"
  done

  # A held file cannot be moved: the new file waits under the discard name.
  check_is "prefix $kind: copy onto a held file" "$(run "$driver" copy "$win\\new.dll" "$win\\held.dll")" "0x00000000"
  check_is "prefix $kind: held file keeps its old content" "$(content "$unix/held.dll")" "old"
  check_is "prefix $kind: new file waits as _Discard_1" "$(content "$unix/held.dll_Discard_1")" "new"

  # A loaded library can be renamed: with no temporary folder to move it into, it is renamed to
  # the discard name at once and the new file takes its place.
  mv "$(drive_c)/windows/temp" "$(drive_c)/windows/temp.qrestart"
  check_is "prefix $kind: copy onto a loaded library" "$(run "$driver" copy "$win\\new.dll" "$win\\loaded.dll")" "0x00000000"
  mv "$(drive_c)/windows/temp.qrestart" "$(drive_c)/windows/temp"
  check_is "prefix $kind: loaded library replaced at once" "$(content "$unix/loaded.dll")" "new"
  check_is "prefix $kind: old library kept as _Discard_1" "$(cmp -s "$unix/loaded.dll_Discard_1" "$bin/RegServerDll.dll" && echo same)" "same"

  # A running program is moved away into a "_@" file; a held file is left to the restart.
  check_is "prefix $kind: remove a running program" "$(run "$driver" remove "$win\\running.exe")" "0x00000000 restart=1"
  check_is "prefix $kind: running program gone from its folder" "$(content "$unix/running.exe")" "<missing>"
  moved=$(comm -13 <(echo "$temp_before") <(temp_names))
  check_is "prefix $kind: one new _@ file" "$(echo "$moved" | grep -c '^_@')" "1"
  check_is "prefix $kind: remove a held file" "$(run "$driver" remove "$win\\held.dat")" "0x00000000 restart=1"
  check_is "prefix $kind: held file still there" "$(content "$unix/held.dat")" "held"

  wait $h1 $h2 $h3 $h4
  wine wineboot -r >/dev/null 2>&1
  wineserver -w

  check_is "prefix $kind: after restart: waiting file took its name" "$(content "$unix/held.dll")" "new"
  check_is "prefix $kind: after restart: discard name gone" "$(content "$unix/held.dll_Discard_1")" "<missing>"
  check_is "prefix $kind: after restart: discarded library gone" "$(content "$unix/loaded.dll_Discard_1")" "<missing>"
  check_is "prefix $kind: after restart: replaced library stays" "$(content "$unix/loaded.dll")" "new"
  check_is "prefix $kind: after restart: held file deleted" "$(content "$unix/held.dat")" "<missing>"
  check_is "prefix $kind: after restart: no new _@ files" "$(comm -13 <(echo "$temp_before") <(temp_names) | grep -c '^_@')" "0"
  rm -rf "$unix"
done
finish
