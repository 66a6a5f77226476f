#!/usr/bin/env bash
# quillon-test: serial timeout=600
# COM's libraries are loaded when the first action needs them, from the system folder only: with
# ole32.dll, combase.dll and rpcrt4.dll planted beside the installer (a library that marks its own
# loading), a silent installation of the example product still creates its shortcuts through the
# system's COM, and none of the planted libraries is ever loaded; nor by its uninstallation. The
# uninstall launcher, which only copies and starts itself, loads none of COM's libraries at all
# (the loader's trace of its process).
set -u
. "$(dirname "$0")/e2e-lib.sh"
PLANTED_DLL="$QUILLON_BUILD/bin/PlantedDll.dll"
for kind in 64 32; do
  use_prefix $kind
  echo "== prefix $kind"
  clean_product
  dl="$(drive_c)/users/Public/quillon-e2e-planted"
  marks="$(drive_c)/users/Public/quillon-e2e-planted-marks"
  rm -rf "$dl" "$marks"; mkdir -p "$dl" "$marks"
  export QUILLON_PLANTED_MARKS='C:\users\Public\quillon-e2e-planted-marks'
  cp "$SETUP" "$dl/Setup.exe"
  for name in ole32.dll combase.dll rpcrt4.dll; do cp "$PLANTED_DLL" "$dl/$name"; done
  # The marks work: the library loaded on purpose (by its path) leaves its mark.
  cp "$PLANTED_DLL" "$dl/control.dll"
  wine regsvr32 /s 'C:\users\Public\quillon-e2e-planted\control.dll' >/dev/null 2>&1
  check "the planted library marks its loading" [ -f "$marks/control.dll.loaded" ]
  rm -f "$marks/control.dll.loaded"
  rc=$(exit_code_of 'C:\users\Public\quillon-e2e-planted\Setup.exe' /S)
  check "silent install beside the planted libraries exits 0 ($rc)" [ "$rc" = 0 ]
  check "desktop shortcut made through the system's COM" [ -f "$DESKTOP/Ferrow U-Key User Tool.lnk" ]
  check "program-menu shortcuts made" [ -f "$PROGRAMS/Ferrow U-Key/Ferrow U-Key User Tool.lnk" ]
  # The installed Uninstall.exe, with the planted libraries copied beside it too.
  for name in ole32.dll combase.dll rpcrt4.dll; do cp "$PLANTED_DLL" "$INSTALL_DIR/$name"; done
  trace="$marks/../quillon-e2e-planted-trace.txt"
  # (Started by wine itself, whose standard error carries the trace: the shell sees the exit
  # code's low byte, enough for 0.)
  WINEDEBUG=+pid,+loaddll wine "$UNINSTALL_EXE" /S /WAIT >/dev/null 2>"$trace"
  urc=$?
  launcher=$(grep -a 'Loaded L".*\\\\Uninstall\.exe"' "$trace" | head -n1 | cut -d: -f1)
  check "the launcher's process is in the loader's trace" [ -n "$launcher" ]
  com=$(grep -a "^$launcher:" "$trace" | grep -aiE 'Loaded L".*\\(ole32|combase|rpcrt4)\.dll"' | sed 's/.*Loaded //')
  check "the uninstall launcher loads no COM library (${com//$'\n'/ })" [ -n "$launcher" -a -z "$com" ]
  rm -f "$trace"
  check "uninstall beside the planted libraries exits 0 ($urc)" [ "$urc" = 0 ]
  check "desktop shortcut removed" [ ! -e "$DESKTOP/Ferrow U-Key User Tool.lnk" ]
  loaded=$(ls "$marks")
  check "no planted library was loaded (${loaded//$'\n'/ })" [ -z "$loaded" ]
  rm -rf "$dl" "$marks"
  clean_product
done
finish
