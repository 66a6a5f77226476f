#!/usr/bin/env bash
# Runs the packer QuillonPack.exe under Wine with unix paths:
#   scripts/quillonpack.sh build <product-dir> -o <Setup.exe> [--stub <Quillon.exe>]
# Every argument after the command that is not an option is a path and reaches the packer in its
# Windows form. The packer is $QUILLON_PACK, else QuillonPack.exe in $QUILLON_BUILD/bin (default
# build/win). Wine runs in $WINEPREFIX when set, else in the build's 64-bit test prefix (made when
# missing). A console program needs no display, but a wineserver started without one breaks later
# GUI runs in its prefix: without $DISPLAY the packer runs under xvfb-run, and a wineserver that
# this call started is ended before that display goes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QUILLON_BUILD="${QUILLON_BUILD:-$root/build/win}"
. "$root/scripts/wine-env.sh"
pack="${QUILLON_PACK:-$QUILLON_BUILD/bin/QuillonPack.exe}"
[ -f "$pack" ] || { echo "quillonpack: $pack not found" >&2; exit 2; }
# Whether the prefix is the build's own (made when missing); kept across the re-run under xvfb-run.
own_prefix=${QUILLONPACK_OWN_PREFIX:-0}
if [ -z "${WINEPREFIX:-}" ]; then quillon_prefix 64; own_prefix=1; fi
export WINEPREFIX

# The wineserver of a prefix listens on a socket in a folder named after the prefix folder's device
# and inode, below /tmp/.wine-<uid> (or /tmp/wine-<random> in Debian's build).
server_running() {
  [ -d "$WINEPREFIX" ] || return 1
  local dev ino s
  read -r dev ino < <(stat -c '%d %i' "$WINEPREFIX")
  for s in /tmp/.wine-"$(id -u)" /tmp/wine-*; do
    [ -S "$(printf '%s/server-%x-%x/socket' "$s" "$dev" "$ino")" ] && [ -O "$s" ] && return 0
  done
  return 1
}

if [ -z "${DISPLAY:-}" ] && [ -z "${QUILLONPACK_INNER:-}" ]; then
  started=1
  server_running && started=0
  QUILLONPACK_INNER=1 QUILLONPACK_STARTED=$started QUILLONPACK_OWN_PREFIX=$own_prefix exec xvfb-run -a -s "-screen 0 640x480x16 -nolisten tcp" \
    bash "$0" "$@"
fi

if [ $own_prefix = 1 ] && [ ! -f "$WINEPREFIX/.quillon-ready" ]; then
  bash "$root/scripts/wine-prefix.sh" >&2
  quillon_prefix 64
fi
args=("$1")
shift
verbatim=0
for a in "$@"; do
  if [ $verbatim = 1 ]; then args+=("$a"); verbatim=0; continue; fi
  case "$a" in
    --sign) args+=("$a"); verbatim=1 ;;  # a command line, not a path
    -*) args+=("$a") ;;
    *) args+=("$(winpath "$a")") ;;
  esac
done
rc=0
wine "$pack" "${args[@]}" || rc=$?
if [ "${QUILLONPACK_STARTED:-0}" = 1 ]; then wineserver -k 2>/dev/null || true; fi
exit $rc
