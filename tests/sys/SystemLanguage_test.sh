#!/usr/bin/env bash
# quillon-test: timeout=300
# The system language code follows the process locale (Wine takes the Windows system locale from
# the unix locale variables of each process): both prefixes, one run of the probe per locale.
set -uo pipefail
. "$QUILLON_SRC/tests/e2e/e2e-lib.sh"
probe="$QUILLON_BUILD/bin/OsProbe.exe"
for kind in 64 32; do
  quillon_prefix "$kind"
  while read -r locale expected; do
    LANG=$locale LC_ALL=$locale wine "$probe" lang
    check_is "prefix $kind: $locale" "$?" "$expected"
  done <<'ROWS'
zh_CN.UTF-8 0
zh_TW.UTF-8 2
zh_SG.UTF-8 2
fr_FR.UTF-8 3
de_DE.UTF-8 7
en_US.UTF-8 1
C.UTF-8 1
ROWS
done
finish
