#!/usr/bin/env bash
# quillon-test: timeout=600
# Every benchmark program runs once, on a small input, in the 64-bit prefix: a benchmark that no
# longer builds into a working program, or fails on its first round, fails here instead of on the
# day someone measures with it. The figures are not checked (that is what the benchmarks are for).
set -uo pipefail
. "$QUILLON_SRC/tests/e2e/e2e-lib.sh"
quillon_prefix 64
bin="$QUILLON_BUILD/bin"
work="$QUILLON_BUILD/tests/bench/smoke"
rm -rf "$work"
mkdir -p "$work/product/PackageFiles/payload/sub" "$work/scratch"
for i in 1 2 3 4 5 6; do head -c $((i * 3000)) /dev/urandom >"$work/product/PackageFiles/payload/f$i.bin"; done
cp "$work/product/PackageFiles/payload/f1.bin" "$work/product/PackageFiles/payload/sub/g.bin"

# Runs one benchmark; it must end with 0 and print at least one line of figures.
run_bench() {
  local name=$1; shift
  local out rc
  out=$(wine "$bin/$name.exe" "$@" 2>&1 | tr -d '\r')
  rc=$?
  printf '%s\n' "$out" | sed "s/^/  $name: /"
  check_is "$name ends with 0" "$rc" 0
  check "$name prints its figures" test "$(printf '%s\n' "$out" | grep -c '[0-9]')" -gt 0
}

# The names must match the bench folder: a new benchmark without a smoke run fails here.
listed=$(cd "$QUILLON_SRC/bench" && ls *.cpp | sed 's/\.cpp$//' | sort | tr '\n' ' ')
check_is "every benchmark program has a smoke run" "$listed" \
  "FileTreeBench LargeWriteBench ScriptExpansionBench SelfCopyBench TreeDeleteBench UnRegCertBench "

run_bench FileTreeBench "$(winpath "$work/product")" "$(winpath "$work")\\install" 1
run_bench LargeWriteBench "$(winpath "$work")\\large" 1 1
check "LargeWriteBench removed its files" test -z "$(ls "$work/large" 2>/dev/null)"
run_bench ScriptExpansionBench
run_bench SelfCopyBench "$(winpath "$bin/FerrowSetup.exe")" 1
run_bench TreeDeleteBench "$(winpath "$work/scratch")" 40 4 4096 1
QUILLON_SRC_WIN=$(winpath "$QUILLON_SRC") run_bench UnRegCertBench
check "FileTreeBench removed its install folder" test ! -e "$work/install"
rm -rf "$work"
finish
