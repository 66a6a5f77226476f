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
# The stub's sections are aligned in the file so Wine maps it instead of reading it whole.
align=$(i686-w64-mingw32-objdump -p "$bin/Quillon.exe" | awk '/^FileAlignment/ {print $2}')
if [ "$((16#$align))" != 4096 ]; then echo "Quillon.exe file alignment is 0x$align, not 0x1000"; fail=1; fi
# The manifest asks for administrator rights and common controls 6.
manifest=$(strings -n 8 "$bin/Quillon.exe" | tr -d '\r' | tr '\n' ' ')
echo "$manifest" | grep -q 'level="requireAdministrator" uiAccess="false"' || { echo "manifest lacks requireAdministrator"; fail=1; }
echo "$manifest" | grep -q 'Microsoft.Windows.Common-Controls" version="6.0.0.0"' || { echo "manifest lacks common controls 6"; fail=1; }
[ $fail = 0 ] && echo "import table: ok"
exit $fail
