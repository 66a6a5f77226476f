#!/usr/bin/env bash
# quillon-test: timeout=600
# A sealed installer with 64 bytes of its package zeroed (inside a program the package carries)
# installs nothing, in the 64-bit and the 32-bit prefix: it ends with 1620 before any change, with
# no install folder, no uninstall entry, no registry value or shortcut of the product and no package
# folder left in the temporary folder, and its log says that the file does not match its seal. The
# undamaged installer's log says that it matches.
set -u
. "$(dirname "$0")/e2e-lib.sh"
scratch=$(mktemp -d /tmp/quillon-damaged.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The installer with 64 zero bytes in the middle of the product's FerrowTool.exe in its package.
tool="$QUILLON_BUILD/examples/FerrowUKey/PackageFiles/Program/FerrowTool.exe"
python3 - "$SETUP" "$tool" "$scratch/Setup.exe" <<'PY'
import sys
setup, tool, out = sys.argv[1:4]
data = bytearray(open(setup, "rb").read())
inner = open(tool, "rb").read()
at = data.find(inner[:4096])
assert at > 0 and data.find(inner[:4096], at + 1) < 0, "the program is not in the package once"
at += len(inner) // 2
data[at:at + 64] = bytes(64)
open(out, "wb").write(data)
PY
check "the damaged installer was made" [ -s "$scratch/Setup.exe" ]
check_not "it differs from the installer" cmp -s "$scratch/Setup.exe" "$SETUP"

for kind in 64 32; do
  use_prefix $kind
  echo "== prefix $kind"
  clean_product
  log="$TEMP_DIR/quillon-damaged-$$.log"
  rm -f "$log"
  rc=$(exit_code_of --timeout 300 "$(winpath "$scratch/Setup.exe")" /S "/LOG=$(winpath "$log")")
  check_is "the damaged installer's exit code" "$rc" 1620
  check "no install folder" [ ! -e "$PF/Ferrow" ]
  check_is "no uninstall entry" "$(reg_values "$UNINSTALL_KEY" 32)$(reg_values "$UNINSTALL_KEY" 64)" ""
  check_not "no product key" reg_key_exists 'HKLM\SOFTWARE\Ferrow'
  check "no desktop shortcut" [ ! -e "$DESKTOP/Ferrow U-Key User Tool.lnk" ]
  check "no program-menu folder" [ ! -e "$PROGRAMS/Ferrow U-Key" ]
  check_is "no package folder or copy left in the temporary folder" "$(leftovers)" ""
  check "the log says the file does not match its seal" grep -aq "does not match its seal" "$log"
  rm -f "$log"

  rc=$(exit_code_of --timeout 300 "$(winpath "$SETUP")" /S "/LOG=$(winpath "$log")")
  check_is "the installer itself installs" "$rc" 0
  check "its log says the file matches its seal" grep -aq "the installer's file matches its seal" "$log"
  rm -f "$log"
  clean_product
done
finish
