#!/usr/bin/env bash
# quillon-test: serial timeout=600
# The newer-version question against a real earlier installation of the example product with
# Version 6.2.5.20 (FerrowSetupNewer.exe): the 6.2.5.14 installer asks in a Yes/No box with the
# install title as caption before showing anything; No ends it with 1602 and changes nothing; Yes
# leads to the normal welcome screen and the installation. An equal installed version and a
# silent run never ask.
set -u
. "$(dirname "$0")/e2e-lib.sh"
use_prefix 64
clean_product
installed_version() { reg_values "$UNINSTALL_KEY" 32 | sed -n 's/.*DisplayVersion *REG_SZ *//p'; }

rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP_NEWER")" /S)
check "the newer version installs silently ($rc)" [ "$rc" = 0 ]
check "installed version 6.2.5.20 ($(installed_version))" [ "$(installed_version)" = 6.2.5.20 ]
before=$(cd "$INSTALL_DIR" && find . -type f -exec sha1sum {} + | sort)

for answer in no yes; do
  echo "== answer $answer"
  start_bg "$SETUP"
  check_box_before_dialog "$answer: the question" FerrowSetup.exe IDS_INSTAL_HIGHER_WARNING yes,no
  [ $answer = no ] && shot newer-version-question-en_us
  if [ $answer = no ]; then
    out=$(drive FerrowSetup.exe msgbox no wait-exit)
    check_facts "No: exit code 1602" "$out" exit_code=1602
    wait $BG_PID
    check "No: still 6.2.5.20 ($(installed_version))" [ "$(installed_version)" = 6.2.5.20 ]
    check "No: the installed files are unchanged" [ "$(cd "$INSTALL_DIR" && find . -type f -exec sha1sum {} + | sort)" = "$before" ]
    check "No: package folder removed" [ -z "$(leftovers)" ]
  else
    out=$(drive FerrowSetup.exe msgbox yes wait state)
    check_facts "Yes: the welcome screen" "$out" \
      window_visible=1 visible_$BTN_INSTALL=1 enabled_$BTN_INSTALL=1
    check "Yes: welcome text" [ "$(fact "$out" text_$TEXT)" = "$(script_text "$EXAMPLE_SCRIPT" IDS_WELCOME_INSTALL en_us)" ]
    out=$(DRIVE_TIMEOUT=120000 drive FerrowSetup.exe click $BTN_INSTALL wait-for enabled_$BTN_FINISH=1 click $BTN_FINISH wait-exit)
    check_facts "Yes: installed, exit code 0" "$out" exit_code=0
    wait $BG_PID
    check "Yes: now 6.2.5.14 ($(installed_version))" [ "$(installed_version)" = 6.2.5.14 ]
    check "Yes: the installed Uninstall.exe is this installer" cmp -s "$INSTALL_DIR/Uninstall.exe" "$SETUP"
  fi
done

echo "== equal version"
start_bg "$SETUP"
out=$(drive FerrowSetup.exe no-msgbox 3000 wait click $BTN_CANCEL wait-exit)
check_facts "equal version: no question, the welcome screen, Cancel 1602" "$out" msgbox=0 exit_code=1602
wait $BG_PID

echo "== silent over a newer version"
rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP_NEWER")" /S)
check_is "the newer version installed again: the exit code" "$rc" 0
check_is "the newer version installed again: the version" "$(installed_version)" 6.2.5.20
rc=$(exit_code_of --timeout 120 "$(winpath "$SETUP")" /S)
check "a silent run does not ask: exit code 0 ($rc)" [ "$rc" = 0 ]
check "silent: now 6.2.5.14 ($(installed_version))" [ "$(installed_version)" = 6.2.5.14 ]
clean_product
finish
