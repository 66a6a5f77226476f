#!/usr/bin/env bash
# quillon-test: serial timeout=300
# scripts/quillonpack.sh: the packer under Wine with unix paths, with and without a display.
set -u
. "$QUILLON_SRC/tests/e2e/e2e-lib.sh"
pack="$QUILLON_SRC/scripts/quillonpack.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/My Product/PackageFiles/sub" "$work/My Product/PackageFiles/empty"
printf 'hello' > "$work/My Product/PackageFiles/sub/a.txt"
printf '<?xml version="1.0"?><Config/>' > "$work/My Product/PackageFiles/SetupScript.xml"

bash "$pack" pack "$work/My Product" -o "$work/out.arc" > "$work/pack.txt" 2>&1
check "pack exits 0" [ $? = 0 ]
check "archive written" [ -s "$work/out.arc" ]
check "archive ends with the closing text" [ "$(tail -c 25 "$work/out.arc" | head -c 21)" = "This is a file list ." ]

list=$(bash "$pack" list "$work/out.arc" | tr -d '\r')
expected=$(printf '%10u  %s\n%10u  %s\n%10u  %s' 8 '\PackageFiles\empty\' 30 '\PackageFiles\SetupScript.xml' 5 '\PackageFiles\sub\a.txt')
check "list shows the entries ($list)" [ "$list" = "$expected" ]

# Without a display the packer runs under a display of its own (serial: a wineserver it starts
# is ended afterwards).
nodisplay=$(env -u DISPLAY bash "$pack" list "$work/out.arc" | tr -d '\r')
check "list without a display" [ "$nodisplay" = "$expected" ]

bash "$pack" embed "$work/out.arc" -o "$work/Setup.exe" --stub "$QUILLON_BUILD/bin/PackStub.exe" >/dev/null 2>&1
check "embed exits 0" [ $? = 0 ]
check "the program lists the same package" [ "$(bash "$pack" list "$work/Setup.exe" | tr -d '\r')" = "$expected" ]

# Names a Windows folder cannot hold, made through unix paths (Wine lists them as they are): a
# device name with or without an extension, a trailing dot or blank, two names equal but for
# case. Each is refused and leaves no archive.
n=0
for bad in 'nul.txt' 'Com1' 'LPT3.log' 'aux' 'sub/trailing.' 'sub/blank ' 'SETUPSCRIPT.XML' 'sub/A.TXT' 'Sub/x'; do
  n=$((n + 1))
  product="$work/bad$n"
  cp -r "$work/My Product" "$product"
  mkdir -p "$(dirname "$product/PackageFiles/$bad")"
  printf 'x' > "$product/PackageFiles/$bad"
  bash "$pack" pack "$product" -o "$work/bad$n.arc" > "$work/bad$n.txt" 2>&1
  code=$?
  check "'$bad' is refused (exit $code: $(tr -d '\r' < "$work/bad$n.txt" | tail -n 1))" [ $code = 1 ]
  check "'$bad' leaves no archive" [ ! -e "$work/bad$n.arc" ]
done

bash "$pack" list "$work/missing.arc" >/dev/null 2>&1
check "a missing file fails" [ $? = 1 ]
bash "$pack" bogus >/dev/null 2>&1
check "an unknown command is a usage error" [ $? = 2 ]

# Links are not packed: two links back to their own folder made the walk exponential, a link to a
# folder outside would pack what is not the product's. The packer refuses them, naming the link.
mkdir -p "$work/Linked/PackageFiles/sub" "$work/Outside"
printf '<?xml version="1.0"?><Config/>' > "$work/Linked/PackageFiles/SetupScript.xml"
printf 'secret' > "$work/Outside/private.txt"
ln -s .. "$work/Linked/PackageFiles/sub/up1"
ln -s .. "$work/Linked/PackageFiles/sub/up2"
timeout 120 bash "$pack" pack "$work/Linked" -o "$work/linked.arc" > "$work/linked.txt" 2>&1
status=$?
check "a tree with links is refused ($(tr -d '\r' < "$work/linked.txt" | tail -1))" [ $status = 1 ]
check "the message names the link" grep -q 'sub\\up1 is a link' "$work/linked.txt"
check "no archive is left" [ ! -e "$work/linked.arc" ]
rm -f "$work/Linked/PackageFiles/sub/up1" "$work/Linked/PackageFiles/sub/up2"
ln -s ../../../Outside "$work/Linked/PackageFiles/sub/outside"
bash "$pack" pack "$work/Linked" -o "$work/linked.arc" > "$work/linked.txt" 2>&1
status=$?
check "a link to a folder outside is refused" [ $status = 1 ]
check "nothing of the outside folder is packed" [ ! -e "$work/linked.arc" ]

finish
