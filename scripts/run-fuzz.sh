#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time over its seed corpus; fails on any crash, leak or
# sanitizer report. New inputs go to a scratch corpus in the build tree, never into the repo.
set -euo pipefail
target=$1 seeds=$2 work=$3
secs=${QUILLON_FUZZ_SECONDS:-60}
mkdir -p "$work/corpus" "$work/artifacts"
args=()
[ -d "$seeds" ] && args+=("$seeds")
exec "$target" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "${args[@]}"
