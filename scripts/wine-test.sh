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
quillon_test_program_env "$kind"
# A test program that dies (a stack overflow under Wine can end it with exit code 0) must not
# count as passed: a zero exit code also needs GoogleTest's closing summary and no failed test.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
wine "$@" 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}
if [ "$rc" = 0 ]; then
  if ! grep -aqE '^\[  PASSED  \] [0-9]+ tests?' "$out" || grep -aqE '^\[  FAILED  \]' "$out"; then
    echo "wine-test: $(basename "$1") ended with 0 but without GoogleTest's passing summary" >&2
    rc=1
  fi
fi
exit "$rc"
