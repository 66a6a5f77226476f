#!/usr/bin/env bash
# quillon-test: serial timeout=300
# Installers whose script the packer's check would refuse, packed and embedded without it: a
# script nested 20000 elements deep and one that ends inside an attribute value with a UTF-8 lead
# byte. A silent run ends at once with 1620 (the script could not be loaded) instead of dying,
# its log names the failure and its code, and it leaves no package folder behind.
set -u
. "$(dirname "$0")/e2e-lib.sh"
pack="$QUILLON_SRC/scripts/quillonpack.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
use_prefix 64
deep=$(python3 -c 'print("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config>" + "<a>" * 20000 + "</a>" * 20000 + "</Config>")')
for kind in deep lead; do
  echo "== $kind"
  product="$work/$kind"
  mkdir -p "$product/PackageFiles"
  if [ $kind = deep ]; then
    printf '%s\n' "$deep" > "$product/PackageFiles/SetupScript.xml"
  else
    cp "$QUILLON_SRC/tests/data/xml/attribute-ends-in-utf8-lead.xml" "$product/PackageFiles/SetupScript.xml"
  fi
  bash "$pack" pack "$product" -o "$work/$kind.arc" >/dev/null 2>&1
  bash "$pack" embed "$work/$kind.arc" -o "$work/$kind.exe" --stub "$QUILLON_BUILD/bin/Quillon.exe" >/dev/null 2>&1
  check "$kind: installer built" [ -s "$work/$kind.exe" ]
  rm -rf "$TEMP_DIR"/CorvaneV2Package_*
  rc=$(exit_code_of --timeout 60 "$(winpath "$work/$kind.exe")" /S "/LOG=$(winpath "$work/$kind.log")")
  check "$kind: the silent run ends with 1620 ($rc)" [ "$rc" = 1620 ]
  # The log says why, with the code: a text that is not well-formed XML.
  logged=$(tr -d '\r' <"$work/$kind.log" 2>/dev/null)
  check "$kind: the log names the failure and its code" \
    grep -qE 'the package could not be loaded: result 0xE0609000 \([0-9]+\)$' <<<"$logged"
  check "$kind: the last line too" \
    grep -qE 'end: the package could not be loaded \(result 0xE0609000\), exit code 1620$' <<<"$logged"
  check "$kind: no package folder left ($(leftovers))" [ -z "$(leftovers)" ]
done
finish
