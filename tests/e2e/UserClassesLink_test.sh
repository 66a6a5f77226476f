#!/usr/bin/env bash
# quillon-test: serial timeout=600
# On Windows HKCU\Software\Classes is a registry link into the user's classes hive
# (HKEY_USERS\<SID>_Classes). With that link made in the prefix, a product that registers a
# per-user file association installs (exit 0) and uninstalls (exit 0) through it: the association
# lands in the classes hive and leaves it again, the hive's other keys stay. Both prefixes; the
# key is as it was afterwards.
set -u
. "$(dirname "$0")/e2e-lib.sh"
CLASSES_SETUP="$QUILLON_BUILD/bin/ClassesSetup.exe"
REGLINK="$QUILLON_BUILD/bin/RegLink.exe"
reglink() { wine "$REGLINK" "$@" 2>/dev/null | tr -d '\r'; }
# What an earlier, failed run may have left in the classes hive.
clean_association() {
  wine reg delete "$classes\\.qtclassdoc" /f >/dev/null 2>&1 || true
  wine reg delete "$classes\\QuillonTest.ClassDoc" /f >/dev/null 2>&1 || true
}
for kind in 64 32; do
  use_prefix $kind
  echo "== prefix $kind"
  clean_test_products
  hive=$(reglink hive)
  check "the user's hive is known ($hive)" [ -n "$hive" ]
  sid=${hive##*\\}
  classes="HKU\\${sid}_Classes"
  before=$(reglink state 'Software\Classes')
  if [ "$before" = key ]; then
    fail "HKCU\\Software\\Classes is a key of its own in this prefix: left alone"
    continue
  fi
  clean_association
  wine reg add "$classes\\QuillonTestOther" /v kept /d 1 /f >/dev/null 2>&1
  case $before in
    "link "*) reglink remove 'Software\Classes' ;;
    empty) wine reg delete 'HKCU\Software\Classes' /f >/dev/null 2>&1 ;;
  esac
  reglink make 'Software\Classes' "${hive}_Classes"
  check_is "HKCU\\Software\\Classes" "$(reglink state 'Software\Classes')" "link ${hive}_Classes"

  copy="$(drive_c)/users/Public/quillon-e2e-classes/ClassesSetup.exe"
  mkdir -p "$(dirname "$copy")" && cp "$CLASSES_SETUP" "$copy"
  rc=$(exit_code_of "$(winpath "$copy")" /S)
  check_is "silent install exit code" "$rc" 0
  check "the extension is registered in the classes hive" \
    grep -q "QuillonTest.ClassDoc" <<<"$(wine reg query "$classes\\.qtclassdoc" 2>/dev/null)"
  check "the open command is registered in the classes hive" \
    grep -q "tool.exe" <<<"$(wine reg query "$classes\\QuillonTest.ClassDoc\\shell\\open\\command" 2>/dev/null)"
  rc=$(exit_code_of "$(winpath "$copy")" /UNINSTALL /S)
  check_is "silent uninstall exit code" "$rc" 0
  check_not "the extension is removed" reg_key_exists "$classes\\.qtclassdoc"
  check_not "the class is removed" reg_key_exists "$classes\\QuillonTest.ClassDoc"
  check "the classes hive's other keys stay" reg_key_exists "$classes\\QuillonTestOther"
  check_is "HKCU\\Software\\Classes afterwards" "$(reglink state 'Software\Classes')" "link ${hive}_Classes"

  reglink remove 'Software\Classes'
  case $before in
    "link "*) reglink make 'Software\Classes' "${before#link }" ;;
    empty) wine reg add 'HKCU\Software\Classes' /f >/dev/null 2>&1 ;;
  esac
  wine reg delete "$classes\\QuillonTestOther" /f >/dev/null 2>&1
  clean_association
  clean_test_products
done
finish
