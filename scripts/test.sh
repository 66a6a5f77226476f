#!/usr/bin/env bash
# The test command: installs what is missing, builds everything, and runs every test: the Windows
# tests under Wine (both prefixes, one Xvfb display for the whole run) and the native sanitizer
# and fuzz tests. Extra arguments go to ctest (for example -R xml or -L win32).
#   --quick (first argument): the fast lane while working: the same set-up and build, the native
#   tests and the Windows tests of the 64-bit prefix only (the shell-driven tests still use both).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=()
if [ "${1:-}" = "--quick" ]; then
  shift
  quick=(-LE win32)
fi
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
export QUILLON_BUILD="$root/build/win"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$root/scripts/test-inner.sh" "${quick[@]}" "$@"
