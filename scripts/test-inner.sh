#!/usr/bin/env bash
# Runs inside the test display (see test.sh).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"
bash "$root/scripts/wine-prefix.sh" || exit 1
jobs=${QUILLON_TEST_JOBS:-$(( $(nproc) > 6 ? 6 : $(nproc) ))}
rc=0
# A Windows test that fails is run once more before it counts as failed: Wine under heavy
# parallel load can miss a process or window deadline; a real fault fails both times.
ctest --test-dir "$QUILLON_BUILD" -j "$jobs" --output-on-failure --repeat until-pass:2 "$@" || rc=1
for k in 64 32; do quillon_prefix $k; wineserver -k 2>/dev/null || true; done
if [ -d "$root/build/native" ]; then
  ctest --test-dir "$root/build/native" -j "$jobs" --output-on-failure "$@" || rc=1
fi
if [ $rc = 0 ]; then echo "quillon: all test suites passed"; else echo "quillon: some tests FAILED"; fi
exit $rc
