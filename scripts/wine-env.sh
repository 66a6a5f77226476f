# Sourced by the test scripts: the Wine prefixes of the build tree and small helpers.
#   quillon_prefix 64|32   -> sets WINEPREFIX (and WINEARCH for 32)
#   winpath /unix/path     -> prints the Windows form (Z:\unix\path)
: "${QUILLON_BUILD:?QUILLON_BUILD must name the Windows build folder}"
export WINEDEBUG=-all
export QUILLON_WINE_ROOT="$QUILLON_BUILD/wine"
quillon_prefix() {
  case "$1" in
    32) export WINEARCH=win32 WINEPREFIX="$QUILLON_WINE_ROOT/pfx32" ;;
    *)  unset WINEARCH; export WINEPREFIX="$QUILLON_WINE_ROOT/pfx64" ;;
  esac
}
winpath() { printf 'Z:%s' "$(readlink -f "$1" | sed 's,/,\\,g')"; }
# The unix folder behind a prefix's C: drive.
drive_c() { printf '%s/drive_c' "$WINEPREFIX"; }
