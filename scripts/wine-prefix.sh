#!/usr/bin/env bash
# Creates the test prefixes once (64-bit WOW64 and 32-bit) inside the build tree; later runs reuse
# them. Must run inside the test run's X display, like every wine call of a run.
set -euo pipefail
. "$(dirname "$0")/wine-env.sh"
for kind in 64 32; do
  quillon_prefix $kind
  if [ ! -f "$WINEPREFIX/.quillon-ready" ]; then
    echo "wine-prefix: creating $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    # Chinese texts under an English locale need a font link to the CJK font.
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v Tahoma /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.quillon-ready"
  fi
done
