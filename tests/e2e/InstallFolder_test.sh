#!/usr/bin/env bash
# quillon-test: serial timeout=1800
# The install folder from the command line, in both prefixes: "/D=<folder>" (the last argument,
# unquoted, two blanks in a row), "/DIR=\"<folder>\"" and "INSTALLDIR=\"<folder>\"" each install the
# whole product there (files, uninstall entry, shortcut target), the log says which folder and
# from which switch, and the registered quiet uninstall command then removes everything from
# there; "Setup.exe /UNINSTALL /S" with the switch does the same. A relative folder, a drive root
# and the Windows folder end with 1639 before anything is extracted or installed, for the
# installer and the uninstall launcher alike; and an installer renamed to "uninstall.exe" outside
# the install folder does not uninstall from its own folder.
set -u
. "$(dirname "$0")/e2e-lib.sh"
logdir="$QUILLON_BUILD/tests/e2e/installfolder"
rm -rf "$logdir"; mkdir -p "$logdir"
logwin=$(winpath "$logdir")
texts() { sed -E 's/^[0-9-]+ [0-9:.]+ \[[0-9]+\] //' "$1" | tr -d '\r'; }
has() { grep -qF -- "$2" <<<"$(texts "$1")"; }
end_tool() { local pid; for pid in $(prefix_pids 'FerrowTool.exe'); do kill "$pid" 2>/dev/null || true; done; }
# The registered uninstall command's program, without its quotes.
registered_uninstaller() { reg_values "$UNINSTALL_KEY" 32 | sed -n 's/^ *UninstallString *REG_SZ *"\(.*\)"$/\1/p'; }
TOP_WIN='C:\Quillon E2E Folder'
TARGET_WIN="$TOP_WIN"'\My  Product x'

for kind in 64 32; do
  use_prefix $kind
  top="$(drive_c)/Quillon E2E Folder"
  target="$top/My  Product x"
  clean_product
  rm -rf "$top"

  for form in /D= /DIR= INSTALLDIR=; do
    echo "== prefix $kind: $form"
    log="$logdir/$kind-${form//[\/=]/}.log"
    case $form in
      /D=) args="/D=$TARGET_WIN" ;;
      *) args="$form\"$TARGET_WIN\"" ;;
    esac
    rc=$(exit_code_of --timeout 180 --raw "$(winpath "$SETUP")" /S "/LOG=$(winpath "$log")" "$args")
    check_is "$form: installed" "$rc" 0
    end_tool
    check "$form: the program is in the folder with blanks" [ -f "$target/FerrowTool.exe" ]
    check "$form: Uninstall.exe is in the folder" [ -f "$target/Uninstall.exe" ]
    check "$form: nothing went to the script's folder" [ ! -e "$INSTALL_DIR" ]
    check_is "$form: the registered uninstaller" "$(registered_uninstaller)" "$TARGET_WIN\\Uninstall.exe"
    check_is "$form: the install location" \
      "$(reg_values "$UNINSTALL_KEY" 32 | sed -n 's/^ *InstallLocation *REG_SZ *//p')" "$TARGET_WIN"
    check "$form: the log names the folder and the switch" has "$log" "install folder: $TARGET_WIN (from $form)"
    check "$form: the log names the product" has "$log" "ProductCode $PRODUCT_CODE"
    ulog="$logdir/$kind-${form//[\/=]/}-uninstall.log"
    if [ "$form" = INSTALLDIR= ]; then
      # The installer itself, asked to uninstall from that folder.
      rc=$(exit_code_of --timeout 180 --raw "$(winpath "$SETUP")" /UNINSTALL /S "/LOG=$(winpath "$ulog")" "$args")
      check_is "$form: Setup.exe /UNINSTALL /S $form" "$rc" 0
      check "$form: the uninstall log names the folder" has "$ulog" "install folder: $TARGET_WIN (from $form)"
    else
      rc=$(exit_code_of --timeout 180 "$(registered_uninstaller)" /S /WAIT "/LOG=$(winpath "$ulog")")
      check_is "$form: the registered uninstaller /S /WAIT" "$rc" 0
      check "$form: the copy uninstalls from the launcher's folder" \
        has "$ulog" "install folder: $TARGET_WIN (from the folder of the uninstall launcher, the product's registered uninstaller)"
    fi
    for i in $(seq 1 50); do [ -e "$target" ] || break; sleep 0.2; done
    check "$form: the folder is gone" [ ! -e "$target" ]
    check "$form: the folder above it stays" [ -d "$top" ]
    check "$form: the uninstall entry is gone" [ -z "$(reg_values "$UNINSTALL_KEY" 32)" ]
    check "$form: no shortcut is left" [ ! -e "$DESKTOP/Ferrow U-Key User Tool.lnk" ]
  done

  echo "== prefix $kind: folders that cannot be install folders"
  for bad in '/D=rel folder\x' '/DIR=relative' 'INSTALLDIR="C:\"' '/DIR=\\server\share' 'INSTALLDIR=C:\windows' \
    '/D=C:\windows\..\Program Files' '/DIR=C:\x\$(pf32)'; do
    log="$logdir/$kind-bad.log"; rm -f "$log"
    rc=$(exit_code_of --timeout 120 --raw "$(winpath "$SETUP")" /S "/LOG=$(winpath "$log")" "$bad")
    check_is "$bad: refused" "$rc" 1639
    check "$bad: nothing installed" [ ! -e "$INSTALL_DIR" ]
    check "$bad: no uninstall entry" [ -z "$(reg_values "$UNINSTALL_KEY" 32)" ]
    check "$bad: no package folder ($(leftovers))" [ -z "$(leftovers)" ]
    check "$bad: the log says why" has "$log" "invalid command-line argument: the install folder "
    check "$bad: the log ends with 1639" has "$log" "end: an invalid command-line argument, exit code 1639"
  done
  check "no relative folder was made" [ ! -e "$TEMP_DIR/rel folder" -a ! -e "$TEMP_DIR/relative" ]

  echo "== prefix $kind: the uninstall launcher with a relative folder, and a renamed installer"
  rc=$(exit_code_of --timeout 180 "$(winpath "$SETUP")" /S)
  check_is "installed into the script's folder" "$rc" 0
  end_tool
  log="$logdir/$kind-launcher-bad.log"
  rc=$(exit_code_of --timeout 120 "$UNINSTALL_EXE" /S /WAIT "/DIR=relative" "/LOG=$(winpath "$log")")
  check_is "Uninstall.exe /DIR=relative: refused" "$rc" 1639
  check "Uninstall.exe /DIR=relative: the product stays" [ -f "$INSTALL_DIR/FerrowTool.exe" ]
  check "Uninstall.exe /DIR=relative: no copy was started" [ -z "$(leftovers)" ]
  # The installer renamed to an uninstaller's name in a folder of its own: its copy uninstalls the
  # product from the script's folder, never the folder the renamed file is in.
  other="$top/Downloads"; mkdir -p "$other"; echo keep >"$other/keep.txt"
  cp "$SETUP" "$other/FerrowUninstall.exe"
  log="$logdir/$kind-renamed.log"
  rc=$(exit_code_of --timeout 180 "$(winpath "$other")\\FerrowUninstall.exe" /S /WAIT "/LOG=$(winpath "$log")")
  check_is "the renamed installer uninstalls" "$rc" 0
  check "the renamed installer's folder keeps its files" [ -f "$other/keep.txt" ]
  check "the product is gone from the script's folder" [ ! -e "$INSTALL_DIR/FerrowTool.exe" ]
  check "the log says why its folder is not used" has "$log" "is not used: it is not the product's registered uninstaller"
  check "the log names the script's folder" has "$log" "(from the script's InstallDir)"
  clean_product
  rm -rf "$top"
done
rm -rf "$logdir"
finish
