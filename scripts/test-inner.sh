#!/usr/bin/env bash
# Runs inside the test display (see test.sh).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"
# The tests leave the home folder as they found it: every path that appears in it during the run
# is reported and fails the run, apart from the caches fontconfig and Wine may keep there
# (~/.cache/fontconfig, ~/.cache/wine) and the paths of QUILLON_HOME_IGNORE (blank-separated,
# relative to the home folder) where other programs of the machine write while the tests run.
home_ignore='^\./\.cache(/(fontconfig|wine)(/.*)?)?$'
for p in ${QUILLON_HOME_IGNORE:-}; do home_ignore="$home_ignore|^\./${p//./\\.}(/.*)?\$"; done
home_paths() { if [ -d "${HOME:-}" ]; then (cd "$HOME" && find . -xdev -mindepth 1 2>/dev/null | grep -Ev "$home_ignore" | LC_ALL=C sort); fi; }
home_before=$(mktemp)
trap 'rm -f "$home_before"' EXIT
home_paths >"$home_before"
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
home_new=$(home_paths | LC_ALL=C comm -13 "$home_before" -)
if [ -n "$home_new" ]; then
  echo "quillon: the tests left files in the home folder $HOME:"
  printf '%s\n' "$home_new" | head -n 50 | sed 's/^/   /'
  rc=1
fi
if [ $rc = 0 ]; then echo "quillon: all test suites passed"; else echo "quillon: some tests FAILED"; fi
exit $rc
