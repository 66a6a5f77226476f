#!/usr/bin/env bash
# quillon-test: serial timeout=900
# Interrupted and concurrent runs, in both prefixes. What earlier runs left in the temporary folders
# (a package folder, an uninstall copy's folder with its files, a copy directly in the temporary
# folder, as older builds made it) is removed by the next run once it holds its instance lock, while
# a package folder that a running installer of another product holds stays, and so do entries of
# other names, and a folder outside that a link under a leftover's name points to. Five
# installers of one product started at once: one runs (0), four end with 1618, and those four
# never extract more than the script.
set -u
. "$(dirname "$0")/e2e-lib.sh"
scratch=$(mktemp -d /tmp/quillon-concurrent.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
texts() { sed -E 's/^[0-9-]+ [0-9:.]+ \[[0-9]+\] //' "$1" | tr -d '\r'; }

for kind in 64 32; do
  use_prefix $kind
  echo "== prefix $kind: what earlier runs left"
  clean_product
  clean_test_products
  mkdir -p "$TEMP_DIR/CorvaneV2Package_0000DEAD/PackageFiles" "$WIN_TEMP_DIR/Uninstallation_0000BEEF" \
    "$TEMP_DIR/CorvaneV2Package_other" "$TEMP_DIR/MyPackage_0000DEAD"
  echo left >"$TEMP_DIR/CorvaneV2Package_0000DEAD/PackageFiles/SetupScript.xml"
  cp "$SETUP" "$WIN_TEMP_DIR/Uninstallation_0000BEEF/Uninstallation_0000BEEF.exe"
  cp "$SETUP" "$WIN_TEMP_DIR/Uninstallation_0000BEEF/Uninstall.exe"
  cp "$SETUP" "$TEMP_DIR/Uninstallation_0000FEED.exe"
  echo kept >"$TEMP_DIR/CorvaneV2Package_other/kept.txt"
  echo kept >"$TEMP_DIR/MyPackage_0000DEAD/kept.txt"
  # A link under a leftover's name, to a folder outside: never followed.
  mkdir -p "$scratch/outside"; echo kept >"$scratch/outside/kept.txt"
  ln -sfn "$scratch/outside" "$TEMP_DIR/CorvaneV2Package_0000AAAA"
  # Another product's installer runs (waiting at its first action) and holds its package folder.
  start_bg "$GATE_SETUP" /S
  gate=$BG_PID
  for i in $(seq 1 120); do
    held=$(ls "$TEMP_DIR" | grep -E '^CorvaneV2Package_[0-9A-F]{8}$' | grep -v -e 0000DEAD -e 0000AAAA | head -n1)
    [ -n "$held" ] && [ -e "$TEMP_DIR/$held/PackageFiles/GateWait.exe" ] && break
    sleep 0.25
  done
  check "the other product's run holds its package folder ($held)" [ -n "$held" ]
  rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
  check_is "the next run" "$rc" 0
  check "the package folder left behind is gone" [ ! -e "$TEMP_DIR/CorvaneV2Package_0000DEAD" ]
  check "the copy's folder left behind is gone" [ ! -e "$WIN_TEMP_DIR/Uninstallation_0000BEEF" ]
  check "the copy left directly in the temporary folder is gone" [ ! -e "$TEMP_DIR/Uninstallation_0000FEED.exe" ]
  check "the running installer's package folder stays" [ -e "$TEMP_DIR/$held/PackageFiles/GateWait.exe" ]
  check "entries of other names stay" [ -f "$TEMP_DIR/CorvaneV2Package_other/kept.txt" -a -f "$TEMP_DIR/MyPackage_0000DEAD/kept.txt" ]
  check "the folder a link under a leftover's name points to is intact" [ -f "$scratch/outside/kept.txt" ]
  rm -f "$TEMP_DIR/CorvaneV2Package_0000AAAA"
  for n in 1 2 3 4; do open_gate $n; done
  wait $gate
  rm -rf "$TEMP_DIR/CorvaneV2Package_other" "$TEMP_DIR/MyPackage_0000DEAD"
  clean_test_products
  rc=$(exit_code_of --timeout 120 "$UNINSTALL_EXE" /S /WAIT)
  check_is "uninstalled" "$rc" 0

  echo "== prefix $kind: five installers at once"
  clean_test_products
  rm -f "$scratch"/run*.log "$scratch"/rc*
  for n in 1 2 3 4 5; do
    ( exit_code_of --timeout 120 "$(winpath "$GATE_SETUP")" /S "/LOG=$(winpath "$scratch")\\run$n.log" >"$scratch/rc$n" ) &
  done
  # Four are refused while the one that runs waits at its first gate.
  for i in $(seq 1 240); do
    [ "$(cat "$scratch"/rc* 2>/dev/null | grep -c 1618)" = 4 ] && break
    sleep 0.25
  done
  for n in 1 2 3 4; do open_gate $n; done
  wait
  codes=$(cat "$scratch"/rc1 "$scratch"/rc2 "$scratch"/rc3 "$scratch"/rc4 "$scratch"/rc5 | sort | tr '\n' ' ')
  check_is "the exit codes" "$codes" "0 1618 1618 1618 1618 "
  extracted=0
  for n in 1 2 3 4 5; do
    if [ "$(cat "$scratch/rc$n")" = 1618 ]; then
      check_not "refused run $n extracted no package" grep -q "package extracted" <<<"$(texts "$scratch/run$n.log")"
    else
      grep -q "package extracted" <<<"$(texts "$scratch/run$n.log")" && extracted=1
    fi
  done
  check "the run that ran extracted its package" [ $extracted = 1 ]
  check "nothing left in the temporary folder ($(leftovers))" [ -z "$(leftovers)" ]
  clean_test_products
done
finish
