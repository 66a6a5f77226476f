#!/usr/bin/env bash
# The main command: sets up the machine, builds the installer stub, the packer and the example
# product's installer, then under Wine installs the example silently, shows what was installed,
# uninstalls it through the installed Uninstall.exe and shows that it is gone.
#   --gui   run the dialog instead of the silent mode and save screenshots of its states
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" --win-only
export QUILLON_BUILD="$root/build/win"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$root/scripts/run-inner.sh" "$@"
