#!/usr/bin/env bash
# quillon-test: serial timeout=900
# The installer's own bytes come from what was started, in the 64-bit and the 32-bit prefix.
# 1. The installer is started suspended, its file renamed away and another valid installer (the
#    example with another version and package) put under its name, then resumed: the run either
#    fails (1620/1603) with nothing of the substitute installed anywhere, or installs an
#    Uninstall.exe byte-identical to the installer that was started.
# 2. The installer signed afterwards (osslsigncode, a throwaway certificate) still installs, its
#    Uninstall.exe is byte-identical to the signed file, and that Uninstall.exe (whose copy of
#    itself is checked against the same digest) removes the product.
# 3. A direct uninstallation ("Uninstall.exe /UNINSTALL /S") still moves its own running file out
#    of the install folder and removes the folder (the program file is not held in that run).
set -u
. "$(dirname "$0")/e2e-lib.sh"
SUSPENDED="$QUILLON_BUILD/bin/StartSuspended.exe"
scratch=$(mktemp -d /tmp/quillon-selfimage.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# Files below drive_c with the size and the bytes of $1.
copies_of() {
  local size
  size=$(stat -c %s "$1")
  find "$(drive_c)" -xdev -type f -size "${size}c" 2>/dev/null | while read -r f; do
    cmp -s "$f" "$1" && echo "$f"
  done
}

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$scratch/key.pem" -out "$scratch/cert.pem" -days 2 \
  -subj "/CN=Quillon Test Signer" >/dev/null 2>&1
mkdir -p "$scratch/signed"
osslsigncode sign -certs "$scratch/cert.pem" -key "$scratch/key.pem" -n "Ferrow" \
  -in "$SETUP" -out "$scratch/signed/Setup.exe" >/dev/null 2>&1
check "the installer was signed" [ "$(stat -c %s "$scratch/signed/Setup.exe" 2>/dev/null || echo 0)" -gt "$(stat -c %s "$SETUP")" ]

for kind in 64 32; do
  use_prefix $kind
  echo "== prefix $kind"

  # 1. The swap while the installer is suspended.
  clean_product
  dl="$scratch/dl$kind"
  rm -rf "$dl"; mkdir -p "$dl"
  cp "$SETUP" "$dl/Setup.exe"
  cp "$SETUP_NEWER" "$dl/substitute.exe"
  wine "$SUSPENDED" "$(winpath "$dl")\\gate" "$(winpath "$dl/Setup.exe")" /S >"$dl/out" 2>/dev/null &
  bg=$!
  for i in $(seq 1 240); do [ -e "$dl/gate.ready" ] && break; sleep 0.25; done
  check "the installer was started suspended" [ -e "$dl/gate.ready" ]
  mv "$dl/Setup.exe" "$dl/started.exe"
  cp "$dl/substitute.exe" "$dl/Setup.exe"
  touch "$dl/gate"
  wait $bg
  rc=$(tr -d '\r' <"$dl/out" | sed -n 's/^exit=//p')
  if [ "$rc" = 0 ]; then
    check "a run that succeeds installs the started installer as Uninstall.exe" cmp -s "$INSTALL_DIR/Uninstall.exe" "$dl/started.exe"
  else
    check "the run fails with 1620 or 1603 ($rc)" [ "$rc" = 1620 -o "$rc" = 1603 ]
    check "no Uninstall.exe installed" [ ! -e "$INSTALL_DIR/Uninstall.exe" ]
  fi
  found=$(copies_of "$dl/substitute.exe")
  check "no copy of the substitute below C: ($found)" [ -z "$found" ]
  check_not "the substitute's version is not registered" grep -q "6.2.5.20" <<<"$(reg_values "$UNINSTALL_KEY" 32)"
  check "the substitute's file is the one at the installer's path" cmp -s "$dl/Setup.exe" "$SETUP_NEWER"
  check "no partial copy left beside the install folder's files" [ -z "$(ls "$INSTALL_DIR" 2>/dev/null | grep -E '\.tmp$|^Uninstall\.exe\.' || true)" ]
  clean_product

  # 2. The signed installer.
  rc=$(exit_code_of --timeout 300 "$(winpath "$scratch/signed/Setup.exe")" /S)
  check "the signed installer installs ($rc)" [ "$rc" = 0 ]
  check "its Uninstall.exe is byte-identical to the signed installer" cmp -s "$INSTALL_DIR/Uninstall.exe" "$scratch/signed/Setup.exe"
  urc=$(exit_code_of --timeout 300 "$UNINSTALL_EXE" /S)
  check "the signed Uninstall.exe starts its copy ($urc)" [ "$urc" = 0 ]
  wineserver -w
  check "the signed Uninstall.exe's copy removed the install folder" [ ! -e "$INSTALL_DIR" ]
  check "the signed Uninstall.exe's copy removed the uninstall entry" [ -z "$(reg_values "$UNINSTALL_KEY" 32)" ]
  clean_product

  # 3. A direct uninstallation does not hold its own file: it moves it out of the install folder
  #    at once, and the folder goes.
  rc=$(exit_code_of --timeout 300 "$(winpath "$SETUP")" /S)
  check "installed again ($rc)" [ "$rc" = 0 ]
  urc=$(exit_code_of --timeout 300 "$UNINSTALL_EXE" /UNINSTALL /S)
  check "the direct uninstallation succeeds ($urc)" [ "$urc" = 0 ]
  check "its install folder is gone at once" [ ! -e "$INSTALL_DIR" ]
  clean_product
done
finish
