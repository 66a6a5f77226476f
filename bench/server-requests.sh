#!/usr/bin/env bash
# The Wine server requests of one silent install, per installer, and per installed file: each
# installer runs once under a persistent wineserver of its own started with its request trace
# (-d1, the +server trace; request lines counted, replies not; one program run first, outside the
# count), in a prefix of its own (build/win/wine/requests64: the benchmark's server may stay up
# meanwhile), with the install folder removed before and after. Made for the installers bench/install-bench.sh
# builds (build/win/bench/<shape>/<label>-product.exe), whose install folder is
# "<Program Files (x86)>\QuillonBench\quillon_<shape>".
#
#   bash bench/server-requests.sh <shape> <files installed> <installer.exe>...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QUILLON_BUILD="${QUILLON_BUILD:-$root/build/win}"
. "$root/scripts/wine-env.sh"
export WINEPREFIX="$QUILLON_WINE_ROOT/requests64"
unset WINEARCH
quillon_make_prefix
shape=$1 files=$2
shift 2
install="$(drive_c)/Program Files (x86)/QuillonBench/quillon_$shape"
[ -d "$(drive_c)/Program Files (x86)" ] || install="$(drive_c)/Program Files/QuillonBench/quillon_$shape"
trace=$(mktemp)
printf '%-40s %10s %14s\n' installer requests "per file"
count() { grep -E '^[0-9a-f]{4}: [a-z_]+\(' "$trace" | grep -cvE '\) = ' || true; }
for setup in "$@"; do
  rm -rf "$install"
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  # A persistent server of its own that traces every request; one program run first, so that the
  # count leaves out the session's own start.
  wineserver -p -f -d1 2>"$trace" &
  server=$!
  sleep 1
  wine cmd /c exit >/dev/null 2>&1 || true
  sleep 2
  before=$(count)
  wine "$(winpath "$setup")" /S >/dev/null 2>&1 || true
  sleep 2
  requests=$(( $(count) - before ))
  wineserver -k 2>/dev/null || true
  wait $server 2>/dev/null || true
  installed=$(find "$install" -type f 2>/dev/null | wc -l)
  printf '%-40s %10s %14s   (%s files installed)\n' "$(basename "$setup")" "$requests" \
    "$(awk -v r="$requests" -v f="$files" 'BEGIN { printf "%.1f", r / f }')" "$installed"
  rm -rf "$install"
done
rm -f "$trace"
