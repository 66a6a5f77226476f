# Sourced by the test scripts: the Wine prefixes of the build tree and small helpers.
#   quillon_prefix 64|32|demo -> sets WINEPREFIX (and WINEARCH for 32)
#   quillon_make_prefix    -> creates $WINEPREFIX once (or repairs an existing one), see below
#   winpath /unix/path     -> prints the Windows form (Z:\unix\path)
#   quillon_test_program_env 64|32 -> the variables a test program reads (see below)
: "${QUILLON_BUILD:?QUILLON_BUILD must name the Windows build folder}"
export WINEDEBUG=-all
export QUILLON_WINE_ROOT="${QUILLON_WINE_ROOT:-$QUILLON_BUILD/wine}"

# Wine's desktop-menu builder writes a .desktop file, a menu entry and icons into the home folder
# for every shortcut a program creates, and runs as a process of its own beside the program: it is
# switched off for every prefix, keeping whatever other overrides the caller set.
quillon_dll_overrides() {
  local entry out="" names
  local IFS=';'
  for entry in ${WINEDLLOVERRIDES:-}; do
    names=${entry%%=*}
    case ",$names," in *,winemenubuilder.exe,* | *,winemenubuilder,*) continue ;; esac
    [ -n "$entry" ] && out="$out$entry;"
  done
  printf '%swinemenubuilder.exe=d' "$out"
}
WINEDLLOVERRIDES=$(quillon_dll_overrides)
export WINEDLLOVERRIDES

quillon_prefix() {
  case "$1" in
    32) export WINEARCH=win32 WINEPREFIX="$QUILLON_WINE_ROOT/pfx32" ;;
    # The main command's demonstration prefix (scripts/run-inner.sh), never a test prefix.
    demo) unset WINEARCH; export WINEPREFIX="$QUILLON_WINE_ROOT/demo64" ;;
    *)  unset WINEARCH; export WINEPREFIX="$QUILLON_WINE_ROOT/pfx64" ;;
  esac
}
winpath() { printf 'Z:%s' "$(readlink -f "$1" | sed 's,/,\\,g')"; }
# The unix folder behind a prefix's C: drive.
drive_c() { printf '%s/drive_c' "$WINEPREFIX"; }
# What a test program reads of its run (tests/support): the prefix kind, and the Windows paths of
# the source tree and of the build's programs.
quillon_test_program_env() {
  export QUILLON_PREFIX_KIND=$1
  export QUILLON_SRC_WIN=$(winpath "$QUILLON_SRC")
  export QUILLON_BIN_WIN=$(winpath "$QUILLON_BUILD/bin")
}

# A new prefix links the user's Desktop, Documents, Downloads, Music, Pictures, Videos and
# Templates to the home folder (or its XDG folders), so whatever a program writes there lands in
# the home folder. Every such link below drive_c/users is replaced by a real, empty folder inside
# the prefix; links inside the prefix (none today) stay. Idempotent, cheap: run on every use.
quillon_unlink_home() {
  local link target prefix
  prefix=$(readlink -f "$WINEPREFIX")
  [ -d "$prefix/drive_c/users" ] || return 0
  while IFS= read -r -d '' link; do
    target=$(readlink -f "$link" 2>/dev/null || true)
    case "$target" in "$prefix"/*) continue ;; esac
    rm -f "$link"
    mkdir -p "$link"
  done < <(find "$prefix/drive_c/users" -maxdepth 6 -type l -print0)
}

# Creates $WINEPREFIX (with $WINEARCH) once: wineboot -i, the CJK font link, the home folder's
# links replaced; marked ready by .quillon-ready. A prefix made earlier is repaired (links) and
# reused. Must run inside the caller's X display, like every wine call of a run.
quillon_make_prefix() {
  if [ ! -f "$WINEPREFIX/.quillon-ready" ]; then
    echo "wine-prefix: creating $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    quillon_unlink_home
    # Chinese texts under an English locale need a font link to the CJK font.
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v Tahoma /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.quillon-ready"
  fi
  quillon_unlink_home
}
