#!/usr/bin/env bash
# Runs one Windows test program under Wine in the 64-bit or the 32-bit test prefix.
# usage: wine-test.sh 64|32 program.exe [args...]
set -uo pipefail
kind=$1; shift
. "$(dirname "$0")/wine-env.sh"
quillon_prefix "$kind"
if [ -z "${DISPLAY:-}" ]; then
  echo "wine-test: no X display; run the tests through scripts/test.sh" >&2
  exit 2
fi
if [ ! -f "$WINEPREFIX/.quillon-ready" ]; then
  echo "wine-test: prefix $WINEPREFIX missing; run the tests through scripts/test.sh" >&2
  exit 2
fi
export QUILLON_PREFIX_KIND=$kind
export QUILLON_SRC_WIN=$(winpath "$QUILLON_SRC")
export QUILLON_BIN_WIN=$(winpath "$QUILLON_BUILD/bin")
exec wine "$@"
