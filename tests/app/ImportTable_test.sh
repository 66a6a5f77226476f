#!/usr/bin/env bash
# The shipped programs import at load time only DLLs that Windows always takes from the system
# folder; everything else is loaded at run time from the system folder.
set -euo pipefail
bin="$QUILLON_BUILD/bin"
allowed='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|rpcrt4|psapi|comdlg32|comctl32|msvcrt)\.dll$'
fail=0
for exe in Quillon.exe QuillonPack.exe; do
  [ -f "$bin/$exe" ] || { echo "missing $bin/$exe"; fail=1; continue; }
  dlls=$(i686-w64-mingw32-objdump -p "$bin/$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  [ -n "$dlls" ] || { echo "$exe: no import table found"; fail=1; }
  for d in $dlls; do
    if ! [[ $d =~ $allowed ]]; then
      echo "$exe imports $d at load time"
      fail=1
    fi
  done
  # Static C and C++ runtimes: no mingw runtime DLLs.
  if echo "$dlls" | grep -Eq 'libstdc|libgcc|libwinpthread'; then echo "$exe needs a mingw runtime DLL"; fail=1; fi
  echo "$exe imports: $(echo $dlls)"
done
# COM's libraries are loaded when an action first needs them (sys/ComLibrary), not at the start.
com=$(i686-w64-mingw32-objdump -p "$bin/Quillon.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | grep -E '^(ole32|oleaut32|rpcrt4|combase)\.dll$' || true)
if [ -n "$com" ]; then echo "Quillon.exe imports $(echo $com) at load time"; fail=1; fi
# The stub's sections are aligned in the file so Wine maps it instead of reading it whole.
align=$(i686-w64-mingw32-objdump -p "$bin/Quillon.exe" | awk '/^FileAlignment/ {print $2}')
if [ "$((16#$align))" != 4096 ]; then echo "Quillon.exe file alignment is 0x$align, not 0x1000"; fail=1; fi
# The manifest asks for administrator rights and common controls 6.
manifest=$(strings -n 8 "$bin/Quillon.exe" | tr -d '\r' | tr '\n' ' ')
echo "$manifest" | grep -q 'level="requireAdministrator" uiAccess="false"' || { echo "manifest lacks requireAdministrator"; fail=1; }
echo "$manifest" | grep -q 'Microsoft.Windows.Common-Controls" version="6.0.0.0"' || { echo "manifest lacks common controls 6"; fail=1; }
# It declares DPI awareness (per monitor v2, per monitor or system-aware by system) and the
# supported systems Vista, 7, 8, 8.1 and 10.
echo "$manifest" | grep -q '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>' || { echo "manifest lacks dpiAware true/pm"; fail=1; }
echo "$manifest" | grep -q '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>' || { echo "manifest lacks dpiAwareness PerMonitorV2"; fail=1; }
for os in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
  1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  echo "$manifest" | grep -q "<supportedOS Id=\"{$os}\"/>" || { echo "manifest lacks supportedOS $os"; fail=1; }
done
[ $fail = 0 ] && echo "import table: ok"
exit $fail
