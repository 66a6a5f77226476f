#!/usr/bin/env bash
# quillon-test: serial timeout=600
# build --sign. Through scripts/quillonpack.sh (the Linux side): osslsigncode signs the finished
# installer with a throwaway certificate, the signature verifies against the throwaway CA, the
# signed installer still lists its package and installs. The packer's own --sign (a Windows
# command, as signtool is): the installer's quoted path reaches the command as one argument, and
# a command that fails, cannot start or leaves no installer behind fails the build.
set -u
. "$QUILLON_SRC/tests/e2e/e2e-lib.sh"
pack="$QUILLON_SRC/scripts/quillonpack.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A throwaway CA and a code-signing certificate it issued.
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Quillon Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -keyout code.key -out code.csr -subj "/CN=Quillon Test Publisher" >/dev/null 2>&1
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > code.ext
openssl x509 -req -in code.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile code.ext -out code.pem >/dev/null 2>&1
check "throwaway certificates made" [ -s ca.pem -a -s code.pem ]

# A small product: one file installed into the 32-bit program files folder.
product="$work/Signed Product"
mkdir -p "$product/PackageFiles"
printf 'signed application' > "$product/PackageFiles/app.txt"
strings=""
for id in IDS_MAIN_UI_INSTALL_TITLE IDS_MAIN_UI_UNINSTALL_TITLE IDS_WELCOME_INSTALL IDS_WELCOME_UNINSTALL \
  IDS_BTN_INSTALL IDS_BTN_UNINSTALL IDS_BTN_CANCEL IDS_BTN_FININSH IDS_INSTAL_HIGHER_WARNING IDS_INSTANCE_EXISTED \
  IDS_TIP_INSTALLING_PRODUCT IDS_TIP_UNINSTALLING_PRODUCT IDS_INSTALL_OK IDS_INSTALL_FAILED IDS_UNINSTALL_OK \
  IDS_UNINSTALL_FAILED IDS_NEED_ADMIN; do
  strings="$strings<$id><zh_cn>c</zh_cn><zh_tw>t</zh_tw><en_us>e</en_us></$id>"
done
cat > "$product/PackageFiles/SetupScript.xml" <<XML
<?xml version="1.0" encoding="UTF-8" ?>
<Config name="InstallConfig">
  <SetupInfo><ProductCode>{QUILL-SIGNED}</ProductCode><ProductName>Quill Signed</ProductName>
    <Publisher>Quillon Tests</Publisher><Version>1.0.0.1</Version><InstallDir>\$(pf32)\\QuillSigned</InstallDir></SetupInfo>
  <CustomString>$strings</CustomString>
  <ActionDescString>
    <File><zh_cn>c</zh_cn><zh_tw>t</zh_tw><en_us>Copy \$[src]</en_us></File>
    <DelFile><zh_cn>c</zh_cn><zh_tw>t</zh_tw><en_us>Delete \$[src]</en_us></DelFile>
  </ActionDescString>
  <Action name="Insall"><File Src="\$(srcroot)\\PackageFiles\\app.txt" Dest="\$(InstallDir)\\app.txt"/></Action>
  <Action name="Install Finish"></Action>
  <Action name="Uninstall"><DelFile Src="\$(InstallDir)\\app.txt"/></Action>
  <Action name="Uninstall Finish"></Action>
</Config>
XML

mkdir -p "$work/out dir"
setup="$work/out dir/Quill Setup.exe"
stub="$QUILLON_BUILD/bin/Quillon.exe"
sign="osslsigncode sign -certs '$work/code.pem' -key '$work/code.key' -n 'Quill Signed' -h sha256 -in {file} -out {file}.signed >'$work/sign.log' 2>&1 && mv {file}.signed {file}"
bash "$pack" build "$product" -o "$setup" --stub "$stub" --sign "$sign" > build.txt 2>&1
rc=$?
check "build --sign exits 0 ($(tr -d '\r' < build.txt | tail -n 3))" [ $rc = 0 ]
check "the build says it signed the installer" grep -q "^signed $setup" build.txt
verify=$(osslsigncode verify -CAfile "$work/ca.pem" -in "$setup" 2>&1)
check "the signature verifies against the throwaway CA" grep -q "Signature verification: ok" <<<"$verify"
check "the signer is the throwaway publisher" grep -q "Quillon Test Publisher" <<<"$verify"
listed=$(bash "$pack" list "$setup" | tr -d '\r')
check "the signed installer lists its package ($listed)" grep -q 'PackageFiles\\app.txt' <<<"$listed"

quillon_prefix 64
pf="$(drive_c)/Program Files (x86)"
rm -rf "$pf/QuillSigned"
wine "$setup" /S >/dev/null 2>&1
rc=$?
check "the signed installer installs silently ($rc)" [ $rc = 0 ]
check "its file is installed" [ "$(cat "$pf/QuillSigned/app.txt" 2>/dev/null)" = "signed application" ]
rm -rf "$pf/QuillSigned"

bash "$pack" build "$product" -o "$work/Failed.exe" --stub "$stub" --sign "false {file}" > failed.txt 2>&1
check "a Linux signer that fails fails the build" [ $? = 1 ]
check "and says the installer is not signed" grep -q "is not signed and was deleted" failed.txt
check "and deletes it" [ ! -e "$work/Failed.exe" ]

# The packer's own --sign, with Windows commands (the packer run directly under Wine).
packer() { wine "$QUILLON_BUILD/bin/QuillonPack.exe" build "$(winpath "$product")" -o "$(winpath "$1")" \
  --stub "$(winpath "$stub")" --sign "$2" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }
win_setup="$work/out dir/Win Setup.exe"
out=$(packer "$win_setup" "cmd.exe /c echo [{file}]> $(winpath "$work")\\args.txt"); rc=$?
check "a Windows signer runs ($rc: $out)" [ $rc = 0 ]
check "the installer's path reaches it quoted, as one argument" \
  [ "$(tr -d '\r' < "$work/args.txt" | sed 's/ *$//')" = "[\"$(winpath "$work/out dir")\\Win Setup.exe\"]" ]
check "the packer says it signed" grep -q "^signed " <<<"$out"
out=$(packer "$work/Broken.exe" "cmd.exe /c type nul > {file}"); rc=$?
check "a signer that leaves no installer behind fails the build ($rc)" [ $rc = 1 ]
check "and says so ($out)" grep -q "no longer holds its package after signing" <<<"$out"
check "and deletes it" [ ! -e "$work/Broken.exe" ]
out=$(packer "$work/Exit.exe" "cmd.exe /c exit 5 & rem {file}"); rc=$?
check "a signer that ends with 5 fails the build ($rc)" [ $rc = 1 ]
check "and says so ($out)" grep -q "the signing command ended with 5" <<<"$out"
out=$(packer "$work/None.exe" "Z:\\nonexistent\\signer.exe {file}"); rc=$?
check "a signer that cannot start fails the build ($rc)" [ $rc = 1 ]
check "and says the installer is not signed" grep -q "is not signed and was deleted" <<<"$out"

finish
