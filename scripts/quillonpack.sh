#!/usr/bin/env bash
# Runs the packer QuillonPack.exe under Wine with unix paths:
#   scripts/quillonpack.sh build <product-dir> -o <Setup.exe> [--stub <Quillon.exe>]
# Every argument after the command that is not an option (or the text value of --name,
# --publisher, --version, --id, --url or --license) is a path and reaches the packer in its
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
# build --sign "<command with {file}>": Wine cannot wait for a Linux program started from a
# Windows one, so here the command runs on the Linux side, after the packer has built the
# installer, with {file} as the installer's quoted unix path; then the packer reads it again.
sign="" signed=0 output=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sign) sign=${2:-}; signed=1; shift 2 || shift; continue ;;
    # Values that are texts, not paths (new, manifest).
    --name|--publisher|--version|--id|--url|--license) args+=("$1"); [ $# -gt 1 ] && args+=("$2"); shift 2 || shift; continue ;;
    -o) output=${2:-}; args+=("$1"); [ $# -gt 1 ] && args+=("$(winpath "$2")"); shift 2 || shift; continue ;;
    -*) args+=("$1") ;;
    *) args+=("$(winpath "$1")") ;;
  esac
  shift
done
rc=0
wine "$pack" "${args[@]}" || rc=$?
if [ $rc = 0 ] && [ $signed = 1 ]; then
  case "$sign" in *"{file}"*) ;; *) echo "QuillonPack: the --sign command names no {file}" >&2; rc=1 ;; esac
  if [ $rc = 0 ]; then
    quoted="'$(printf '%s' "$output" | sed "s/'/'\\\\''/g")'"
    sh -c "${sign//\{file\}/$quoted}" || rc=$?
    if [ $rc != 0 ]; then
      echo "QuillonPack: the signing command ended with $rc; $output is not signed and was deleted" >&2
      rm -f "$output"
      rc=1
    elif ! wine "$pack" list "$(winpath "$output")" >/dev/null 2>&1; then
      echo "QuillonPack: $output no longer holds its package after signing; it was deleted" >&2
      rm -f "$output"
      rc=1
    else
      echo "signed $output"
    fi
  fi
fi
if [ "${QUILLONPACK_STARTED:-0}" = 1 ]; then wineserver -k 2>/dev/null || true; fi
exit $rc
