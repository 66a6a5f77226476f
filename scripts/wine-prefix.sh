#!/usr/bin/env bash
# Creates the test prefixes once (64-bit WOW64 and 32-bit) inside the build tree; later runs reuse
# them (and repair their links to the home folder). Must run inside the test run's X display, like
# every wine call of a run.
set -euo pipefail
. "$(dirname "$0")/wine-env.sh"
for kind in 64 32; do
  quillon_prefix $kind
  quillon_make_prefix
done
