#!/usr/bin/env bash
# Runs already-built tests (no set-up, no full build) inside a fresh test display, for quick work
# on one module: scripts/dev-test.sh -R registry
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QUILLON_BUILD="${QUILLON_BUILD:-$root/build/win}"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$root/scripts/test-inner.sh" "$@"
