#!/usr/bin/env bash
# quillon-test: timeout=300
# The system language code follows the process locale (Wine takes the Windows system locale from
# the unix locale variables of each process): both prefixes, one run of the probe per locale.
set -uo pipefail
. "$QUILLON_SRC/scripts/wine-env.sh"
probe="$QUILLON_BUILD/bin/OsProbe.exe"
failures=0
for kind in 64 32; do
  quillon_prefix "$kind"
  while read -r locale expected; do
    LANG=$locale LC_ALL=$locale wine "$probe" lang
    got=$?
    if [ "$got" != "$expected" ]; then
      echo "FAIL prefix $kind: $locale gave $got, expected $expected"
      failures=$((failures + 1))
    else
      echo "ok   prefix $kind: $locale -> $got"
    fi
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
exit $((failures > 0))
