#!/usr/bin/env bash
# quillon-test: serial timeout=900
# A run extracts into its package folder only what something other than a File copy reads there,
# in both prefixes: a product of File copies gets the script alone (and, for the copy that
# compares versions, its source) and installs byte for byte the packed files, as new files of the
# run, a newer installed program kept, a destination in use replaced at the restart; the example
# product gets the registry file and the certificate its actions import; a product that starts a
# program from its package folder gets everything.
set -u
. "$(dirname "$0")/e2e-lib.sh"
DIRECT_SETUP="$QUILLON_BUILD/bin/DirectSetup.exe"
PACKED="$QUILLON_BUILD/tests/e2e/DirectProduct/PackageFiles"
HOLD="$QUILLON_BUILD/bin/HoldFile.exe"
for kind in 64 32; do
  use_prefix $kind
  echo "== prefix $kind: File copies only"
  clean_test_products
  wine reg delete "$PENDING_KEY" /v PendingFileRenameOperations /f >/dev/null 2>&1
  dir="$PF/Quillon E2E/Direct"
  log="$(drive_c)/qdirect_$$.log"
  rm -f "$log"
  mkdir -p "$dir"
  cp "$QUILLON_BUILD/bin/VersionNew.exe" "$dir/kept.exe"
  printf 'old held file' >"$dir/held.txt"
  start_bg "$HOLD" "$(winpath "$dir/held.txt")" 600000
  holder=$BG_PID
  sleep 2
  start=$(date +%s)
  rc=$(exit_code_of --timeout 120 "$(winpath "$DIRECT_SETUP")" /S "/LOG=C:\\$(basename "$log")")
  end=$(date +%s)
  check_is "prefix $kind: installed, the held file left to the restart" "$rc" 3010
  total=$(grep -c . <<<"$(cd "$PACKED" && find . -type f)")
  check "prefix $kind: the script and the compared program alone were extracted" \
    grep -q "package extracted: 2 of $total entries into" "$log"
  check "prefix $kind: the compared program is the one extracted" \
    grep -q "extracted for the run's actions: \\\\PackageFiles\\\\VersionOld.exe" "$log"
  while IFS= read -r f; do
    f=${f#./}
    check "prefix $kind: installed $f equals the packed file" cmp -s "$PACKED/payload/$f" "$dir/$f"
    mtime=$(stat -c %Y "$dir/$f")
    check "prefix $kind: $f was written by this run ($start <= $mtime <= $end)" [ "$mtime" -ge $((start - 2)) -a "$mtime" -le $((end + 2)) ]
  done < <(cd "$PACKED/payload" && find . -type f)
  attributes=$(wine cmd /c attrib "$(winpath "$dir/readme.txt")" 2>/dev/null | tr -d '\r')
  check "prefix $kind: the copy has the attributes of a new file ($attributes)" grep -qE '^A +[A-Z]:' <<<"$attributes"
  check "prefix $kind: the newer installed program is kept" cmp -s "$QUILLON_BUILD/bin/VersionNew.exe" "$dir/kept.exe"
  check "prefix $kind: the held file is still the old one" [ "$(cat "$dir/held.txt")" = 'old held file' ]
  check "prefix $kind: the new one waits under its discard name" cmp -s "$PACKED/payload/readme.txt" "$dir/held.txt_Discard_1"
  check "prefix $kind: and in the restart list" grep -qi 'held.txt_Discard_1' <<<"$(pending_renames)"
  kill $holder 2>/dev/null; wait $holder 2>/dev/null
  wine wineboot -r >/dev/null 2>&1
  check "prefix $kind: after the restart the held file is the new one" cmp -s "$PACKED/payload/readme.txt" "$dir/held.txt"
  check "prefix $kind: no package folder left" [ -z "$(leftovers)" ]

  echo "== prefix $kind: a product of File copies alone"
  clean_test_products
  rm -f "$log"
  rc=$(exit_code_of --timeout 120 "$(winpath "$QUILLON_BUILD/bin/FilesSetup.exe")" /S "/LOG=C:\\$(basename "$log")")
  check_is "prefix $kind: the files product installed" "$rc" 0
  files_packed="$QUILLON_BUILD/tests/e2e/FilesProduct/PackageFiles"
  total=$(grep -c . <<<"$(cd "$files_packed" && find . -type f)")
  check "prefix $kind: the script alone was extracted" grep -q "package extracted: 1 of $total entries into" "$log"
  check_not "prefix $kind: nothing else" grep -q "extracted for the run's actions" "$log"
  check "prefix $kind: the single file copied" cmp -s "$files_packed/payload/readme.txt" "$PF/Quillon E2E/Files/first.txt"
  check "prefix $kind: the folder copied" cmp -s "$files_packed/payload/docs/notes.txt" "$PF/Quillon E2E/Files/docs/notes.txt"
  clean_test_products

  echo "== prefix $kind: the example product"
  clean_product
  rm -f "$log"
  rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S "/LOG=C:\\$(basename "$log")")
  check_is "prefix $kind: the example installed" "$rc" 0
  check "prefix $kind: the example extracted the script and the two files it imports" grep -q "package extracted: 3 of" "$log"
  check "prefix $kind: the registry file" grep -q "extracted for the run's actions: .*settings.reg" "$log"
  check "prefix $kind: the certificate" grep -q "extracted for the run's actions: .*FerrowRoot.cer" "$log"
  program="$QUILLON_SRC/examples/FerrowUKey/PackageFiles/Program"
  while IFS= read -r f; do
    check "prefix $kind: installed ${f#./} equals the packed file" cmp -s "$program/$f" "$INSTALL_DIR/$f"
  done < <(cd "$program" && find . -type f)
  clean_product

  echo "== prefix $kind: a program started from the package folder"
  clean_test_products
  rm -f "$log"
  for n in 1 2 3 4; do open_gate $n; done
  rc=$(exit_code_of --timeout 120 "$(winpath "$GATE_SETUP")" /S "/LOG=C:\\$(basename "$log")")
  check_is "prefix $kind: the gate product installed" "$rc" 0
  check "prefix $kind: the whole package was extracted" grep -qE "package extracted: [0-9]+ entries into" "$log"
  clean_test_products
  rm -f "$log"
done
finish
