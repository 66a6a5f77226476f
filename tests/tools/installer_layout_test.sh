#!/usr/bin/env bash
# quillon-test: serial timeout=300
# The installer's file as other tools read it: the PE checksum against a computation of its own,
# one resource section (the last, or before the relocations that moved behind it), a stub's
# symbol table kept so that its section names still read, and embedding into an installer again
# replacing its resource section instead of piling up another.
set -u
. "$QUILLON_SRC/tests/tools/packer-lib.sh"

mkdir -p "$work/P/PackageFiles"
printf 'payload' > "$work/P/PackageFiles/a.txt"
printf '<?xml version="1.0"?><Config/>' > "$work/P/PackageFiles/SetupScript.xml"
bash "$pack" pack "$work/P" -o "$work/p.arc" >/dev/null 2>&1
check "pack exits 0" [ $? = 0 ]

# The facts of a PE file, one per line: "checksum <stored> <computed>", "sections <names>",
# "resources <section of the resource directory>", "relocations <section of the relocations>".
facts() {
  python3 - "$1" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
pe = struct.unpack_from('<I', data, 0x3C)[0]
count, optional_size = struct.unpack_from('<H', data, pe + 6)[0], struct.unpack_from('<H', data, pe + 20)[0]
optional = pe + 24
field = optional + 64
stored = struct.unpack_from('<I', data, field)[0]
words = bytearray(data)
words[field:field + 4] = b'\0\0\0\0'
if len(words) % 2:
    words.append(0)
total = 0
for (word,) in struct.iter_unpack('<H', words):
    total += word
    total = (total & 0xFFFF) + (total >> 16)
total = ((total & 0xFFFF) + (total >> 16)) + len(data)
print('checksum %08x %08x' % (stored, total))
sections = []
for i in range(count):
    name, vsize, va = struct.unpack_from('<8sII', data, optional + optional_size + 40 * i)
    sections.append((name.rstrip(b'\0').decode(), va, vsize))
print('sections ' + ' '.join(s[0] for s in sections))
def holder(index):
    va = struct.unpack_from('<I', data, optional + 96 + 8 * index)[0]
    return next((s[0] for s in sections if s[1] <= va < s[1] + s[2]), 'none')
print('resources ' + holder(2))
print('relocations ' + holder(5))
PY
}
fact() { facts "$1" | sed -n "s/^$2 //p"; }
objdump_reads() { i686-w64-mingw32-objdump -p "$1" >/dev/null 2>&1; }
checksum_ok() { local c; c=$(fact "$1" checksum); [ "${c% *}" = "${c#* }" ] && [ "${c% *}" != 00000000 ]; }

# A stripped stub whose resources lie before its relocations: they move behind the new section.
bash "$pack" embed "$work/p.arc" -o "$work/A.exe" --stub "$QUILLON_BUILD/bin/Quillon.exe" >/dev/null 2>&1
check "embed into Quillon.exe exits 0" [ $? = 0 ]
check_is "its sections end with the resources, then the relocations" "$(fact "$work/A.exe" sections | awk '{print $(NF-1), $NF}')" ".rsrc .reloc"
check_is "the resource directory lies in .rsrc" "$(fact "$work/A.exe" resources)" ".rsrc"
check_is "the relocations lie in .reloc" "$(fact "$work/A.exe" relocations)" ".reloc"
check "its checksum is the file's ($(fact "$work/A.exe" checksum))" checksum_ok "$work/A.exe"
check "objdump reads it" objdump_reads "$work/A.exe"

# A stub with debug sections (named through its string table) behind its relocations: the new
# section goes last, the old one keeps its bytes under another name.
bash "$pack" embed "$work/p.arc" -o "$work/B.exe" --stub "$QUILLON_BUILD/bin/PackStub.exe" >/dev/null 2>&1
check "embed into PackStub.exe exits 0" [ $? = 0 ]
sections=$(fact "$work/B.exe" sections)
check_is "one section named .rsrc, the last" "$(tr ' ' '\n' <<<"$sections" | grep -c '^\.rsrc$') ${sections##* }" "1 .rsrc"
check "the old resource section is renamed ($sections)" grep -q ' \.oldrsrc ' <<<" $sections "
check "its checksum is the file's ($(fact "$work/B.exe" checksum))" checksum_ok "$work/B.exe"
check "the debug sections' names still read" grep -q '\.debug_info' <(i686-w64-mingw32-objdump -h "$work/B.exe" 2>&1)

# Embedding into an installer again replaces its resource section: the file does not grow.
for stub in A B; do
  bash "$pack" embed "$work/p.arc" -o "$work/${stub}2.exe" --stub "$work/$stub.exe" >/dev/null 2>&1
  check "embed into $stub.exe exits 0" [ $? = 0 ]
  check_is "$stub: the same size again" "$(stat -c %s "$work/${stub}2.exe")" "$(stat -c %s "$work/$stub.exe")"
  check_is "$stub: the same sections again" "$(fact "$work/${stub}2.exe" sections)" "$(fact "$work/$stub.exe" sections)"
  check "$stub: its checksum is the file's" checksum_ok "$work/${stub}2.exe"
  check_is "$stub: it lists the package" "$(bash "$pack" list "$work/${stub}2.exe" | tr -d '\r' | awk '{print $2}' | tr '\n' ' ')" '\PackageFiles\a.txt \PackageFiles\SetupScript.xml '
done

finish
