#!/usr/bin/env bash
# quillon-test: serial timeout=600
# A product whose install folder holds a dot ("...\Names.Product\Tool") and whose package holds
# files without an extension (LICENSE, Makefile, NOTICE) and a dotted subfolder: a silent install
# extracts the files as files and installs them under their own names, a silent uninstall removes
# the folder again. Both prefixes.
set -u
. "$(dirname "$0")/e2e-lib.sh"
NAMES_SETUP="$QUILLON_BUILD/bin/NamesSetup.exe"
for kind in 64 32; do
  use_prefix $kind
  echo "== prefix $kind"
  clean_test_products
  dir="$PF/Quillon E2E/Names.Product/Tool"
  # A direct uninstall run deletes its own program file: it runs from a copy.
  copy="$(drive_c)/users/Public/quillon-e2e-names/NamesSetup.exe"
  mkdir -p "$(dirname "$copy")" && cp "$NAMES_SETUP" "$copy"
  rc=$(exit_code_of "$(winpath "$copy")" /S)
  check "silent install exits 0 ($rc)" [ "$rc" = 0 ]
  check "LICENSE installed as a file" [ "$(cat "$dir/LICENSE" 2>/dev/null)" = "license text" ]
  check "Makefile installed as a file" [ "$(cat "$dir/Makefile" 2>/dev/null)" = "all:" ]
  check "dotted subfolder copied whole" [ "$(cat "$dir/lib.d/README" 2>/dev/null)" = readme ]
  check "file copied into a missing dotted folder" [ "$(cat "$dir/doc.v1/NOTICE" 2>/dev/null)" = notice ]
  check "package folder removed after install" [ -z "$(leftovers)" ]
  rc=$(exit_code_of "$(winpath "$copy")" /UNINSTALL /S)
  check "silent uninstall succeeds ($rc)" [ "$rc" = 0 -o "$rc" = 3010 ]
  check "install folder removed" [ ! -e "$dir" ]
  clean_test_products
done
finish
